/*
 * Checks the text export by comparing whole texts, or telling pieces of them, for five style
 * names: "detailed", "simple", "super_simple", "short" and "wtc". The layout tests take a fresh
 * small roster, change it in place and pass it through textOf() to the synchronous generator. The
 * web link cases drive the coroutine generator with run() instead, because the link comes from a
 * callback that may fail or answer too late. The last test compares a roster built from real game
 * data with stored texts.
 */
#include "exchange_support.h"

#include "exchange/text_export.h"

#include <QCoroSignal>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Dereferences the roster, so it must not be null. The options are fixed at their defaults; a test
// that needs others calls generateTextExportNow() itself.
QString textOf(const ArmyListPtr& roster, const QString& style, TextExportContext context = {})
{
    return generateTextExportNow(*roster, style, TextExportOptions{}, context);
}

} // namespace

// The small roster in every style: each line, blank and count.
TEST(TextExportLayouts, WorkedExampleInEveryStyle)
{
    const auto roster = patrolRoster();
    TextExportContext context;
    // The padding is deliberate: "wtc" must print "Alpha" without the spaces. The other four
    // expected texts hold neither player nor team, so they also prove that these names stay out.
    context.playerName = QStringLiteral("  Alpha ");
    context.teamName = QStringLiteral("North");
    // 275 is the captain's 95 plus two squads at 90 each.
    const QString header = QStringLiteral("Patrol - Iron Guard - Vanguard Strike (275 Points)\n\n");
    const QString squad = QStringLiteral(
        "Line Squad (90 pts)\n  • Squad Leader\n    • Pistol\n    • Rifle\n  • 4x Line Trooper\n    • 4x Rifle\n\n");
    // The same squad as above, but "wtc" puts the troopers before the leader, so the two texts
    // can't be shared.
    const QString wtcSquad = QStringLiteral(
        "Line Squad (90 pts)\n  • 4x Line Trooper\n    • 4x Rifle\n  • Squad Leader\n    • Pistol\n    • Rifle\n\n");
    // The two equal squads are written out one by one in "detailed" and "wtc", but joined in the
    // other three: 2 x 90 gives 180 pts, while the model count stays that of one squad, 1 leader +
    // 4 troopers = 5.
    const struct {
        const char* style;
        QString expected;
    } cases[] = {
        {"detailed", header
                         + QStringLiteral("\nCharacter:\nWarden Captain (95 pts)\n  • Relic Blade\n  • E: Iron Mantle\n"
                                          "  • Warlord\n\n\nBattleline:\n")
                         + squad + squad},
        {"simple", header
                       + QStringLiteral("Warden Captain with Iron Mantle - Warlord (95 pts)\n\n"
                                        "2x Line Squad (5 models) (180 pts)\n\n")},
        {"super_simple", header
                             + QStringLiteral("Warden Captain with Iron Mantle - Warlord (95 pts)\n"
                                              "2x5 Line Squad (180 pts)\n")},
        {"short", header
                      + QStringLiteral("Warden Captain: Relic Blade, E: Iron Mantle, Warlord (95 pts)\n\n"
                                       "2x Line Squad: Squad Leader, 4x Line Trooper (180 pts)\n\n")},
        {"wtc", QString(63, u'+') + QStringLiteral("\nPlayer Name: Alpha\nTeam Name: North\nList Name: Patrol\n"
                                                    "Factions Used: Iron Guard\nArmy Points: 275\n"
                                                    "Army Enhancements (list on which model): Iron Mantle (on Warden Captain)\n"
                                                    "Detachment Rule: Vanguard Strike\n")
                    + QString(63, u'+')
                    + QStringLiteral("\n\nCHARACTERS:\nWarden Captain (95 pts)\n  • Relic Blade\n  • Warlord\n"
                                     "  • Enhancement: Iron Mantle\n\n\nBATTLELINE:\n")
                    + wtcSquad + wtcSquad},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOf(roster, QString::fromLatin1(c.style), context), c.expected) << c.style;
    }
}

// Edge cases of the layouts, one small change to the example each.
TEST(TextExportLayouts, EdgeLines)
{
    {
        // An empty force: the header alone, an empty detachment, 0 points.
        auto roster = patrolRoster();
        // The detachment is read from the selections too, so clearing them leaves its place in the
        // header empty, with two spaces before the points. The short header keeps the faction,
        // whereas the "wtc" faction line goes empty.
        roster->forces().first()->selections.clear();
        EXPECT_EQ(textOf(roster, QStringLiteral("short")), QStringLiteral("Patrol - Iron Guard -  (0 Points)\n\n"));
        const QString wtc = textOf(roster, QStringLiteral("wtc"));
        EXPECT_TRUE(wtc.contains(u"\nFactions Used: \nArmy Points: 0\nArmy Enhancements (list on which model): None\n"
                                 u"Detachment Rule: \n"))
            << wtc.toStdString();
        // Nothing may follow the closing rule: without units there are no section headings either.
        EXPECT_TRUE(wtc.endsWith(QString(63, u'+') + u'\n'));
    }
    {
        // A unit outside the system categories is in "wtc" only; an empty catalogue is "Unknown" there.
        auto roster = patrolRoster();
        roster->catalogue.clear();
        // Created without a category or a cost, which is why the brackets after its name are empty
        // in "wtc".
        auto odd = Selection::create(QStringLiteral("e-odd"), QStringLiteral("s-odd"), QStringLiteral("Odd Unit"), 1);
        odd->type = QStringLiteral("unit");
        roster->forces().first()->selections.append(odd);
        EXPECT_FALSE(textOf(roster, QStringLiteral("detailed")).contains(u"Odd Unit"));
        EXPECT_FALSE(textOf(roster, QStringLiteral("short")).contains(u"Odd Unit"));
        const QString wtc = textOf(roster, QStringLiteral("wtc"));
        EXPECT_TRUE(wtc.contains(u"\nOTHER DATASHEETS:\nOdd Unit ()\n")) << wtc.toStdString();
        EXPECT_TRUE(textOf(roster, QStringLiteral("short")).startsWith(u"Patrol -  - Vanguard Strike"));
    }
    {
        // Units of different sizes stay apart in "super_simple"; a child without a name goes with its subtree.
        auto roster = patrolRoster();
        auto& selections = roster->forces().first()->selections;
        // Cloned before the leader's name is cleared below, so the copy keeps its leader. The copy
        // must be deep: the next line changes a child, and the original has to stay at 4 troopers.
        auto big = selections[1]->clone();
        big->selections->at(1)->number = 9;
        selections.append(big);
        selections[1]->selections->at(0)->name.clear();
        const QString text = textOf(roster, QStringLiteral("super_simple"));
        // The nameless leader still counts as a model, so the changed squad remains 1 + 4 = 5 and
        // joins the untouched one. The clone has 1 + 9 = 10 models and stands alone, without a
        // "1x"; its price is still 90.
        EXPECT_TRUE(text.contains(u"\n2x5 Line Squad (180 pts)\n10 Line Squad (90 pts)\n")) << text.toStdString();
        // Only the squad with the nameless leader can match, since in the others the leader
        // follows the title. The leader's pistol and rifle have gone with it.
        EXPECT_TRUE(textOf(roster, QStringLiteral("detailed")).contains(u"Line Squad (90 pts)\n  • 4x Line Trooper\n"));
    }
    {
        // Notes and counters close every style.
        auto roster = patrolRoster();
        roster->setNamedNote(QStringLiteral("Plan"), QStringLiteral("Hold the middle"));
        roster->setCounter(QStringLiteral("CP"), 3);
        EXPECT_TRUE(textOf(roster, QStringLiteral("simple")).endsWith(u"\nNotes:\n\nPlan:\nHold the middle\n\nCounters:\nCP: 3\n"));
    }
    {
        // No force at all: the export fails.
        auto roster = ArmyList::create(QStringLiteral("s"), QStringLiteral("k1-aa-bb"), QStringLiteral("Empty"));
        EXPECT_THROW(textOf(roster, QStringLiteral("short")), std::runtime_error);
    }
}

// A crusade roster leaves undeployed units out unless asked; "wtc" always lists them.
TEST(TextExportLayouts, CrusadeRostersAndUndeployedUnits)
{
    auto roster = patrolRoster();
    // The force's name is what makes this a crusade roster; under its former name the same units
    // were exported without any deployed mark.
    roster->forces().first()->name = QStringLiteral("Crusade Force");
    auto& selections = roster->forces().first()->selections;
    selections[1]->deployed = true;
    selections[2]->deployed = true; // the captain; the second squad stays in reserve
    const QString deployedOnly = textOf(roster, QStringLiteral("simple"));
    // The total follows the units listed: 90 + 95 = 185. The detachment stays in the header though
    // only the squad and the captain are marked.
    EXPECT_TRUE(deployedOnly.startsWith(u"Patrol - Iron Guard - Vanguard Strike (185 Points)\n")) << deployedOnly.toStdString();
    EXPECT_TRUE(deployedOnly.contains(u"\nLine Squad (5 models) (90 pts)\n"));
    TextExportOptions full;
    full.includeUndeployed = true;
    const QString everything = generateTextExportNow(*roster, QStringLiteral("simple"), full, {});
    EXPECT_TRUE(everything.startsWith(u"Patrol - Iron Guard - Vanguard Strike (275 Points)\n"));
    EXPECT_TRUE(everything.contains(u"\n2x Line Squad (5 models) (180 pts)\n"));
    const QString wtc = textOf(roster, QStringLiteral("wtc"));
    // Default options here, yet the reserve squad is both counted and listed.
    EXPECT_TRUE(wtc.contains(u"Army Points: 275\n"));
    EXPECT_EQ(wtc.count(u"Line Squad (90 pts)"), 2);
}

namespace {

// Takes pointers, which are copied into the coroutine's frame; what they point to must live until
// the coroutine has ended.
QCoro::Task<QString> lateLink(QObject* late, bool* finished)
{
    co_await qCoro(late, &QObject::objectNameChanged);
    *finished = true;
    co_return QStringLiteral("https://x.test/s/late");
}

} // namespace

TEST(TextExportLayouts, WtcLinkLineComesFromTheShareAndIsLeftOutOnFailure)
{
    const auto roster = patrolRoster();
    TextExportContext context;
    context.makeWebLink = [](ArmyListPtr) -> QCoro::Task<QString> { co_return QStringLiteral("https://x.test/s/abc"); };
    const QString linked = run(generateTextExport(roster, QStringLiteral("wtc"), {}, context));
    // Pins the link's place: after the last header line and directly before the closing rule.
    EXPECT_TRUE(linked.contains(u"Detachment Rule: Vanguard Strike\nInteractive List Link: https://x.test/s/abc\n+++"));
    TextExportOptions skip;
    skip.skipWebLink = true;
    EXPECT_FALSE(run(generateTextExport(roster, QStringLiteral("wtc"), skip, context)).contains(u"Interactive"));
    // The unreachable co_return makes this lambda a coroutine, so the exception is kept in the
    // task and surfaces when the task is awaited. Without it the call itself would throw, which is
    // a different path.
    context.makeWebLink = [](ArmyListPtr) -> QCoro::Task<QString> {
        throw std::runtime_error("offline");
        co_return QString();
    };
    const QString failed = run(generateTextExport(roster, QStringLiteral("wtc"), {}, context));
    EXPECT_FALSE(failed.contains(u"Interactive"));
    EXPECT_TRUE(failed.contains(u"Detachment Rule: Vanguard Strike\n+++"));

    // A link that comes too late is left out; the share itself goes on.
    QObject late;
    bool finished = false;
    // A free coroutine: the export drops its copy of this function while the link still runs.
    context.makeWebLink = [&late, &finished](ArmyListPtr) { return lateLink(&late, &finished); };
    // The link can't win this race: it waits for a name change that happens only after the export
    // has returned.
    context.webLinkLimit = std::chrono::milliseconds(20);
    const QString timedOut = run(generateTextExport(roster, QStringLiteral("wtc"), {}, context));
    EXPECT_TRUE(timedOut.contains(u"Detachment Rule: Vanguard Strike\n+++"));
    // Emits objectNameChanged, which lets the waiting coroutine go on.
    late.setObjectName(QStringLiteral("answered"));
    // Besides proving that the share completes, this keeps the two locals alive until the
    // coroutine has written through its pointer.
    EXPECT_TRUE(waitUntil([&] { return finished; }));
}

// The real 2,000-point roster in the five styles against their golden texts.
TEST(TextExportGoldens, RealSpaceMarineRosterInFiveStyles)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    const auto roster = realSpaceMarineRoster();
    // Stops the test here on a null roster, which textOf() would dereference.
    ASSERT_TRUE(roster);
    TextExportContext context;
    context.playerName = QStringLiteral("Alpha");
    for (const char* style : {"detailed", "wtc", "simple", "super_simple", "short"}) {
        // Compared as UTF-8 bytes, so a changed bullet or line ending counts as a difference too.
        const QByteArray text = textOf(roster, QString::fromLatin1(style), context).toUtf8();
        EXPECT_EQ(text, golden(QStringLiteral("space_marines_%1.txt").arg(QLatin1String(style)), text)) << style;
    }
}
