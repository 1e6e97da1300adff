/*
 * Checks how two or more versions of a roster are compared: whether changes made here are held by
 * a server's version, and whether one version holds another or only adds to it. The texts come
 * from startRoster() through textOf(), which applies changes to a new roster and writes XML; the
 * ids are fixed, so units in separately built texts can be matched. Some tests hand over these
 * texts, others first turn them into facts with contentFacts(). For several accepted versions,
 * noteChanges() gathers earlier values, which then take the place of the start text.
 */
#include "cloud/internal/content_changes.h"

#include "gamedata/army_list.h"
#include "gamedata/army_list_parser.h"

#include <gtest/gtest.h>

#include <functional>

using namespace varnhold;
using namespace varnhold::sync;

namespace {

// Vanguard: a note and a counter on the roster; a squad with a note and a
// counter; scouts with one option chosen.
ArmyListPtr startRoster()
{
    // The values the tests count from are CP 3, a squad of three with Wounds 2, and five scouts.
    // The changes below look for the ids s-squad, s-scouts and s-cloak, and they reach units
    // through the first force.
    auto roster = ArmyList::create(QStringLiteral("sys"), QStringLiteral("r-1"), QStringLiteral("Vanguard"));
    roster->notes = NamedNotes{{QStringLiteral("Plan"), QStringLiteral("Flank left")}};
    roster->setCounter(QStringLiteral("CP"), 3);
    auto force = Force::create();
    force->id = QStringLiteral("f-1");
    force->name = QStringLiteral("Army Roster");
    auto squad = Selection::create(QStringLiteral("::squad"), QStringLiteral("s-squad"), QStringLiteral("Squad"), 3);
    squad->type = QStringLiteral("unit");
    squad->setNotes(QStringLiteral("Hold the line"));
    squad->setCounter(QStringLiteral("Wounds"), 2);
    auto scouts = Selection::create(QStringLiteral("::scouts"), QStringLiteral("s-scouts"), QStringLiteral("Scouts"), 5);
    scouts->type = QStringLiteral("unit");
    auto option = Selection::create(QStringLiteral("::cloak"), QStringLiteral("s-cloak"), QStringLiteral("Cloaks"), 1);
    option->type = QStringLiteral("upgrade");
    scouts->selections = QList<SelectionPtr>{option};
    force->selections = {squad, scouts};
    roster->addForce(force);
    return roster;
}

// Searches depth first and returns null when no selection has the id. The changes below
// dereference the result unchecked, so in a list of changes one that edits the squad cannot come
// after squadRemoved.
SelectionPtr find(const ArmyList& roster, const QString& id)
{
    std::function<SelectionPtr(const QList<SelectionPtr>&)> walk = [&](const QList<SelectionPtr>& list) -> SelectionPtr {
        for (const SelectionPtr& s : list) {
            if (s->id == id) {
                return s;
            }
            if (auto inner = walk(orEmpty(s->selections))) {
                return inner;
            }
        }
        return nullptr;
    };
    return walk(roster.forces()[0]->selections);
}

void removeFrom(ArmyList& roster, const QString& id)
{
    // Drops matches on this level before going into what is left, so a removed unit takes its
    // options with it. The selections of a unit may be unset, hence the check before descending.
    std::function<void(QList<SelectionPtr>&)> walk = [&](QList<SelectionPtr>& list) {
        list.removeIf([&](const SelectionPtr& s) { return s->id == id; });
        for (const SelectionPtr& s : list) {
            if (s->selections) {
                walk(*s->selections);
            }
        }
    };
    walk(roster.forces()[0]->selections);
}

void addUnit(ArmyList& roster, const QString& id)
{
    auto unit = Selection::create(QStringLiteral("::") + id, id, id, 1);
    unit->type = QStringLiteral("unit");
    roster.forces()[0]->selections.append(unit);
}

using Change = std::function<void(ArmyList&)>;

// Starts from a new roster on each call, so changes given for one text never reach another. They
// run in the given order, and a later one sees what the earlier ones left.
QByteArray textOf(const std::vector<Change>& changes)
{
    ArmyListPtr roster = startRoster();
    for (const Change& c : changes) {
        c(*roster);
    }
    return ArmyListParser::generateXmlUtf8(*roster);
}

// Turns 3 into 5; squadCountSeven sets the same number to 7, a value that is neither the start's
// nor the one made here.
const Change squadCount = [](ArmyList& r) { find(r, QStringLiteral("s-squad"))->number = 5; };
const Change squadRename = [](ArmyList& r) { find(r, QStringLiteral("s-squad"))->rename(QStringLiteral("Sir Valerian")); };
const Change squadNote = [](ArmyList& r) { find(r, QStringLiteral("s-squad"))->setNotes(QStringLiteral("Advance")); };
// Keeps the counter with the value 0, whereas squadCounterGone takes the counter itself away.
const Change squadCounter = [](ArmyList& r) { find(r, QStringLiteral("s-squad"))->setCounter(QStringLiteral("Wounds"), 0); };
const Change squadCounterGone = [](ArmyList& r) { find(r, QStringLiteral("s-squad"))->removeCounter(QStringLiteral("Wounds")); };
const Change rosterName = [](ArmyList& r) { r.name = QStringLiteral("Vanguard Prime"); };
const Change rosterNote = [](ArmyList& r) { r.notes = NamedNotes{{QStringLiteral("Plan"), QStringLiteral("Hold the centre")}}; };
const Change rosterCounter = [](ArmyList& r) { r.setCounter(QStringLiteral("CP"), 1); };
const Change scoutsRemoved = [](ArmyList& r) { removeFrom(r, QStringLiteral("s-scouts")); };
const Change cloakRemoved = [](ArmyList& r) { removeFrom(r, QStringLiteral("s-cloak")); };
const Change mineAdded = [](ArmyList& r) { addUnit(r, QStringLiteral("u-mine")); };
const Change theirsAdded = [](ArmyList& r) { addUnit(r, QStringLiteral("u-theirs")); };
const Change squadRemoved = [](ArmyList& r) { removeFrom(r, QStringLiteral("s-squad")); };
const Change squadCountSeven = [](ArmyList& r) { find(r, QStringLiteral("s-squad"))->number = 7; };

} // namespace

// Each kind of change made here, against a server version made without it
// (from the start), made on it, made on it and changed again, or set back.
TEST(ContentChanges, EachKindOfChangeIsFoundOrMissedOnTheServer)
{
    using V = EditsOnServer;
    struct Row {
        const char* what;
        std::vector<Change> mine;
        std::vector<Change> server; // from the start
        V expected;
        bool insideRemoved = false; // a change made inside a unit the server's version lacks
    };
    // Both columns begin at the start roster, so a server version made on our change repeats it in
    // its own column. The count shows the rule: 3 became 5 here, so a server with 3 lacks the
    // edit, while 5 holds it and so does 7, as a later change. One missing change is enough for
    // Missing, even beside one that is held. CannotTell is left for no change at all, or for a
    // change whose unit is gone there.
    const Row rows[] = {
        {"a count, server from the start", {squadCount}, {theirsAdded}, V::Missing},
        {"a count, server made on it", {squadCount}, {squadCount, theirsAdded}, V::Held},
        {"a count, changed again on it", {squadCount}, {squadCountSeven}, V::Held},
        {"a count set back to its start by another", {squadCount}, {}, V::Missing},
        {"a name", {squadRename}, {theirsAdded}, V::Missing},
        {"a name, held", {squadRename}, {squadRename}, V::Held},
        {"a note", {squadNote}, {}, V::Missing},
        {"a counter", {squadCounter}, {theirsAdded}, V::Missing},
        {"a counter removed, still there", {squadCounterGone}, {}, V::Missing},
        {"a counter removed, gone there too", {squadCounterGone}, {squadCounterGone}, V::Held},
        {"the roster's name", {rosterName}, {squadCountSeven}, V::Missing},
        {"the roster's note", {rosterNote}, {}, V::Missing},
        {"the roster's counter", {rosterCounter}, {rosterCounter, theirsAdded}, V::Held},
        {"a unit removed, still there", {scoutsRemoved}, {theirsAdded}, V::Missing},
        {"a unit removed, gone there too", {scoutsRemoved}, {scoutsRemoved}, V::Held},
        {"an option removed, still there", {cloakRemoved}, {}, V::Missing},
        {"one of two changes missing", {squadCount, squadNote}, {squadCount}, V::Missing},
        {"only a unit added, none there", {mineAdded}, {theirsAdded}, V::Missing},
        {"only a unit added, removed there (set back)", {mineAdded}, {}, V::Missing},
        {"only a unit added, there", {mineAdded}, {mineAdded, theirsAdded}, V::Held},
        {"a unit added, a count held", {mineAdded, squadCount}, {squadCount}, V::Missing},
        {"a count of a unit removed there", {squadCount}, {squadRemoved}, V::CannotTell, true},
        {"nothing changed", {}, {theirsAdded}, V::CannotTell},
    };
    const QByteArray start = textOf({});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const EditsCheck check = editsOnServer(start, textOf(row.mine), textOf(row.server));
        EXPECT_EQ(check.verdict, row.expected) << check.missing.join(u',').toStdString();
        // The list of missing changes has entries exactly when the verdict is Missing, so for
        // CannotTell it has to be empty as well.
        EXPECT_EQ(check.missing.isEmpty(), row.expected != V::Missing);
        EXPECT_EQ(check.insideRemoved, row.insideRemoved);
    }
}

// A change and an option added inside what another version removed say
// nothing: they went with the unit.
TEST(ContentChanges, ChangesInsideWhatTheServerRemovedTellNothing)
{
    const QByteArray start = textOf({});
    const Change optionOnSquad = [](ArmyList& r) {
        auto option = Selection::create(QStringLiteral("::bolter"), QStringLiteral("s-bolter"), QStringLiteral("Bolter"), 1);
        find(r, QStringLiteral("s-squad"))->selections = QList<SelectionPtr>{option};
    };
    const EditsCheck check = editsOnServer(start, textOf({optionOnSquad, squadNote}), textOf({squadRemoved}));
    EXPECT_EQ(check.verdict, EditsOnServer::CannotTell);
    EXPECT_TRUE(check.insideRemoved);
}

// Whether the server's version holds a change as it was made here, or only
// another value since: the second may come from a version made without it.
TEST(ContentChanges, AChangeHeldAsMadeIsToldFromOneChangedAgain)
{
    const QByteArray start = textOf({});
    const struct {
        const char* what;
        std::vector<Change> mine;
        std::vector<Change> server;
        // Counts the changes found with the value made here; changedAgain counts those found with
        // a value that is neither this one nor the start's. In the third row 7 stands against 5
        // and counts as changed again, while the note is equal and counts as exact. A missing
        // change counts in neither.
        int exact;
        int changedAgain;
    } rows[] = {
        {"held as made", {squadCount}, {squadCount, theirsAdded}, 1, 0},
        {"changed again", {squadCount}, {squadCountSeven}, 0, 1},
        {"one of each", {squadCount, squadNote}, {squadCountSeven, squadNote}, 1, 1},
        {"missing", {squadCount}, {}, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const EditsCheck check = editsOnServer(start, textOf(row.mine), textOf(row.server));
        EXPECT_EQ(check.exact, row.exact);
        EXPECT_EQ(check.changedAgain, row.changedAgain);
    }
}

TEST(ContentChanges, AVersionHoldsAllOfAnotherOnlyWithEveryValueAsThere)
{
    const auto facts = [](std::vector<Change> changes) { return *contentFacts(textOf(std::move(changes))); };
    // The order of the arguments matters: the first version has to hold what is in the second. A
    // unit extra in the first is allowed, one extra in the second is not.
    EXPECT_TRUE(holdsAll(facts({mineAdded, squadNote}), facts({squadNote})));
    EXPECT_TRUE(holdsAll(facts({}), facts({})));
    EXPECT_FALSE(holdsAll(facts({squadNote}), facts({mineAdded, squadNote}))) << "a unit it lacks";
    EXPECT_FALSE(holdsAll(facts({squadCountSeven}), facts({squadCount}))) << "another count";
}

// A version that holds all of this one's facts replaces it without undoing
// anything only where what it holds beyond them was not there at the start.
TEST(ContentChanges, AVersionOnlyAddsWhereItsExtraWasNotThereAtTheStart)
{
    const auto facts = [](std::vector<Change> changes) { return *contentFacts(textOf(std::move(changes))); };
    const struct {
        const char* what;
        // Each column is applied to the start roster by itself, so the one called start need not
        // be the plain roster: in the last row it has u-mine, which the other two lack, and
        // nothing extra is left on the server. With scoutsRemoved the server still has the scouts,
        // which were there at the start, so taking its version would undo the removal.
        std::vector<Change> start, mine, server;
        bool onlyAdds;
    } rows[] = {
        {"the same", {}, {}, {}, true},
        {"a unit added elsewhere", {}, {}, {theirsAdded}, true},
        {"a unit added elsewhere and a note set here, held there", {}, {squadNote}, {squadNote, theirsAdded}, true},
        {"a unit removed here that it still holds", {}, {scoutsRemoved}, {}, false},
        {"an option removed here that it still holds", {}, {cloakRemoved}, {}, false},
        {"a note set here that it lacks", {}, {squadNote}, {theirsAdded}, false},
        {"a unit added here that it lacks", {}, {mineAdded}, {}, false},
        {"a unit removed here and there alike", {mineAdded}, {}, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(onlyAddsTo(facts(row.start), facts(row.mine), facts(row.server)), row.onlyAdds);
    }
}

TEST(ContentChanges, TextsThatDoNotReadTellNothing)
{
    const QByteArray start = textOf({});
    const QByteArray mine = textOf({squadCount});
    // A tag that breaks off, plain words and an empty text each take the place of start, mine and
    // server in turn; one unreadable text is enough for CannotTell.
    for (const QByteArray& broken : {QByteArray("<roster"), QByteArray("not xml"), QByteArray()}) {
        EXPECT_EQ(editsOnServer(broken, mine, start).verdict, EditsOnServer::CannotTell);
        EXPECT_EQ(editsOnServer(start, broken, start).verdict, EditsOnServer::CannotTell);
        EXPECT_EQ(editsOnServer(start, mine, broken).verdict, EditsOnServer::CannotTell);
    }
}

// The stored form gives back the same facts, long notes as a digest that still
// tells a change.
TEST(ContentChanges, FactsSurviveTheirStoredForm)
{
    const Change longNote = [](ArmyList& r) { find(r, QStringLiteral("s-squad"))->setNotes(QString(500, QLatin1Char('x'))); };
    const Change longNoteChanged = [](ArmyList& r) {
        // As long as the other note and different only in its last character, so a digest of the
        // length or the beginning alone would not tell them apart.
        find(r, QStringLiteral("s-squad"))->setNotes(QString(499, QLatin1Char('x')) + QLatin1Char('y'));
    };
    const auto start = contentFacts(textOf({longNote}));
    ASSERT_TRUE(start);
    const auto back = factsFromJson(Json::parse(factsToJson(*start).dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *start);
    const auto changed = contentFacts(textOf({longNoteChanged}));
    EarlierValues earlier;
    // Restored facts are compared with facts read afresh from a text, so both must give long notes
    // the same form. The server below still has the old note, and the edit is Missing.
    noteChanges(earlier, *back, *changed);
    EXPECT_EQ(editsOnServer(earlier, *changed, *start).verdict, EditsOnServer::Missing);
    // An array, and an object with a number as value, are refused instead of being read as a
    // roster without facts.
    EXPECT_FALSE(factsFromJson(Json::array()));
    EXPECT_FALSE(factsFromJson(Json{{"a", 1}}));
}

// Changes made over several accepted versions since the roster was created:
// a server version made on an earlier one of them lacks the later change.
TEST(ContentChanges, ChangesAcrossAcceptedVersionsAreFollowed)
{
    const auto facts = [](const std::vector<Change>& changes) { return *contentFacts(textOf(changes)); };
    const Change emptied = [](ArmyList& r) { r.forces()[0]->selections.clear(); };
    const Change squadBack = [](ArmyList& r) { find(r, QStringLiteral("s-squad"))->number = 3; };
    struct Row {
        const char* what;
        // The versions stand in the order they were accepted, the last being the current one. Each
        // is built from the start and not from the one before, so a later version has to repeat
        // earlier changes, as {squadCount, squadNote} does after {squadCount}.
        std::vector<std::vector<Change>> accepted; // each version, from the start
        std::vector<Change> server;
        EditsOnServer expected;
    };
    // In the rows with a count changed and back, the accepted numbers are 3, 5, 3. A server with 5
    // has a value that was replaced later, so the edit is Missing; a server with 3 fits the first
    // version as well as the last, and nothing can be told.
    const Row rows[] = {
        {"a unit added, then its count: the server has the first", {{emptied}, {}, {squadCount}}, {theirsAdded},
         EditsOnServer::Missing},
        {"a unit added, then its count: the server has both", {{emptied}, {}, {squadCount}}, {squadCount},
         EditsOnServer::Held},
        {"a count changed and back: the server has the middle", {{}, {squadCount}, {squadBack}}, {squadCount},
         EditsOnServer::Missing},
        {"a count changed and back: the server has the start", {{}, {squadCount}, {squadBack}}, {},
         EditsOnServer::CannotTell},
        {"a note later, the server has the unit without it", {{}, {squadCount}, {squadCount, squadNote}},
         {squadCount, theirsAdded}, EditsOnServer::Missing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EarlierValues earlier;
        for (size_t i = 1; i < row.accepted.size(); ++i) {
            // All pairs of neighbours go into the same earlier values: with three versions, first
            // to second and then second to third. Comparing only the first with the last would
            // miss a value that came and went in between.
            noteChanges(earlier, facts(row.accepted[i - 1]), facts(row.accepted[i]));
        }
        const EditsCheck check = editsOnServer(earlier, facts(row.accepted.back()), facts(row.server));
        EXPECT_EQ(check.verdict, row.expected) << check.missing.join(u',').toStdString();
    }
    EarlierValues earlier;
    // The gathered values have a stored form too, which must come back equal after being written
    // out and parsed.
    noteChanges(earlier, facts({}), facts({squadCount, squadNote}));
    const auto back = earlierFromJson(Json::parse(earlierToJson(earlier).dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, earlier);
}

// An edit not yet accepted is on the server only where the server holds what
// the edit left, thing by thing.
TEST(ContentChanges, AnEditNotYetAcceptedIsOnTheServerOnlyAsItWasLeft)
{
    const auto facts = [](const std::vector<Change>& changes) { return *contentFacts(textOf(changes)); };
    struct Row {
        const char* what;
        std::vector<Change> mine;
        std::vector<Change> server;
        bool lacking;
    };
    // Stricter than editsOnServer(): where the edit left 5, a server with 7 lacks it here, while
    // there it counts as held. What the server has beyond the edit does not matter, as the rows
    // with theirsAdded show.
    const Row rows[] = {
        {"nothing changed", {}, {theirsAdded}, false},
        {"a count, the same there", {squadCount}, {squadCount, theirsAdded}, false},
        {"a count, another there", {squadCount}, {squadCountSeven}, true},
        {"a count, not there", {squadCount}, {}, true},
        {"a unit removed, removed there too", {scoutsRemoved}, {scoutsRemoved}, false},
        {"a unit removed, still there", {scoutsRemoved}, {}, true},
        {"a unit added, not there", {mineAdded}, {}, true},
        {"a unit added, there", {mineAdded}, {mineAdded}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(!changesNotOn(facts({}), facts(row.mine), facts(row.server)).isEmpty(), row.lacking);
    }
}
