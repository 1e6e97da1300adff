/*
 * Checks text functions against expected output: splitting marked text into styled spans, turning
 * spans into escaped rich text, cleaning text for display, sanitising input to a length and
 * scaling font sizes. Three of the tests loop over a table and print the input of a failing row,
 * so new cases are added as rows. The span tables are built with small helpers and compared twice,
 * once as readable text and once by full equality.
 */
#include "support/qt_printers.h"
#include "core/text_sanitization_utils.h"
#include "core/internal/text_style_helpers.h"
#include "core/text_utils.h"

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// No style at all, which is a different value from a style with both flags off.
TextSpan plain(const QString& t) { return TextSpan { t, std::nullopt }; }
TextSpan bold(const QString& t) { return TextSpan { t, TextSpanStyle { true, false, {} } }; }
TextSpan italic(const QString& t) { return TextSpan { t, TextSpanStyle { false, true, {} } }; }

// Writes spans as short text, so a_b_c gives [:a][i:b][:c] and a failed comparison shows where the
// split went wrong. Only bold, italic and the text appear in it; other differences need the full
// comparison.
QString describe(const QList<TextSpan>& spans)
{
    QString out;
    for (const auto& s : spans) {
        out += QStringLiteral("[%1%2:%3]")
                   .arg(s.isBold() ? "b" : "", s.isItalic() ? "i" : "", s.text);
    }
    return out;
}

} // namespace

TEST(TextUtils, ParseRichTextTable)
{
    struct Case {
        QString input;
        QList<TextSpan> expected;
    };
    // Text between ^^ markers comes out in upper case but is bold only when ** surrounds or
    // crosses it. Inside square brackets it turns bold and keeps its case, as Lone Operative
    // shows. A number with a plus and a colon, such as 4+:, becomes bold after a plain span of two
    // line breaks, even at the very start of the text, while 1-3: is left alone. In ***a** the
    // spare star stays in front as plain text.
    const QList<Case> cases = {
        { "", {} },
        { "no markers here", { plain("no markers here") } },
        { "a_b_c", { plain("a"), italic("b"), plain("c") } },
        { "Hit **^^Infantry^^** units", { plain("Hit "), bold("INFANTRY"), plain(" units") } },
        { "^^**Vehicle**^^", { bold("VEHICLE") } },
        { "**^^mixed**^^ end", { bold("MIXED"), plain(" end") } },
        { "[^^Lone Operative^^]", { bold("Lone Operative") } },
        // "]]" is reduced to "]" first, so no bracket stays behind.
        { "[^^Lone Operative^^]] rule", { bold("Lone Operative"), plain(" rule") } },
        { "**Bold** and ^^keyword^^", { bold("Bold"), plain(" and "), plain("KEYWORD") } },
        { "Roll: 1-3: nothing 4+: mortal", { plain("Roll: 1-3: nothing "), plain("\n\n"), bold("4+:"),
                                             plain(" mortal") } },
        { "12+:", { plain("\n\n"), bold("12+:") } },
        // No nesting: markers inside a content stay as written.
        { "**a _b_ c**", { bold("a _b_ c") } },
        // A marker without its partner stays in the text.
        { "**open only", { plain("**open only") } },
        { "x^^ y", { plain("x^^ y") } },
        { "__", { plain("__") } },
        // A content is never empty.
        { "****", { plain("****") } },
        { "***a**", { plain("*"), bold("a") } },
        { "_one_ two _three_", { italic("one"), plain(" two "), italic("three") } },
    };
    for (const auto& c : cases) {
        // Compared in readable form first for the sake of the message; the next line then covers
        // what describe leaves out.
        EXPECT_EQ(describe(TextUtils::parseRichText(c.input)), describe(c.expected)) << c.input.toStdString();
        EXPECT_EQ(TextUtils::parseRichText(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(TextUtils, RichTextEscapesEveryContent)
{
    // The tags in this input are data and must come out as entities in plain, bold and italic
    // spans alike. The only real tags in the result are those added for the spans, with the two
    // breaks coming from the line breaks put before 3+:.
    const auto spans = TextUtils::parseRichText(
        QStringLiteral("**<img src=x>** & <b>not ours</b> 3+: _a<i>_"));
    EXPECT_EQ(TextUtils::toRichText(spans),
              QStringLiteral("<b>&lt;img src=x&gt;</b> &amp; &lt;b&gt;not ours&lt;/b&gt; <br><br>"
                             "<b>3+:</b> <i>a&lt;i&gt;</i>"));
}

TEST(TextUtils, CleanTextForDisplayTable)
{
    struct Case {
        QString input;
        QString expected;
    };
    // U+25A0 and a U+00E2 standing between spaces become a line break, and the spaces around them
    // go as well. The same U+00E2 joined to a word is an ordinary letter and stays, as the end of
    // the emoji row shows. A leading square leaves no empty first line, because the ends are
    // trimmed.
    const QList<Case> cases = {
        { QStringLiteral("  plain text  "), QStringLiteral("plain text") },
        { QString::fromUtf8("a\u25A0b"), QStringLiteral("a\nb") },
        { QString::fromUtf8("one \u00E2 two"), QStringLiteral("one\ntwo") },
        // Kept: accented Latin, dashes, curly quotes, the minus sign.
        { QString::fromUtf8("Ça ŵ \u2010\u2015 \u2018x\u201F \u2212"),
          QString::fromUtf8("Ça ŵ \u2010\u2015 \u2018x\u201F \u2212") },
        // Dropped, not replaced: emoji, bullet, ellipsis, NBSP, degree sign and other Latin-1 symbols.
        { QString::fromUtf8("a😀b\u2022c\u2026d\u00A0e\u00B0f\u00BFg\u00E2"), QStringLiteral("abcdefg\u00E2") },
        { QString::fromUtf8("\u25A0 lead"), QStringLiteral("lead") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextUtils::cleanTextForDisplay(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(TextSanitization, Table)
{
    using Options = TextSanitizationUtils::Options;
    struct Case {
        QString input;
        int max;
        Options options;
        QString expected;
    };
    // Ten letters over the limit of 50. In the last row the three-character tag goes first and 50
    // letters remain; cutting first would leave 47.
    const QString sixty(60, QLatin1Char('a'));
    // With default options line breaks are dropped and the ends trimmed. Both flags on keeps the
    // inner line break, though tab and carriage return still go, and a line break at the very end
    // is lost to the trimming. Both flags off leaves the padding. A lone < is kept, while a closed
    // <...> is removed without joining the spaces around it, hence the two spaces in one result.
    const QList<Case> cases = {
        { "Captain <b>Titus</b>", 50, {}, "Captain Titus" },
        { "<b>Bold</b>", 50, {}, "Bold" },
        { "a < b", 50, {}, "a < b" },
        { "a <across words> b", 50, {}, "a  b" },
        { "JavaScript:alert(1)", 50, {}, "alert(1)" },
        { "x DATA:y", 50, {}, "x y" },
        { "it's \"quoted\"; {x} [y] back\\slash", 50, {}, "its quoted x y backslash" },
        { "line1\nline2", 1000, {}, "line1line2" },
        { "line1\nline2", 1000, Options { true, true }, "line1\nline2" },
        { "tab\there\r\n", 1000, Options { true, true }, "tabhere" },
        { QString::fromUtf8("zero\u200Bwidth\uFEFF\u200C\u200D"), 50, {}, "zerowidth" },
        { QString::fromUtf8("c1\u0085\u009F\u007Fend"), 50, {}, "c1end" },
        { "  padded  ", 50, {}, "padded" },
        { "  padded  ", 50, Options { false, false }, "  padded  " },
        { sixty, 50, {}, QString(50, QLatin1Char('a')) },
        // Removal happens before the cut.
        { QStringLiteral("<i>") + sixty, 50, {}, QString(50, QLatin1Char('a')) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextSanitizationUtils::sanitizeText(c.input, c.max, c.options), c.expected)
            << c.input.toStdString();
    }
}

TEST(TextSanitization, CutNeverSplitsACharacter)
{
    // 49 letters and an emoji (two UTF-16 units) straddling the limit.
    const QString text = QString(49, QLatin1Char('a')) + QString::fromUtf8("😀");
    // Unit 50 is the first half of the emoji's surrogate pair. Keeping it would leave an invalid
    // half, so the result stops one short of the limit.
    const QString cut = TextSanitizationUtils::sanitizeText(text, 50);
    EXPECT_EQ(cut, QString(49, QLatin1Char('a')));
    // Here the pair fills units 49 and 50 exactly and must be kept whole.
    EXPECT_EQ(TextSanitizationUtils::sanitizeText(QString(48, 'a') + QString::fromUtf8("😀"), 50).size(), 50);
}

TEST(TextStyleHelpers, SizesFollowTheMultiplier)
{
    EXPECT_DOUBLE_EQ(TextStyleHelpers::scaledFontSize(1.25, 16), 20.0);
    EXPECT_DOUBLE_EQ(TextStyleHelpers::scaledFontSize(1.0, 13), 13.0);

    TextStyleHelpers::Options options;
    options.fontSize = 16;
    options.fontWeight = 700;
    const auto style = TextStyleHelpers::textStyle(1.25, QStringLiteral("#ff0000"), options);
    // 1.25 times 16 gives 20; weight and colour pass through unscaled.
    EXPECT_EQ(style.fontSize, 20.0);
    EXPECT_EQ(style.fontWeight, 700);
    EXPECT_EQ(style.color, QStringLiteral("#ff0000"));

    // Without a size the style leaves it to the enclosing text.
    EXPECT_FALSE(TextStyleHelpers::textStyle(1.25, QStringLiteral("#000")).fontSize.has_value());
}
