#pragma once

// Entry-id and entry-group-id paths: game-data ids joined by "::". These
// helpers read sections without splitting into new strings; they run for every
// selection a condition counts.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>

namespace varnhold::idpath {

inline constexpr QStringView kSeparator = u"::";

// The text after the last "::" (the whole text without one).
inline QStringView lastSection(QStringView path)
{
    const char16_t* p = path.utf16();
    for (qsizetype i = path.size() - 1; i > 0; --i) {
        if (p[i] == u':' && p[i - 1] == u':') {
            return path.mid(i + 1);
        }
    }
    return path;
}

// The section before the last one; empty when the path has a single section.
inline QStringView secondToLastSection(QStringView path)
{
    const auto last = path.lastIndexOf(kSeparator);
    if (last < 0) {
        return {};
    }
    const auto head = path.left(last);
    const auto before = head.lastIndexOf(kSeparator);
    return before < 0 ? head : head.mid(before + 2);
}

// The first section that is not empty.
inline QStringView firstNonEmptySection(QStringView path)
{
    qsizetype start = 0;
    while (start <= path.size()) {
        auto end = path.indexOf(kSeparator, start);
        if (end < 0) {
            end = path.size();
        }
        if (end > start) {
            return path.mid(start, end - start);
        }
        start = end + 2;
    }
    return {};
}

inline qsizetype sectionCount(QStringView path)
{
    return path.count(kSeparator) + 1;
}

// Whether any section equals the id. A plain scan: this runs for every selection
// that every condition counts.
inline bool anySectionEquals(QStringView path, QStringView id)
{
    const qsizetype n = path.size();
    const qsizetype m = id.size();
    if (n < m) {
        return false;
    }
    const char16_t* p = path.utf16();
    const char16_t* target = id.utf16();
    qsizetype start = 0;
    while (start <= n) {
        qsizetype end = start;
        while (end < n && !(p[end] == u':' && end + 1 < n && p[end + 1] == u':')) {
            ++end;
        }
        if (end - start == m && std::char_traits<char16_t>::compare(p + start, target, size_t(m)) == 0) {
            return true;
        }
        if (end >= n) {
            return false;
        }
        start = end + 2;
    }
    return false;
}

inline QStringList split(const QString& path)
{
    return path.split(QStringLiteral("::"));
}

} // namespace varnhold::idpath
