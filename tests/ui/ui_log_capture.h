/*
 * Makes Qt strings and lists readable in gtest failures and records UI log lines as plain text.
 * While a UiLogCapture lives, its tap turns each line into level name, blank and message, such as
 * "INFO saved".
 */
#pragma once

#include "ui/widgets/ui_log.h"

#include <QStringList>

#include <ostream>

// Readable test output for Qt texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']'; }
QT_END_NAMESPACE

namespace varnhold::test {

// Records the frame's log lines for the lifetime of the object.
class UiLogCapture {
public:
    UiLogCapture()
    {
        // The level's number indexes the name table, so both must keep the same order. The tap
        // holds this object's address, which is why the destructor removes it.
        UiLog::setTap([this](UiLog::Level level, const QString& message) {
            static const char* const names[] = {"FINE", "INFO", "WARNING", "SEVERE"};
            m_lines << QStringLiteral("%1 %2").arg(QLatin1String(names[static_cast<int>(level)]), message);
        });
    }
    ~UiLogCapture() { UiLog::setTap({}); }

    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& line) const { return m_lines.contains(line); }
    int indexOf(const QString& line) const { return m_lines.indexOf(line); }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};

} // namespace varnhold::test
