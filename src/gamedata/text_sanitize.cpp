/*
 * Cleans a text in passes, each working on the output of the one before. Their order matters:
 * quotes and brackets go first, so java'script:x has become javascript:x when the prefixes are
 * searched, and only x remains.
 */
#include "gamedata/text_sanitize.h"

namespace varnhold::detail {

namespace {

bool isRemovedPunctuation(QChar c)
{
    switch (c.unicode()) {
    case '\'': case '"': case ';': case '{': case '}': case '[': case ']': case '\\':
        return true;
    default:
        return false;
    }
}

void removeIgnoringCase(QString& s, QLatin1StringView needle)
{
    qsizetype at = 0;
    while ((at = s.indexOf(needle, at, Qt::CaseInsensitive)) >= 0) {
        s.remove(at, needle.size());
    }
}

} // namespace

QString sanitizeText(const QString& text, qsizetype maxLength, bool allowNewlines, bool trim)
{
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        if (!isRemovedPunctuation(c)) {
            s.append(c);
        }
    }

    // Every stretch from "<" to the next ">" goes; a lone "<" stays.
    QString untagged;
    untagged.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'<') {
            const qsizetype close = s.indexOf(u'>', i + 1);
            if (close >= 0) {
                // The loop's ++i then steps past the ">", so a<b>c becomes ac.
                i = close;
                continue;
            }
        }
        untagged.append(s[i]);
    }
    s = std::move(untagged);

    removeIgnoringCase(s, QLatin1StringView("javascript:"));
    removeIgnoringCase(s, QLatin1StringView("data:"));

    QString cleaned;
    cleaned.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        const bool control = u <= 0x1F || u == 0x7F || (u >= 0x80 && u <= 0x9F);
        // Only the line feed is spared: a\r\nb becomes a\nb with allowNewlines and ab without.
        if (control && !(allowNewlines && u == u'\n')) {
            continue;
        }
        if (u == 0x200B || u == 0x200C || u == 0x200D || u == 0xFEFF) {
            continue;
        }
        cleaned.append(c);
    }
    if (trim) {
        // Trimmed before the cut, so outer white space does not count towards maxLength.
        cleaned = cleaned.trimmed();
    }
    if (cleaned.size() > maxLength) {
        cleaned.truncate(maxLength);
    }
    return cleaned;
}

} // namespace varnhold::detail
