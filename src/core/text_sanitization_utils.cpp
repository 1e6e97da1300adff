/*
 * Cleans typed text in a fixed order: unwanted single characters, then tags and scheme prefixes,
 * then control and zero-width characters, then trimming and the length cut. The cut comes last, so
 * the limit counts what is left after cleaning. It goes through leftWhole(), which keeps surrogate
 * pairs whole.
 */
#include "core/text_sanitization_utils.h"

#include <QRegularExpression>

#include <algorithm>

namespace varnhold {

namespace {

bool isControl(char16_t u, bool allowNewlines)
{
    // The line feed is the one exception: tabs and carriage returns go even when newlines are
    // allowed.
    if (u == u'\n' && allowNewlines) {
        return false;
    }
    return u <= 0x001F || u == 0x007F || (u >= 0x0080 && u <= 0x009F);
}

bool isZeroWidth(char16_t u)
{
    return u == 0x200B || u == 0x200C || u == 0x200D || u == 0xFEFF;
}

} // namespace

QString TextSanitizationUtils::sanitizeText(const QString& input, int maxLength, Options options)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression scriptScheme(QStringLiteral("javascript:"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dataScheme(QStringLiteral("data:"),
                                               QRegularExpression::CaseInsensitiveOption);

    QString text;
    text.reserve(input.size());
    for (const QChar c : input) {
        if (!QStringView(u"'\";{}[]\\").contains(c)) {
            text.append(c);
        }
    }
    text.remove(tag);
    text.remove(scriptScheme);
    text.remove(dataScheme);

    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if (!isControl(u, options.allowNewlines) && !isZeroWidth(u)) {
            cleaned.append(c);
        }
    }
    if (options.trim) {
        cleaned = cleaned.trimmed();
    }
    // A negative limit means no cut here, whereas leftWhole() itself gives an empty text for one.
    if (maxLength >= 0) {
        cleaned = leftWhole(cleaned, maxLength);
    }
    return cleaned;
}

QString leftWhole(const QString& text, qsizetype maxLength)
{
    if (text.size() <= maxLength) {
        return text;
    }
    qsizetype keep = std::max<qsizetype>(maxLength, 0);
    // With "ab" and a two-unit emoji cut to 3, unit 2 is a high surrogate, so only 2 units stay.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    return text.left(keep);
}

} // namespace varnhold
