#pragma once

#include <QString>

namespace varnhold::detail {

// Cleans text a user types into a roster: drops quotes, brackets, backslashes,
// tags, script and data prefixes, control and zero-width characters; cuts to
// maxLength UTF-16 code units.
QString sanitizeText(const QString& text, qsizetype maxLength, bool allowNewlines = false,
                     bool trim = true);

} // namespace varnhold::detail
