/*
 * Checks how pasted list text is recognised and read, up to the parsed roster; no test here builds
 * an army list from the result. Text goes through inspectImportText, which picks a layout or gives
 * a reason for refusing, then through parseImportText or directly into one layout's reader. The
 * parsed tree is flattened by describe into one string, so a single comparison covers categories,
 * counts, nesting and markers. Input comes from inline tables, fixture files and texts exported
 * from patrolRoster, and the tests share no state.
 */
#include "exchange_support.h"

#include "exchange/text_export.h"
#include "exchange/text_import.h"

#include "../engine/building_fixture.h"
#include "engine/cost_service.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// A fixture that cannot be opened comes back as an empty text rather than an error, so a wrong
// path shows up as a failed expectation in the calling test.
QString fixtureText(const QString& name)
{
    QFile f(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/exchange/fixtures/import/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Writes items depth first: a count other than 1 as a prefix, then the name, then [E] for an
// enhancement and [W] for a warlord, then the children in braces. Four models with four rifles
// give "4xIntercessor{4xBolt rifle}". A count of 1 is left out, so an item read as "1x Nob" and
// one read as "Nob" look the same here.
QString describeItems(const QList<ParsedItem>& items)
{
    QStringList parts;
    for (const auto& i : items) {
        QString t = (i.count != 1 ? QString::number(i.count) + u'x' : QString()) + i.name;
        t += i.isEnhancement ? QStringLiteral("[E]") : QString();
        t += i.isWarlord ? QStringLiteral("[W]") : QString();
        if (!i.children.isEmpty()) {
            t += u'{' + describeItems(i.children) + u'}';
        }
        parts << t;
    }
    return parts.join(QStringLiteral(", "));
}

// "Category: Unit{items}; ..." for one parsed roster.
QString describe(const ParsedRoster& r)
{
    QStringList parts;
    for (const auto& c : r.categories) {
        for (const auto& u : c.units) {
            // Unlike items, a unit shows its count whenever the reader set one, even 1:
            // "1xCaptain" means the text gave a count and "Captain" that it gave none. The
            // category name is repeated for each of its units, and a category without units leaves
            // no trace in the string.
            parts << c.name + QStringLiteral(": ") + (u.count ? QString::number(*u.count) + u'x' : QString()) + u.name
                         + (u.items.isEmpty() ? QString() : u'{' + describeItems(u.items) + u'}');
        }
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

// Which layout a text is taken for, and why a text is refused.
TEST(TextImportDetection, SignalsChooseTheLayout)
{
    // The frame the "wtc" export opens with: key lines between two rows of ten plus signs. It is
    // kept apart from the unit lines because two checks below append the same body to it.
    const QString wtcBlock = QString(10, u'+') + QStringLiteral("\nPlayer Name: A\nList Name: L\nFactions Used: F\n"
                                                                  "Army Points: 1,000\nDetachment Rule: D\n")
                           + QString(10, u'+') + u'\n';
    // The rows sit on both sides of the thresholds. Two unit lines with points are not enough for
    // the detailed layout, yet one category heading with one unit is. The New Recruit faction key
    // must be in capitals, while "char1:" counts in either case, hence "header=false,char=true"
    // for the lower-case text. A refused text can still report "detailed" as its format, so
    // recognized has to be checked along with it.
    const struct {
        QString text;
        bool recognized;
        const char* format;
        const char* reasonPart;
    } cases[] = {
        {QStringLiteral(" \n\t\n"), false, "unknown", "No content provided."},
        {QStringLiteral("Alpha - Space Marines (500 Points)"), true, "detailed", ""},
        {QStringLiteral("Alpha - Space Marines (500 Points)\r\nCharacter:\r\nCaptain (80 pts)\r\n"), true, "detailed", ""},
        {QStringLiteral("Captain (80 pts)\nLieutenant (60 pts)\n"), false, "detailed",
         "NR(header=false,char=false), GW(score=1), Detailed(header=false,categories=0,unitPts=2,bullets=0)."},
        {QStringLiteral("Just a list\nCharacter:\nCaptain (80 pts)\n"), true, "detailed", ""},
        {QStringLiteral("   + FACTION KEYWORD: Orks\nChar1: Warboss\n"), true, "nr", ""},
        {QStringLiteral("+ faction keyword: Orks\nchar1: Warboss\n"), false, "detailed", "NR(header=false,char=true)"},
        {fixtureText(QStringLiteral("gw_strike_force.txt")), true, "gw", ""},
        {wtcBlock + QStringLiteral("CHARACTERS:\nCaptain (80 pts)\n"), true, "detailed", ""},
    };
    for (const auto& c : cases) {
        const auto inspection = inspectImportText(c.text);
        EXPECT_EQ(inspection.recognized, c.recognized) << c.text.toStdString();
        EXPECT_EQ(inspection.detectedFormat, QLatin1String(c.format)) << c.text.toStdString();
        EXPECT_TRUE(inspection.rejectionReason.contains(QString::fromUtf8(c.reasonPart)))
            << inspection.rejectionReason.toStdString();
    }
    // The format of this text is reported as plain "detailed", so the signal is what shows that
    // the framed header was noticed.
    EXPECT_TRUE(inspectImportText(wtcBlock + QStringLiteral("CHARACTERS:\nCaptain (80 pts)\n"))
                    .signal(QStringLiteral("wtcHeader"))
                    .toBool());
    // One unit line with points falls short of the thresholds, and parsing refuses it by throwing
    // instead of returning an empty roster.
    EXPECT_THROW(parseImportText(QStringLiteral("Captain (80 pts)\n")), TextImportFormatError);
}

// A text that is no list is refused with one message: that no layout was
// recognised, followed by the measures that fell short.
TEST(TextImportDetection, RefusalsNameTheLayoutsAndTheReason)
{
    // A null reason marks the blank text, which is refused before any layout is measured and so
    // carries no list of signals.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"just some words",
         "NR(header=false,char=false), GW(score=0), Detailed(header=false,categories=0,unitPts=0,bullets=0)."},
        {"Captain (80 pts)\nLieutenant (60 pts)\n",
         "NR(header=false,char=false), GW(score=1), Detailed(header=false,categories=0,unitPts=2,bullets=0)."},
        {"+ faction keyword: Orks\nchar1: Warboss\n",
         "NR(header=false,char=true), GW(score=0), Detailed(header=false,categories=0,unitPts=0,bullets=0)."},
        {" \n\t\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The fixed lead-in is added here so that the rows hold just the measures. The whole
        // message is then compared exactly, which means a change to any signal's name or order has
        // to be made in these rows too.
        const QString reason = c.reason ? QStringLiteral("Signals did not meet known-format thresholds: ")
                                              + QString::fromUtf8(c.reason)
                                        : QStringLiteral("No content provided.");
        try {
            parseImportText(QString::fromUtf8(c.text));
            // Reached when parsing returns normally; without it a text wrongly accepted would pass
            // the row unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const TextImportFormatError& e) {
            EXPECT_EQ(e.text,
                      QStringLiteral("Text format is not recognized as Varnhold detailed, GW, or New Recruit. ") + reason);
            // The exception carries its message twice, as a QString and as the UTF-8 bytes of
            // what(), and both must agree for callers that catch std::exception.
            EXPECT_EQ(QString::fromUtf8(e.what()), e.text);
        }
    }
}

TEST(TextImportReaders, CountPrefixes)
{
    // A count of -1 marks a text in which no prefix may be found. A prefix needs a name after it,
    // so a bare "3" or "(3)" is none, and it needs a space before that name: "2x Bolt pistol"
    // gives 2 while "2xBolt pistol" gives nothing. The bytes C3 97 are the multiplication sign in
    // UTF-8, accepted in place of the letter x.
    const struct {
        const char* text;
        qint64 count;
        const char* name;
    } cases[] = {
        {"(3) Gun", 3, "Gun"},   {"3x Gun", 3, "Gun"},         {"( 3 \xC3\x97 ) Gun", 3, "Gun"},
        {"2 x Bolt pistol", 2, "Bolt pistol"}, {"2X Gun", 2, "Gun"}, {"3", -1, ""}, {"(3)", -1, ""},
        {"2xBolt pistol", -1, ""}, {"Gun", -1, ""}, {"  4x Gun ", 4, "Gun"}, {" (5) Gun", 5, "Gun"},
        {"x3 Gun", -1, ""}, {"", -1, ""},
    };
    for (const auto& c : cases) {
        const auto found = extractPrefixedCount(QString::fromUtf8(c.text));
        if (c.count < 0) {
            EXPECT_FALSE(found) << c.text;
        } else {
            // Stops the test before the empty optional would be dereferenced by the next two
            // lines.
            ASSERT_TRUE(found) << c.text;
            EXPECT_EQ(found->count, c.count) << c.text;
            EXPECT_EQ(found->name, QString::fromUtf8(c.name)) << c.text;
        }
    }
}

// The detailed reader: header, categories, counts, nesting by indentation, markers.
TEST(TextImportReaders, DetailedLines)
{
    // Nesting follows relative indentation. In the second row A stands at 2 spaces, "deep" at 6
    // and "mid" at 4: "mid" closes "deep" but is still further in than A, so both become children
    // of A, and B at 2 is A's sibling. Units before any heading go under "Units". A bullet with no
    // unit open, at the start or right after a heading, joins no unit, and neither does a bullet
    // that ends in a colon.
    const struct {
        const char* text;
        const char* units;
    } cases[] = {
        {"L - F - D (100 Points)\nCharacter:\nCaptain (80 pts)\n  \xE2\x80\xA2 Warlord\n  \xE2\x80\xA2 2x E: Relic\n",
         "Character: Captain{Warlord[W], 2xRelic[E]}"},
        {"L - F\n  - stray\nSquad (90 pts)\n  - A\n      - deep\n    - mid\n  - B\n",
         "Units: Squad{A{deep, mid}, B}"},
        {"L - F\n3X Squad (90 pts)\nOdd unit line\nTroops:\n  * dropped\n", "Units: 3xSquad; Units: Odd unit line"},
        {"L - F\nSquad (90 pts)\n  - Gear list:\n", "Units: Squad"},
        // A unit of 0 points is written with empty parentheses; its own name keeps its own.
        {"L - F\nOther:\nSpore Mines (Biovore) ()\nBoyz (Big) (85 pts)\n",
         "Other: Spore Mines (Biovore); Other: Boyz (Big)"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseDetailedLines(importTextLines(QString::fromUtf8(c.text)));
        EXPECT_EQ(describe(parsed), QString::fromUtf8(c.units)) << c.text;
        EXPECT_FALSE(parsed.hasUnknownStructure);
    }
    // A parenthesis inside the name part ends the name there and leaves no catalogue hint, but the
    // points are still taken from the end of the line.
    const auto header = parseDetailedLines({QStringLiteral("Gladius (Alpha) - Space Marines - Task (2000 Points)")});
    EXPECT_EQ(header.name, u"Gladius");
    EXPECT_FALSE(header.catalogueHint);
    EXPECT_EQ(header.points, 2000);
    // Without the dashes the line does not count as a header, though the name is still taken from
    // it with the points cut off.
    const auto plain = parseDetailedLines({QStringLiteral("Just a name (10 pts)")});
    EXPECT_FALSE(plain.hasHeader);
    EXPECT_EQ(plain.name, u"Just a name");
}

// The companion app's layout from its fixture, and its header without a battle size.
TEST(TextImportReaders, CompanionAppLayout)
{
    // Goes through parseImportText rather than the layout's own reader, so the fixture must also
    // be detected as this layout.
    const auto parsed = parseImportText(fixtureText(QStringLiteral("gw_strike_force.txt")));
    EXPECT_EQ(parsed.format, TextLayout::Gw);
    EXPECT_EQ(parsed.name, u"Hammer of Macragge");
    // Two faction lines are kept as one hint, joined by a bar, so neither is lost when a catalogue
    // is looked for.
    EXPECT_EQ(parsed.catalogueHint, QStringLiteral("Space Marines | Adeptus Astartes"));
    EXPECT_EQ(parsed.detachment, QStringLiteral("Gladius Task Force"));
    EXPECT_EQ(parsed.points, 1995);
    EXPECT_EQ(describe(parsed),
              QStringLiteral("Character: Captain{Warlord[W], Bolt pistol, Master-crafted power weapon, Artificer Armour[E]}; "
                             "Battleline: Intercessor Squad{Intercessor Sergeant{Bolt pistol, Bolt rifle}, "
                             "4xIntercessor{4xBolt pistol, 4xBolt rifle}}"));
    EXPECT_TRUE(parsed.warnings.isEmpty());

    // Calls the reader directly, since what is tested here is how it copes with a short header and
    // not whether detection would have chosen it.
    const auto noSize = parseGwLines(importTextLines(QStringLiteral("List\nOrks\nWar Horde\nHQ UNITS\nBoss (70 pts)\n")));
    EXPECT_EQ(noSize.catalogueHint, QStringLiteral("Orks"));
    // Without a battle-size line the last hint line is taken for the detachment.
    EXPECT_EQ(noSize.detachment, QStringLiteral("Boss (70 pts)"));
    EXPECT_EQ(noSize.categories.size(), 1);
    EXPECT_TRUE(noSize.hasUnknownStructure); // "pts" is no unit line here
    const auto noHint = parseGwLines({QStringLiteral("Name (100 points)")});
    EXPECT_EQ(noHint.warnings, QStringList{QStringLiteral("GW header did not include a faction line.")});
}

// This app's "wtc" text: the scored layout finds no unit and the detailed reading takes over.
TEST(TextImportReaders, WtcTextFallsBackToTheDetailedReader)
{
    const auto roster = patrolRoster();
    TextExportContext context;
    context.playerName = QStringLiteral("Alpha");
    const QString text = generateTextExportNow(*roster, QStringLiteral("wtc"), {}, context);
    const auto parsed = parseImportText(text);
    EXPECT_EQ(parsed.format, TextLayout::Detailed);
    EXPECT_EQ(parsed.name, u"Patrol");
    EXPECT_EQ(parsed.catalogueHint, QStringLiteral("Iron Guard"));
    EXPECT_EQ(parsed.detachment, QStringLiteral("Vanguard Strike"));
    EXPECT_EQ(parsed.points, 275);
    // This warning is the visible trace of the first attempt: the final format says Detailed, as
    // it would had the other layout never been tried.
    EXPECT_EQ(parsed.warnings,
              QStringList{QStringLiteral("GW format detection failed; falling back to detailed parser.")});
    // The enhancement comes back as one, not as gear named "Enhancement: ...".
    EXPECT_TRUE(describe(parsed).startsWith(u"CHARACTERS: Warden Captain{Relic Blade, Warlord[W], Iron Mantle[E]}"))
        << describe(parsed).toStdString();
}

// The notes and counters that close our own detailed and "wtc" texts are the roster's,
// not units: the same units come back as from the text without them, and each one is
// named as left out.
TEST(TextImportReaders, OurNotesAndCountersAreNoUnits)
{
    TextExportContext context;
    context.playerName = QStringLiteral("Alpha");
    for (const char* style : {"detailed", "wtc"}) {
        SCOPED_TRACE(style);
        const auto plain = patrolRoster();
        // Two separate copies of the same roster, one left plain, so that any difference between
        // the parsed units can come just from the notes and counters.
        auto noted = patrolRoster();
        // The note texts imitate list structure on purpose. A line such as "T1:" or one ending in
        // a colon has the shape of a category heading, and would open a new category or a new note
        // if the reader did not know it was inside a note's text. The empty note checks that a
        // title without text is still reported.
        noted->setNamedNote(QStringLiteral("Plan"), QStringLiteral("Hold the middle\nThen push: left flank"));
        noted->setNamedNote(QStringLiteral("Opponent"), QStringLiteral("Lines ending in a colon:"));
        noted->setNamedNote(QStringLiteral("Turn plan"), QStringLiteral("T1:\nmove up\nT2:"));
        noted->setNamedNote(QStringLiteral("Empty"), QString());
        noted->setCounter(QStringLiteral("CP"), 3);
        noted->setCounter(QStringLiteral("Victory Points"), 12);
        const QString text = generateTextExportNow(*noted, QString::fromLatin1(style), {}, context);
        // Makes sure the export really wrote the counters block before the reader is judged on
        // skipping it.
        ASSERT_TRUE(text.contains(u"\nCounters:\nCP: 3\n")) << text.toStdString();
        const auto parsed = parseImportText(text);
        EXPECT_EQ(describe(parsed),
                  describe(parseImportText(generateTextExportNow(*plain, QString::fromLatin1(style), {}, context))));
        for (const auto& category : parsed.categories) {
            EXPECT_NE(category.name, u"Notes");
            EXPECT_NE(category.name, u"Counters");
        }
        // Each note once, however many lines of its text end in a colon.
        EXPECT_EQ(parsed.leftOut,
                  (QStringList{QStringLiteral("Note not imported: Plan"), QStringLiteral("Note not imported: Opponent"),
                               QStringLiteral("Note not imported: Turn plan"), QStringLiteral("Note not imported: Empty"),
                               QStringLiteral("Counter not imported: CP: 3"),
                               QStringLiteral("Counter not imported: Victory Points: 12")}));
        // The left-out lines must also close the list of warnings, in the same order. Here that is
        // the last six; the "wtc" text has its fallback warning ahead of them, so the whole list
        // cannot be compared.
        EXPECT_EQ(parsed.warnings.mid(parsed.warnings.size() - parsed.leftOut.size()), parsed.leftOut)
            << parsed.warnings.join(u'\n').toStdString();
    }
}

// Lines a reader has no place for are named, not dropped without a word: bullets
// before any unit, lines of no known shape, a counter line that is no counter.
TEST(TextImportReaders, LinesWithoutAPlaceAreNamed)
{
    // In the first row both bullets come before a unit, one before the heading and one after it,
    // and are reported trimmed of their indentation. "CP: three" has no number, so it is an unread
    // line and not a counter. In the last row the closing "OTHER DATASHEETS" and "Exported with"
    // lines belong to the layout and are not reported.
    const struct {
        const char* text;
        QStringList leftOut;
    } cases[] = {
        {"L - Orks - War Horde (100 Points)\n  \u2022 Stray\nBattleline:\n  - Lost\nBoyz (85 pts)\n  \u2022 Choppa\n",
         {QStringLiteral("Line not read: \u2022 Stray"), QStringLiteral("Line not read: - Lost")}},
        {"L - Orks - War Horde (100 Points)\nBattleline:\nBoyz (85 pts)\nCounters:\nCP: 3\nCP: three\n",
         {QStringLiteral("Counter not imported: CP: 3"), QStringLiteral("Line not read: CP: three")}},
        {"L - Orks - War Horde (100 Points)\nBattleline:\nBoyz (85 pts)\n", {}},
        {"Orks (500 Points)\nOrks\nStrike Force (2000 Points)\nWar Horde\nBATTLELINE\n\u2022 Early\n"
         "Boyz (85 Points)\n\u2022 10x Choppa\nsomething else\nOTHER DATASHEETS\nExported with App Version: v1\n",
         {QStringLiteral("Line not read: \u2022 Early"), QStringLiteral("Line not read: something else")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseImportText(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.leftOut, c.leftOut);
        EXPECT_EQ(parsed.warnings.mid(parsed.warnings.size() - c.leftOut.size()), c.leftOut)
            << parsed.warnings.join(u'\n').toStdString();
    }
}

// Other tools paste non-breaking spaces and tabs; they read as plain spaces everywhere.
TEST(TextImportReaders, NonBreakingSpacesAndTabsReadAsSpaces)
{
    const QString nbsp(QChar(0x00A0));
    // Non-breaking spaces stand in all the places that matter to the reader: the indentation,
    // after the bullet, and between count and name. The Knife line does the same with tabs, and
    // must land beside the gun, not below it.
    const QString detailed = QStringLiteral("L - F\nSquad (90 pts)\n") + nbsp + nbsp + QStringLiteral("\u2022") + nbsp
                           + QStringLiteral("2x") + nbsp + QStringLiteral("Gun\n\t\u2022\tKnife\n");
    EXPECT_EQ(describe(parseImportText(detailed)), QStringLiteral("Units: Squad{2xGun, Knife}"));
    // Pairs of spaces become tabs first. The other order would leave no plain spaces to pair, and
    // the text would hold no tabs at all.
    const QString gw = fixtureText(QStringLiteral("gw_strike_force.txt")).replace(QStringLiteral("  "), QStringLiteral("\t"))
                           .replace(u' ', QChar(0x00A0));
    EXPECT_EQ(describe(parseImportText(gw)), describe(parseImportText(fixtureText(QStringLiteral("gw_strike_force.txt")))));
}

TEST(TextImportReaders, ChecksAfterParsing)
{
    // A roster with no categories and one whose category has no units are both refused, so a
    // heading alone does not count as content.
    ParsedRoster empty;
    EXPECT_THROW(validateParsedRoster(empty), TextImportFormatError);
    empty.categories.append(ParsedCategory{QStringLiteral("Character"), {}});
    try {
        validateParsedRoster(empty);
        ADD_FAILURE();
    } catch (const TextImportFormatError& e) {
        EXPECT_EQ(e.text, u"No units detected.");
    }
    // Copied after the category was added, which is what makes first() valid on the next line.
    ParsedRoster odd = empty;
    odd.categories.first().units.append(ParsedUnit{QStringLiteral("X"), std::nullopt, {}});
    odd.hasUnknownStructure = true;
    // Unknown structure brings one warning while the header is missing, and none once there is a
    // header, so it is the two together that make the roster doubtful.
    EXPECT_EQ(validateParsedRoster(odd).size(), 1);
    odd.hasHeader = true;
    EXPECT_TRUE(validateParsedRoster(odd).isEmpty());
}

// The New Recruit layout: header key lines, one line per unit with its gear, model lines under it.
TEST(TextImportReaders, NewRecruitLayout)
{
    const auto parsed = parseImportText(fixtureText(QStringLiteral("nr_strike_force.txt")));
    EXPECT_EQ(parsed.format, TextLayout::Nr);
    EXPECT_EQ(parsed.name, u"Hammer of Macragge");
    EXPECT_EQ(parsed.catalogueHint, QStringLiteral("Imperium - Adeptus Astartes - Space Marines"));
    EXPECT_EQ(parsed.detachment, QStringLiteral("Gladius Task Force"));
    EXPECT_EQ(parsed.points, 1000);
    EXPECT_TRUE(parsed.hasHeader);
    EXPECT_FALSE(parsed.hasUnknownStructure);
    EXPECT_TRUE(parsed.warnings.isEmpty());
    // Gear is counted for the whole group of models: four Intercessors with one pistol and one
    // rifle each give 4xBolt pistol and 4xBolt rifle. The model's name keeps its bracketed gear as
    // written, so whoever matches names later has to allow for it.
    EXPECT_EQ(describe(parsed),
              QStringLiteral("Character: 1xCaptain{Bolt pistol, Master-crafted power weapon, Warlord[W], "
                             "Artificer Armour[E]}; "
                             "Battleline: 1xIntercessor Squad{Astartes grenade launcher, "
                             "Intercessor Sergeant (Bolt pistol, Bolt rifle){Bolt pistol, Bolt rifle}, "
                             "4xIntercessor (Bolt pistol, Bolt rifle){4xBolt pistol, 4xBolt rifle}}; "
                             "Battleline: 1xInfernus Squad{4xInfernus Squad{4xPyreblaster, 4xBolt pistol}, "
                             "Infernus Squad{Pyreblaster, Bolt pistol}}"));

    // A player's name names the list; a warlord line with gear after the name; "with" lines
    // merged into a gearless one, dropped when the same, kept when different.
    const auto orks = parseImportText(fixtureText(QStringLiteral("nr_orks.txt")));
    EXPECT_EQ(orks.format, TextLayout::Nr);
    EXPECT_EQ(orks.name, u"Grukk's list");
    EXPECT_EQ(orks.points, 500);
    // The two groups of nine Boyz stay apart because their gear differs: one has choppas and
    // sluggas, the other sluggas alone.
    EXPECT_EQ(describe(orks),
              QStringLiteral("Units: 1xWarboss{Warlord[W], Attack squig, Big choppa, Warlord[W], "
                             "Follow Me Ladz[E]}; "
                             "Units: 2xBoyz{9xBoy{9xChoppa, 9xSlugga}, Boy{Big shoota}, 9xBoy{9xSlugga}, "
                             "Headwoppa's Killchoppa[E]}"));
}

// The New Recruit reader's steps, line by line.
TEST(TextImportReaders, NewRecruitLines)
{
    // A unit line needs a count and points and must not start with a bullet; leaving out any one
    // of these gives no unit. A "Char3:" label in front is dropped, and "pts" is read in either
    // case.
    const struct {
        const char* line;
        const char* expected; // "" when it is no unit line
    } unitLines[] = {
        {"Char3: 2x Boyz (170 pts): Warlord, Choppa", "2xBoyz{Warlord[W], Choppa}"},
        {"1x Captain (80 PTS)", "1xCaptain"},
        {"\u2022 1x Captain (80 pts)", ""},
        {"- 1x Captain (80 pts)", ""},
        {"1x Captain", ""},
        {"Captain (80 pts)", ""},
    };
    for (const auto& c : unitLines) {
        const auto unit = parseNrUnitLine(QString::fromUtf8(c.line));
        QString got;
        if (unit) {
            // The unit is wrapped in a roster so that describe can write it. The category "U" puts
            // "U: " in front, and mid(3) cuts those three characters off again.
            ParsedRoster r;
            r.categories << ParsedCategory{QStringLiteral("U"), {*unit}};
            got = describe(r).mid(3);
        }
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.line;
    }
    // The count is carried over to the gear, so "3x Boy (Choppa, Slugga)" holds three of each. A
    // line without a count is no model line.
    const struct {
        const char* line;
        const char* expected;
    } modelLines[] = {
        {"\u2022 3x Boy (Choppa, Slugga)", "3xBoy (Choppa, Slugga){3xChoppa, 3xSlugga}"},
        {"* 1x Nob", "Nob"},
        {"1X Nob", ""},                     // a capital X is no model line
        {"1x Boyz (85 pts)", ""},           // a unit's points are never a model's gear
        {"Nob", ""},
    };
    for (const auto& c : modelLines) {
        const auto item = parseNrModelLine(QString::fromUtf8(c.line));
        EXPECT_EQ(item ? describeItems({*item}) : QString(), QString::fromUtf8(c.expected)) << c.line;
    }
    // Model names of "with" lines without a model line before them.
    EXPECT_EQ(parseNrWithLine(QStringLiteral("2 with Choppa"), std::nullopt, QStringLiteral("Boyz"))->name, u"Boy");
    // The word "with" is matched in any case, and the model's name is the unit's name in the
    // singular.
    EXPECT_EQ(parseNrWithLine(QStringLiteral("2 WITH Choppa"), std::nullopt, QStringLiteral("Intercessors"))->name,
              u"Intercessor");
    // Boss stays whole, so a closing "s" is not cut blindly.
    EXPECT_EQ(parseNrWithLine(QStringLiteral("2 with Choppa"), std::nullopt, QStringLiteral("Boss"))->name, u"Boss");
    // A model name already known wins over the one derived from the unit.
    EXPECT_EQ(parseNrWithLine(QStringLiteral("2 with Choppa"), QStringLiteral("Nob"), QStringLiteral("Boyz"))->name,
              u"Nob");
    // Without a leading count there is no telling how many models carry the gear, so nothing is
    // returned.
    EXPECT_FALSE(parseNrWithLine(QStringLiteral("with Choppa"), std::nullopt, QStringLiteral("Boyz")));

    // Header: a first line that is no key line ends it at once.
    const auto bare = parseNrLines(importTextLines(QStringLiteral("Char1: 1x Captain (80 pts)\n+ FACTION KEYWORD: X\n")));
    // The keyword line after the unit no longer counts as header, so the name falls back to a
    // fixed one and the faction is reported as missing.
    EXPECT_EQ(bare.name, u"Imported NR List");
    EXPECT_FALSE(bare.catalogueHint.has_value());
    EXPECT_EQ(bare.warnings, QStringList{QStringLiteral("NR header missing faction keyword.")});
    EXPECT_EQ(bare.unitCount(), 1);
    // An enhancement line before any unit is unknown structure.
    const auto early = parseNrLines(importTextLines(QStringLiteral("+ DETACHMENT: D\nEnhancement: E\n1x A (5 pts)\n")));
    EXPECT_TRUE(early.hasUnknownStructure);
    // One key line is enough for a header, even without a faction keyword.
    EXPECT_TRUE(early.hasHeader);
    const auto header = parseNrHeader(importTextLines(
        QStringLiteral("+ ENHANCEMENT: Relic (on Char1: Big Mek: Kustom force field)\n+ ENHANCEMENT: Nothing here\n"
                       "+ TOTAL ARMY POINTS: none\n")));
    // Enhancements are kept under the bearer's simplified name. From "Char1: Big Mek: Kustom force
    // field" the label and everything after the next colon are dropped, then case and spaces,
    // which leaves "bigmek". The second line names no bearer and is not stored, hence the size of
    // 1 below.
    EXPECT_EQ(header.enhancementsByUnit.value(QStringLiteral("bigmek")), QStringList{QStringLiteral("Relic")});
    EXPECT_EQ(header.enhancementsByUnit.size(), 1);
    // A total that is not a number leaves the points unset instead of 0, so it cannot be mistaken
    // for a list of no points.
    EXPECT_FALSE(header.points.has_value());
    EXPECT_EQ(header.bodyStart, 0); // no body line and no "+++" frame
}
