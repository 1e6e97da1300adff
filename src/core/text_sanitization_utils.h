#pragma once

#include <QString>

namespace varnhold {

// The first `maxLength` UTF-16 units of `text`, one fewer where the cut would
// leave half of a character that takes two.
QString leftWhole(const QString& text, qsizetype maxLength);

class TextSanitizationUtils {
public:
    struct Options {
        bool allowNewlines = false;
        bool trim = true;
    };

    // Cleans a name, counter name or note typed by the user: quotes, ";",
    // braces, brackets, backslashes, tags, "javascript:"/"data:", control and
    // zero-width characters go; the result is at most maxLength UTF-16 units.
    // Names use 50; notes 1000 with allowNewlines.
    static QString sanitizeText(const QString& text, int maxLength, Options options);
    static QString sanitizeText(const QString& text, int maxLength)
    {
        return sanitizeText(text, maxLength, Options {});
    }
};

} // namespace varnhold
