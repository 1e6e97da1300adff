/*
 * Turns marked-up rule text into styled spans, spans into HTML, and raw text into text for
 * display. The parser moves from left to right and asks matchAt() at each position it reaches; a
 * match gives its spans and the length to skip, and the text between matches becomes plain spans.
 * The content of a match is not parsed again, so markers do not nest beyond the combined form of
 * the first rule. The display cleanup is a separate step that the parser does not call.
 */
#include "core/text_utils.h"

namespace varnhold {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// One marker found at a position: its length and the spans it makes.
struct Match {
    // Counted in units of the source text, markers included, so it can differ from the length of
    // the spans' text.
    qsizetype length = 0;
    QList<TextSpan> spans;
};

TextSpan styled(const QString& text, bool bold, bool italic)
{
    TextSpanStyle style;
    style.bold = bold;
    style.italic = italic;
    return TextSpan { text, style };
}

// The first index at or after from holding any of the characters, or -1.
qsizetype findAny(const QString& text, qsizetype from, QLatin1String chars)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (chars.contains(text[i])) {
            return i;
        }
    }
    return -1;
}

// A content that may not contain any of the excluded characters, opened at
// contentStart and closed by one of the closings: since the closing starts
// with or holds an excluded character, the only candidate is the first one.
std::optional<qsizetype> closedContentEnd(const QString& text, qsizetype contentStart,
                                          QLatin1String excluded,
                                          std::initializer_list<QLatin1String> closings)
{
    const qsizetype stop = findAny(text, contentStart, excluded);
    // Covers both failures at once: -1 when no excluded character follows, and contentStart itself
    // when the content is empty.
    if (stop <= contentStart) {
        return std::nullopt; // no closing, or an empty content
    }
    // Only this first stop is tried. In "**a*b**" the content starts at 2 and stops at 3, where
    // "*b" is no closing, so the text stays unstyled.
    for (const auto& closing : closings) {
        if (QStringView(text).mid(stop).startsWith(closing)) {
            return stop;
        }
    }
    return std::nullopt;
}

std::optional<Match> matchAt(const QString& text, qsizetype i)
{
    const QStringView rest = QStringView(text).mid(i);
    const QLatin1String boldUpperOpenA("**^^");
    const QLatin1String boldUpperOpenB("^^**");

    // 1. **^^WORD^^** in any pairing: capitals, bold.
    if (rest.startsWith(boldUpperOpenA) || rest.startsWith(boldUpperOpenB)) {
        // Must come before rules 3 and 4, which would take the outer pair alone and leave the
        // inner markers in the content. For "**^^ab^^**" at 0, end is 6, the content is the 2
        // units from 4, and the length is 10.
        if (auto end = closedContentEnd(text, i + 4, QLatin1String("*^"),
                                        { boldUpperOpenB, boldUpperOpenA })) {
            const QString content = text.mid(i + 4, *end - i - 4);
            return Match { *end + 4 - i, { styled(content.toUpper(), true, false) } };
        }
    }
    // 2. [^^Name^^]: bold, case kept. The content ends at the first "]".
    if (rest.startsWith(QLatin1String("[^^"))) {
        const qsizetype bracket = text.indexOf(QLatin1Char(']'), i + 3);
        // The bound leaves room for the three opening units, one unit of content and the closing
        // carets: "[^^a^^]" has its bracket at 6. Without it, "[^^]" would count its opening
        // carets as the closing ones too.
        if (bracket >= i + 6 && text.mid(bracket - 2, 2) == QLatin1String("^^")) {
            const QString content = text.mid(i + 3, bracket - 2 - (i + 3));
            return Match { bracket + 1 - i, { styled(content, true, false) } };
        }
    }
    // 3. **bold**
    if (rest.startsWith(QLatin1String("**"))) {
        if (auto end = closedContentEnd(text, i + 2, QLatin1String("*"), { QLatin1String("**") })) {
            return Match { *end + 2 - i, { styled(text.mid(i + 2, *end - i - 2), true, false) } };
        }
    }
    // 4. ^^KEYWORD^^: capitals, not bold.
    if (rest.startsWith(QLatin1String("^^"))) {
        if (auto end = closedContentEnd(text, i + 2, QLatin1String("^"), { QLatin1String("^^") })) {
            return Match { *end + 2 - i,
                           { TextSpan { text.mid(i + 2, *end - i - 2).toUpper(), std::nullopt } } };
        }
    }
    // 5. _italic_
    if (rest.startsWith(QLatin1Char('_'))) {
        if (auto end = closedContentEnd(text, i + 1, QLatin1String("_"), { QLatin1String("_") })) {
            return Match { *end + 1 - i, { styled(text.mid(i + 1, *end - i - 1), false, true) } };
        }
    }
    // 6. A roll table's "4+:" starts a new paragraph.
    if (isDigit(text[i])) {
        qsizetype j = i;
        while (j < text.size() && isDigit(text[j])) {
            ++j;
        }
        // The whole number is taken from its first digit, so "12+:" gives a paragraph break and a
        // bold "12+:", with length 4. Digits without "+:" after them fall through as plain text.
        if (QStringView(text).mid(j).startsWith(QLatin1String("+:"))) {
            return Match { j + 2 - i,
                           { TextSpan { QStringLiteral("\n\n"), std::nullopt },
                             styled(text.mid(i, j + 2 - i), true, false) } };
        }
    }
    return std::nullopt;
}

} // namespace

QList<TextSpan> TextUtils::parseRichText(const QString& input)
{
    QString text = input;
    // Done before the scan, so all positions below refer to this changed copy and not to the
    // input.
    text.replace(QLatin1String("]]"), QLatin1String("]"));

    QList<TextSpan> spans;
    qsizetype plainStart = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        auto match = matchAt(text, i);
        if (!match) {
            ++i;
            continue;
        }
        // The text from plainStart to i has been passed over but not yet emitted. In "a **b** c"
        // the match at 2 first emits "a ", then the bold "b"; both indexes move to 7, and " c" is
        // added after the loop.
        if (i > plainStart) {
            spans.append(TextSpan { text.mid(plainStart, i - plainStart), std::nullopt });
        }
        spans.append(match->spans);
        i += match->length;
        plainStart = i;
    }
    if (plainStart < text.size()) {
        spans.append(TextSpan { text.mid(plainStart), std::nullopt });
    }
    return spans;
}

QString TextUtils::toRichText(const QList<TextSpan>& spans)
{
    QString html;
    for (const auto& span : spans) {
        // Escaping has to come first, or it would also escape the tags added below. The font size
        // of a style is not written out.
        QString content = span.text.toHtmlEscaped();
        content.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        if (span.isItalic()) {
            content = QLatin1String("<i>") + content + QLatin1String("</i>");
        }
        if (span.isBold()) {
            content = QLatin1String("<b>") + content + QLatin1String("</b>");
        }
        html += content;
    }
    return html;
}

QString TextUtils::cleanTextForDisplay(const QString& input)
{
    QString text = input;
    text.replace(QChar(0x25A0), QLatin1Char('\n'));
    // Needs to run before the filter, whose Latin range includes U+00E2 and would keep it. The
    // blanks on both sides are required, so the same letter inside a word stays.
    text.replace(QString(QLatin1Char(' ')) + QChar(0x00E2) + QLatin1Char(' '), QStringLiteral("\n"));

    QString kept;
    kept.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        // Surrogates lie outside these ranges, so characters of two units vanish whole. U+0080 to
        // U+00BF go too, among them the no-break space.
        const bool allowed = u <= 0x007F || (u >= 0x00C0 && u <= 0x024F)
            || (u >= 0x2010 && u <= 0x2015) || (u >= 0x2018 && u <= 0x201F) || u == 0x2212;
        if (allowed) {
            kept.append(c);
        }
    }
    // Also removes the line break that a leading bullet has turned into.
    return kept.trimmed();
}

} // namespace varnhold
