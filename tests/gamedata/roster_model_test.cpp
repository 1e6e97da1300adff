// The roster model: ids, copies, notes and counters, summaries.

#include "gamedata/army_list.h"
#include "gamedata/game_system.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <limits>

using namespace varnhold;

namespace {

// Exercises the roster model in memory: generated ids, counters and notes, edits to selections,
// copies, and the summary with its JSON form. Each test starts from a new list made by roster or
// selections made by child, changes them step by step and checks the state between steps, so the
// order of statements inside a test matters. Many expectations turn on the difference between an
// absent optional and an empty one. Lists, forces and selections are held by shared pointers,
// which is why the copy tests compare both identity and content.
ArmyListPtr roster()
{
    return ArmyList::create(QStringLiteral("g"), QStringLiteral("r"), QStringLiteral("List"));
}

// The entry id doubles as the name, and each call draws a new unique id. The group id is set only
// when one is given, so the default can be told apart from a real group.
SelectionPtr child(const QString& entryId, const QString& groupId = QString())
{
    auto s = Selection::create(entryId, generateUniqueId(), entryId, 1);
    if (!groupId.isNull()) {
        s->entryGroupId = groupId;
    }
    return s;
}

QStringList entryIds(const Selection& s)
{
    QStringList out;
    for (const SelectionPtr& c : orEmpty(s.selections)) {
        out << c->entryId;
    }
    return out;
}

} // namespace

TEST(RosterModel, UniqueIdsHaveTheirShape)
{
    const QRegularExpression shape(QStringLiteral("^[0-9a-z]+-[0-9a-z]{2}-[0-9a-z]{2}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = generateUniqueId();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        // Fourteen characters leave eight for the first part: 8 + 1 + 2 + 1 + 2.
        EXPECT_EQ(id.size(), 14);
        seen.insert(id);
    }
    // Ids are not required to be unique across the run: up to 49 repeats in 200 draws still pass.
    EXPECT_GT(seen.size(), 150);
}

TEST(RosterModel, CountersOfARoster)
{
    auto list = roster();
    // Stepping a counter that doesn't exist creates it and counts from zero, hence -1.
    list->decrementCounter(QStringLiteral("Missing"));
    EXPECT_EQ(list->counters->value(QStringLiteral("Missing")), -1);
    list->setCounter(QStringLiteral("Kills"), 4);
    list->setCounter(QStringLiteral("Kills Copy"), 1);
    list->setCounter(QStringLiteral("Kills Copy 1"), 1);
    // "Kills Copy" and "Kills Copy 1" are taken, so the copy gets the next free number, 2, and the
    // value 4 of its source.
    list->duplicateCounter(QStringLiteral("Kills"));
    // Keys keep the order of insertion; sorted keys would not start with "Missing".
    EXPECT_EQ(list->counters->keys(),
              (QStringList{"Missing", "Kills", "Kills Copy", "Kills Copy 1", "Kills Copy 2"}));
    EXPECT_EQ(list->counters->value(QStringLiteral("Kills Copy 2")), 4);

    // Tags and quotes are stripped from names, which leaves an empty one here. A roster accepts
    // that, while a selection refuses it in the next test.
    list->setCounter(QStringLiteral("<b></b>\"'"), 9);
    EXPECT_EQ(list->counters->value(QString()), 9);
    list->setCounter(QStringLiteral("  Kills  "), 5);
    EXPECT_EQ(list->counters->value(QStringLiteral("Kills")), 5);
    // The padded name was trimmed to "Kills" and overwrote the value in place, so the counter
    // keeps its position.
    EXPECT_EQ(list->counters->keys().indexOf(QStringLiteral("Kills")), 1);

    auto fresh = roster();
    fresh->setCounter(QStringLiteral("Only"), 1);
    // Removing the last counter clears the optional instead of leaving an empty map.
    fresh->removeCounter(QStringLiteral("Only"));
    EXPECT_FALSE(fresh->counters.has_value());
    fresh->duplicateCounter(QStringLiteral("Nothing"));
    EXPECT_FALSE(fresh->counters.has_value());
}

TEST(RosterModel, CountersOfASelectionIgnoreEmptyNames)
{
    auto s = child(QStringLiteral("e"));
    // Both names clean down to nothing, and a selection then creates no counter at all.
    s->setCounter(QStringLiteral("<i></i>"), 3);
    s->incrementCounter(QStringLiteral("[]"));
    EXPECT_FALSE(s->counters.has_value());
    s->incrementCounter(QStringLiteral("Wounds"));
    s->incrementCounter(QStringLiteral("Wounds"));
    EXPECT_EQ(s->counters->value(QStringLiteral("Wounds")), 2);
    s->removeCounter(QStringLiteral("Wounds"));
    EXPECT_FALSE(s->counters.has_value());
}

// Stepping past the largest or smallest value stays there (a wrap would turn a
// huge tally into a huge negative one).
TEST(RosterModel, CounterStepsSaturate)
{
    // The two ends of the 64-bit range, where one more step would overflow a signed integer.
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    constexpr qint64 bottom = std::numeric_limits<qint64>::min();
    auto list = roster();
    auto unit = child(QStringLiteral("u"));
    list->setCounter(QStringLiteral("Up"), top);
    list->setCounter(QStringLiteral("Down"), bottom);
    unit->setCounter(QStringLiteral("Up"), top);
    unit->setCounter(QStringLiteral("Down"), bottom);
    list->incrementCounter(QStringLiteral("Up"));
    list->decrementCounter(QStringLiteral("Down"));
    unit->incrementCounter(QStringLiteral("Up"));
    unit->decrementCounter(QStringLiteral("Down"));
    EXPECT_EQ(list->counters->value(QStringLiteral("Up")), top);
    EXPECT_EQ(list->counters->value(QStringLiteral("Down")), bottom);
    EXPECT_EQ(unit->counters->value(QStringLiteral("Up")), top);
    EXPECT_EQ(unit->counters->value(QStringLiteral("Down")), bottom);
    list->decrementCounter(QStringLiteral("Up"));
    // Saturation leaves no mark: the next step in the other direction counts normally from the
    // limit.
    EXPECT_EQ(list->counters->value(QStringLiteral("Up")), top - 1);
}

TEST(RosterModel, NamedNotes)
{
    auto list = roster();
    // The title loses its tags and outer blanks, but the text of the note keeps its blanks and
    // line break.
    list->setNamedNote(QStringLiteral("  Plan <b>A</b> "), QStringLiteral("  keep\nblanks  "));
    EXPECT_EQ(list->notes->keys(), (QStringList{"Plan A"}));
    EXPECT_EQ(list->notes->value(QStringLiteral("Plan A")), QStringLiteral("  keep\nblanks  "));
    // The first copy is called "Copy" without a number; numbering starts at 1 with the second.
    list->duplicateNamedNote(QStringLiteral("Plan A"));
    list->duplicateNamedNote(QStringLiteral("Plan A"));
    EXPECT_EQ(list->notes->keys(), (QStringList{"Plan A", "Plan A Copy", "Plan A Copy 1"}));
    // Titles are matched by case, so this finds no source and adds nothing.
    list->duplicateNamedNote(QStringLiteral("plan a"));
    EXPECT_EQ(list->notes->size(), 3);
    // Text above 1000 characters is cut, not refused.
    list->setNamedNote(QStringLiteral("Long"), QString(1200, u'x'));
    EXPECT_EQ(list->notes->value(QStringLiteral("Long")).size(), 1000);

    for (const QString& title : list->notes->keys()) {
        list->removeNamedNote(title);
    }
    // As with counters, removing the last note clears the optional.
    EXPECT_FALSE(list->notes.has_value());
}

TEST(RosterModel, SelectionEdits)
{
    auto s = child(QStringLiteral("e"));
    // Notes on a selection are trimmed at both ends, unlike a roster's named notes. The inner line
    // break stays.
    s->setNotes(QStringLiteral("  a\nb  "));
    EXPECT_EQ(s->notes, QStringLiteral("a\nb"));
    s->rename(QString(60, u'n'));
    // Names are cut at 50 characters.
    EXPECT_EQ(s->name.size(), 50);
    EXPECT_FALSE(s->isDeployed());
    s->toggleDeployed();
    EXPECT_TRUE(s->isDeployed());

    // Removing from a selection that has no list must not create one.
    s->removeSelectionFromSelection(QStringLiteral("abc"));
    EXPECT_FALSE(s->selections.has_value());
    // Ids may be paths joined by a double colon, and the last part decides. Removing "abc" takes
    // "x::abc" and "abc" but leaves "abc::x".
    s->selections = QList<SelectionPtr>{child(QStringLiteral("x::abc")), child(QStringLiteral("abc")),
                                        child(QStringLiteral("abc::x")), child(QStringLiteral("g1"), QStringLiteral("p::grp")),
                                        child(QStringLiteral("g2"), QStringLiteral("grp::p")), child(QStringLiteral("g3"))};
    s->removeSelectionFromSelection(QStringLiteral("abc"));
    EXPECT_EQ(entryIds(*s), (QStringList{"abc::x", "g1", "g2", "g3"}));
    // Group ids follow the same rule: "p::grp" is cleared, "grp::p" stays, and so does the child
    // without a group.
    s->clearSelections(QStringLiteral("grp"));
    EXPECT_EQ(entryIds(*s), (QStringList{"abc::x", "g2", "g3"}));

    auto force = Force::create();
    auto a = child(QStringLiteral("same"));
    auto b = child(QStringLiteral("same"));
    // The same pointer appears twice, with another selection of equal entry id between. Removal
    // goes by identity and takes the first occurrence, which leaves b and then a.
    force->selections = {a, b, a};
    force->removeSelection(a);
    EXPECT_EQ(force->selections, (QList<SelectionPtr>{b, a}));
}

TEST(RosterModel, CloneMakesFreshIdsAndUnmarkedProfiles)
{
    auto unit = child(QStringLiteral("u"));
    // Sets the marks a clone must not inherit next to the data it must keep.
    unit->hiddenByModifier = true;
    unit->counters = NamedCounters{{QStringLiteral("K"), 1}};
    Profile p;
    p.isModified = true;
    p.characteristics = {Characteristic{QStringLiteral("T"), QStringLiteral("t"), QStringLiteral("4"), true}};
    unit->profiles = QList<Profile>{p};
    unit->rules = QList<Rule>{Rule{}};
    unit->selections = QList<SelectionPtr>{child(QStringLiteral("a")), child(QStringLiteral("b"))};

    const SelectionPtr copy = unit->clone();
    // Gathers the original ids so that the copy and its children can each be checked against the
    // whole set.
    QSet<QString> ids{unit->id, unit->selections->at(0)->id, unit->selections->at(1)->id};
    EXPECT_FALSE(ids.contains(copy->id));
    ASSERT_EQ(copy->selections->size(), 2);
    for (const SelectionPtr& c : *copy->selections) {
        EXPECT_FALSE(ids.contains(c->id));
        EXPECT_NE(c, unit->selections->at(0));
        // A cloned child has a selection list even when nothing is in it.
        EXPECT_TRUE(c->selections.has_value());
    }
    EXPECT_FALSE(copy->hiddenByModifier.has_value());
    EXPECT_FALSE(copy->profiles->at(0).isModified);
    EXPECT_EQ(copy->rules->size(), 1);
    // Changing the copy's counter must leave the original at 1, so the map can't be shared between
    // them.
    copy->setCounter(QStringLiteral("K"), 9);
    EXPECT_EQ(unit->counters->value(QStringLiteral("K")), 1);
    EXPECT_FALSE(copy->costs.has_value());
}

TEST(RosterModel, ForcesAreASnapshotOfSharedForces)
{
    auto list = roster();
    auto force = Force::create();
    list->addForce(force);
    // Appending to the returned list doesn't reach the roster, but the force pointers in it are
    // the same objects.
    QList<ForcePtr> snapshot = list->forces();
    snapshot.append(Force::create());
    EXPECT_EQ(list->forceCount(), 1);
    EXPECT_EQ(list->forces().at(0), force);

    // The copy refers to the same forces but has its own list. A force added to the copy doesn't
    // appear in the original, while an edit to a shared force would show in both.
    const ArmyListPtr copy = list->copyWith({.name = QStringLiteral("Copy")});
    EXPECT_EQ(copy->name, QStringLiteral("Copy"));
    EXPECT_EQ(copy->forces().at(0), force);
    copy->addForce(Force::create());
    EXPECT_EQ(list->forceCount(), 1);
}

TEST(RosterModel, MetadataSummary)
{
    auto list = roster();
    list->points = 1995;
    // Taken before a force is added, and kept to check the null fields of the JSON at the end.
    ArmyListMetadata none = ArmyListMetadata::fromArmyList(*list);
    EXPECT_FALSE(none.forceName.has_value());
    EXPECT_FALSE(none.detachment.has_value());

    auto force = Force::create();
    force->name = QStringLiteral("Army");
    // A decoy placed first: its name starts in lower case, so its child "Nope" must not be
    // reported as the detachment.
    auto lower = child(QStringLiteral("x"));
    lower->name = QStringLiteral("detachment pick");
    lower->selections = QList<SelectionPtr>{child(QStringLiteral("Nope"))};
    auto choice = child(QStringLiteral("d"));
    choice->name = QStringLiteral("Detachment Choice");
    auto alpha = child(QStringLiteral("a"));
    alpha->name = QStringLiteral("Alpha");
    auto beta = child(QStringLiteral("b"));
    beta->name = QStringLiteral("Beta");
    choice->selections = QList<SelectionPtr>{alpha, beta};
    force->selections = {lower, choice};
    list->addForce(force);

    ArmyListMetadata m = ArmyListMetadata::fromArmyList(*list);
    EXPECT_EQ(m.forceName, QStringLiteral("Army"));
    // The first child of the matching selection is the detachment; "Beta" is ignored.
    EXPECT_EQ(m.detachment, QStringLiteral("Alpha"));

    using namespace std::chrono;
    m.lastModified = sys_days(year(2025) / 3 / 1) + hours(18) + minutes(4) + seconds(5) + milliseconds(120);
    // Comparing the dumped text also fixes the order of the keys.
    EXPECT_EQ(m.toJson().dump(),
              R"({"id":"r","name":"List","catalogue":"","gameSystemName":"","points":1995,"detachment":"Alpha","forceName":"Army","lastModified":"2025-03-01T18:04:05.120Z"})");
    // Whole milliseconds are written with three digits. Seven microseconds more need six, so .120
    // becomes .120007.
    m.lastModified = *m.lastModified + microseconds(7);
    EXPECT_EQ(m.toJson()["lastModified"], "2025-03-01T18:04:05.120007Z");
    // Absent values are written as null, and their keys stay in place.
    EXPECT_EQ(none.toJson().dump(),
              R"({"id":"r","name":"List","catalogue":"","gameSystemName":"","points":1995,"detachment":null,"forceName":null,"lastModified":null})");
    EXPECT_EQ(m.copyWith({.name = QStringLiteral("N")}).name, QStringLiteral("N"));
}

TEST(GameDataModel, CopiesAndJsonForms)
{
    Profile p;
    p.name = QStringLiteral("P");
    p.isModified = true;
    p.characteristics = {Characteristic{QStringLiteral("T"), QStringLiteral("t"), QStringLiteral("4"), true}};
    p.modifiers = {Modifier{}};
    Profile copy = p.deepCopy();
    // A deep copy clears the modified mark on the profile and on its characteristics, but keeps
    // the modifiers.
    EXPECT_FALSE(copy.isModified);
    EXPECT_FALSE(copy.characteristics[0].isModified);
    copy.characteristics[0].value = QStringLiteral("5");
    EXPECT_EQ(p.characteristics[0].value, QStringLiteral("4"));
    EXPECT_EQ(copy.modifiers.size(), 1);

    SelectionEntryGroup g;
    g.categoryLinks = QList<CategoryLink>{CategoryLink{QStringLiteral("t"), QStringLiteral("i"), true, QStringLiteral("n")}};
    // Three cases: a field left out of copyWith keeps its value, an absent list stays absent, and
    // an empty list passed explicitly replaces the old one.
    EXPECT_EQ(g.copyWith({.name = QStringLiteral("x")}).categoryLinks->size(), 1);
    EXPECT_FALSE(SelectionEntryGroup().copyWith().categoryLinks.has_value());
    EXPECT_TRUE(g.copyWith({.categoryLinks = QList<CategoryLink>{}}).categoryLinks->isEmpty());

    EXPECT_EQ(Cost({QStringLiteral("pts"), QStringLiteral("id"), QStringLiteral("80")}).toJson().dump(),
              R"({"name":"pts","typeId":"id","value":"80"})");
    EXPECT_EQ(g.categoryLinks->at(0).toJson().dump(), R"({"targetId":"t","id":"i","primary":true,"name":"n"})");
    EXPECT_EQ(Characteristic({QStringLiteral("M"), QStringLiteral("m"), QStringLiteral("6\""), false}).toJson().dump(),
              R"({"name":"M","typeId":"m","value":"6\"","isModified":false})");
    // The two trailing members are left out of the JSON, which has just id, name and hidden.
    const CategoryEntry category{QStringLiteral("c"), QStringLiteral("C"), true, {}, {}};
    EXPECT_EQ(category.toJson().dump(), R"({"id":"c","name":"C","hidden":true})");
    EXPECT_EQ(CostLimit({QStringLiteral("1"), QStringLiteral("pts"), QStringLiteral("2000")}).toJson().dump(),
              R"({"id":"1","name":"pts","value":"2000"})");

    const ForceEntry a{QStringLiteral("f"), QStringLiteral("F"), {}};
    const ForceEntry b{QStringLiteral("f"), QStringLiteral("F"), {CategoryLink{}}};
    const ForceEntry c{QStringLiteral("f"), QStringLiteral("G"), {}};
    // Category links don't take part in equality, so the hash must ignore them too, or equal
    // entries could land in different places of a hash table.
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
}
