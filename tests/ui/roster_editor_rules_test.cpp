// The roster editor's rules without a view: category rows, unit listing and
// contents lines, the unit menu, leaders and their order, deployment carried
// to joined units, the route argument, and the row models' row-wise updates.

#include "engine/cost_service.h"
#include "support/qt_printers.h"
#include "ui/building/editor_rules.h"
#include "ui/building/unit_rows_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::editor;

namespace {

// The same string goes into entryId and id, so a lookup by either field finds the same category.
// The name is kept separate, which lets a test give a unit a category name that differs from the
// one in the table.
Category category(QString id, QString name, bool primary)
{
    Category c;
    c.entryId = id;
    c.id = id;
    c.name = name;
    c.primary = primary;
    return c;
}

// Every call draws a new unique id, so two units called "Scouts" stay two different units, while
// their entryId is the same "link::scouts". Categories and costs are assigned only when given;
// otherwise the unit keeps whatever Selection::create left there, which is how the tests get units
// without a category.
SelectionPtr unitOf(QString name, QList<Category> categories = {}, QString type = "unit", QString points = {})
{
    auto s = Selection::create("link::" + name.toLower(), generateUniqueId(), name, 1);
    s->type = type;
    if (!categories.isEmpty()) {
        s->categories = categories;
    }
    if (!points.isEmpty()) {
        s->costs = QList<Cost>{Cost{"pts", "51b2-306e-1021-d207", points}};
    }
    return s;
}

// Appends to the parent's children, creating the list on the first call, so children stand in the
// order of the calls. The tests of stable sorting rely on that. The number is the count of the
// item (4 for "4x Intercessor"), and points is passed as text because Cost holds it that way.
SelectionPtr child(Selection& parent, QString name, qint64 number, QString points = "0", QString type = "upgrade")
{
    auto s = Selection::create(parent.entryId + "::" + name, generateUniqueId(), name, number);
    s->type = type;
    s->costs = QList<Cost>{Cost{"pts", "51b2-306e-1021-d207", points}};
    if (!parent.selections) {
        parent.selections = QList<SelectionPtr>();
    }
    parent.selections->append(s);
    return s;
}

// The "Description" characteristic is added only for a non-empty text, so a profile made with a
// name alone, such as "Leader", can be recognised by nothing but its name and type.
Profile profile(QString name, QString typeName = "Abilities", QString description = {})
{
    Profile p;
    p.name = name;
    p.typeName = typeName;
    if (!description.isEmpty()) {
        Characteristic c;
        c.name = "Description";
        c.value = description;
        p.characteristics << c;
    }
    return p;
}

// What makes this unit a leader for the rules is the profile named "Leader", of type "Abilities"
// by default. The category "Character" is separate: it decides the row and keeps the unit out of
// the targets a leader may join.
SelectionPtr leaderOf(QString name, QList<Category> categories = {category("chr", "Character", true)})
{
    auto s = unitOf(name, categories);
    s->profiles = QList<Profile>{profile("Leader")};
    return s;
}

// The order of the names matters, since rows and attach targets are both expected in it. Ids are
// derived from the names, "Order of Battle" becoming "order-of-battle", and the tests below write
// those ids out by hand, so renaming an entry here changes the id they must use.
QList<CategoryEntry> table()
{
    QList<CategoryEntry> t;
    for (const char* name : {"Configuration", "Order of Battle", "Epic Hero", "Character", "Battleline", "Infantry",
                             "Dedicated Transport", "Mounted", "Beast", "Swarm", "Drone", "Monster", "Vehicle",
                             "Fortification", "Allied Units"}) {
        CategoryEntry c;
        c.name = name;
        c.id = QString(name).toLower().replace(' ', '-');
        t << c;
    }
    return t;
}

// Comparing lists of names instead of the objects makes a failed check print readable names, and
// it checks order and duplicates at the same time.
QStringList names(const QList<CategoryEntry>& list)
{
    QStringList out;
    for (const auto& c : list) {
        out << c.name;
    }
    return out;
}

QStringList names(const QList<SelectionPtr>& list)
{
    QStringList out;
    for (const auto& s : list) {
        out << s->name;
    }
    return out;
}

// Puts the units, in the given order, into one force with the fixed id "f1". The force's name is a
// parameter because the rules read it: the row for the order of battle depends on the force being
// a "Crusade Force".
ArmyListPtr rosterWith(QList<SelectionPtr> units, QString forceName = "Army Roster")
{
    auto roster = ArmyList::create("gs", "r1", "Roster");
    auto force = Force::create();
    force->id = "f1";
    force->name = forceName;
    force->selections = units;
    roster->addForce(force);
    return roster;
}

} // namespace

TEST(EditorRules, CategoryRowsOfAForce)
{
    // The pool set stands for the categories that the available entries make primary, and the
    // units for what is already in the force. Either source can bring up a row.
    struct Case {
        const char* what;
        QString forceName;
        QSet<QString> poolPrimary;
        QList<SelectionPtr> units;
        QStringList expected;
    };
    // In the Rhino case the unit has two categories, but only "dedicated-transport" is primary, so
    // no Infantry row appears. The row is titled "Dedicated Transport" from the table although the
    // unit calls its category "T". The pool is an unordered set, so the expected order can come
    // only from the table.
    const QList<Case> cases{
        {"empty force: the two rows that always show", "Army Roster", {}, {}, {"Battleline", "Allied Units"}},
        {"pool entries make rows primary", "Army Roster", {"character", "vehicle", "configuration"}, {},
         {"Configuration", "Character", "Battleline", "Vehicle", "Allied Units"}},
        {"a unit's own primary category shows its row", "Army Roster", {},
         {unitOf("Rhino", {category("infantry", "Infantry", false), category("dedicated-transport", "T", true)})},
         {"Battleline", "Dedicated Transport", "Allied Units"}},
        {"order of battle hidden outside a crusade force", "Army Roster", {"order-of-battle"}, {},
         {"Battleline", "Allied Units"}},
        {"order of battle in a crusade force when made primary", "Crusade Force", {"order-of-battle"}, {},
         {"Order of Battle", "Battleline", "Allied Units"}},
        {"order of battle in a crusade force needs a primary", "Crusade Force", {}, {}, {"Battleline", "Allied Units"}},
        {"a category outside the table gets no row", "Army Roster", {"faction-x"},
         {unitOf("Odd", {category("odd", "Odd", true)})}, {"Battleline", "Allied Units"}},
    };
    for (const Case& c : cases) {
        auto roster = rosterWith(c.units, c.forceName);
        EXPECT_EQ(names(forceCategories(table(), *roster->forces()[0], c.poolPrimary)), c.expected) << c.what;
    }
}

TEST(EditorRules, SetPrimaryModifiersMoveAnEntryBetweenCategories)
{
    // The entry starts with two links, Infantry as the primary one and Mounted as a secondary one.
    // The modifiers then move the primary mark, and every check reads back which links carry it.
    SelectionEntry entry;
    entry.id = "e1";
    entry.name = "Bikers";
    CategoryLink infantry;
    infantry.targetId = "infantry";
    infantry.id = "l1";
    infantry.primary = true;
    infantry.name = "Infantry";
    CategoryLink mounted{"mounted", "l2", false, "Mounted"};
    entry.categoryLinks = QList<CategoryLink>{infantry, mounted};
    Modifier toMounted;
    toMounted.type = "set-primary";
    toMounted.field = "category";
    toMounted.value = "mounted";
    // Copied from the first modifier so that the two differ in nothing but the target, an id that
    // neither the entry's links nor the list of known categories contains.
    Modifier toUnknown = toMounted;
    toUnknown.value = "nowhere";
    CategoryEntry mountedEntry;
    mountedEntry.id = "mounted";
    mountedEntry.name = "Mounted";

    // Gives "target/name" for every primary link, so one comparison shows at once that there is
    // exactly one primary link, where it points and which name it got.
    const auto primaries = [](const SelectionEntry& e) {
        QStringList out;
        for (const auto& l : orEmpty(e.categoryLinks)) {
            if (l.primary) {
                out << l.targetId + "/" + l.name;
            }
        }
        return out;
    };
    // These two replace the evaluation of a modifier's conditions. The rule asks the predicate
    // whether a modifier applies, so both outcomes can be tested without a roster or a game
    // system.
    const auto always = [](const Modifier&, const SelectionEntry&) { return true; };
    const auto never = [](const Modifier&, const SelectionEntry&) { return false; };

    entry.modifiers = QList<Modifier>{toMounted};
    EXPECT_EQ(primaries(effectiveEntry(entry, always, {mountedEntry})), QStringList{"mounted/Mounted"});
    EXPECT_EQ(primaries(effectiveEntry(entry, never, {mountedEntry})), QStringList{"infantry/Infantry"});
    EXPECT_EQ(primaries(entry), QStringList{"infantry/Infantry"}) << "the pool entry stays as it was";
    // A category nobody knows: a new link, the only primary one; the later modifier wins.
    entry.modifiers = QList<Modifier>{toMounted, toUnknown};
    // Both modifiers apply in list order: the first makes Mounted primary, the second takes the
    // mark away again and gives it to "nowhere". The old links are kept without the mark, so the
    // result has three links: infantry, mounted and the new one.
    const SelectionEntry moved = effectiveEntry(entry, always, {mountedEntry});
    EXPECT_EQ(primaries(moved), QStringList{"nowhere/Unknown Category"});
    EXPECT_EQ(orEmpty(moved.categoryLinks).size(), 3);

    // The pool's set is built from the entries after their modifiers, so it holds "nowhere" and
    // not the "infantry" written in the entry itself.
    const QSet<QString> ids = poolPrimaryCategoryIds(
        {entry}, [](const SelectionEntry&) { return false; }, always, {mountedEntry});
    EXPECT_EQ(ids, QSet<QString>{"nowhere"});
    // With the first predicate answering true, the entry is passed over entirely and adds no
    // category, even though its modifiers would apply.
    EXPECT_TRUE(poolPrimaryCategoryIds({entry}, [](const SelectionEntry&) { return true; }, always, {}).isEmpty());
}

TEST(EditorRules, UnitsOfACategoryAreSortedOnACopy)
{
    // The units are deliberately stored out of order, with two equal names, one unit of another
    // category and one without any. The last two must not appear in the listing.
    const Category infantry = category("infantry", "Infantry", true);
    auto roster = rosterWith({unitOf("bikers", {infantry}), unitOf("Scouts", {infantry}),
                              unitOf("Assault", {infantry}), unitOf("Scouts", {infantry}),
                              unitOf("Rhino", {category("vehicle", "Vehicle", true)}), unitOf("Loose", {})});
    const ForcePtr force = roster->forces()[0];
    // This copy is the yardstick for the order afterwards. QList shares its data until one side is
    // changed, so sorting the force's own list in place would leave this one as it was and the
    // comparison would fail.
    const QList<SelectionPtr> stored = force->selections;
    const QList<SelectionPtr> listed = unitsOfCategory(*force, "infantry");
    // Upper case before lower case; equal names keep their roster order.
    EXPECT_EQ(names(listed), QStringList({"Assault", "Scouts", "Scouts", "bikers"}));
    // Comparing the handles tells the two equal "Scouts" apart: the one stored at index 1 must
    // come before the one stored at index 3. Names alone could not show whether the sort is
    // stable.
    EXPECT_EQ(listed[1], stored[1]);
    EXPECT_EQ(listed[2], stored[3]);
    EXPECT_EQ(force->selections, stored) << "listing never reorders the force";
}

TEST(EditorRules, ContentsLines)
{
    // The squad is built with the sergeant (1), the marines (4) and the launcher (1) in that
    // order. Sorting by number must put the launcher before the marines but leave it behind the
    // sergeant, who has the same number and was added earlier.
    const CostService costs;
    auto squad = unitOf("Intercessor Squad", {category("battleline", "Battleline", true)});
    auto sergeant = child(*squad, "Intercessor Sergeant", 1, "0", "model");
    child(*sergeant, "Bolt rifle", 1, "0");
    child(*sergeant, "Power fist", 1, "15");
    auto marines = child(*squad, "Intercessor", 4, "0", "model");
    child(*marines, "Bolt pistol", 4, "0");
    child(*squad, "Astartes grenade launcher", 1, "0");
    auto leader = leaderOf("Lieutenant");
    child(*leader, "Master-crafted bolter", 1, "0");
    auto bare = leaderOf("Captain");
    auto roster = rosterWith({squad, leader, bare});
    // An attachment is the id of the unit, not a pointer to it. The roster shares these objects,
    // so setting it after the roster was built is seen by the calls below.
    leader->attached = squad->id;
    bare->attached = squad->id;

    const QList<SelectionPtr> childOrder = *squad->selections;
    struct Case {
        const char* what;
        SelectionPtr unit;
        QStringList lines;
    };
    // For the squad, the bolt rifle and the bolt pistol cost 0 points and lie below a model, so
    // they are dropped, while the power fist at 15 points stays. The grenade launcher also costs 0
    // but hangs directly on the unit and is therefore shown. A count is written only above one.
    const QList<Case> cases{
        {"by number, stably; 0-point items below a model left out", squad,
         {"\u2022 Intercessor Sergeant", "\u2022 Power fist", "\u2022 Astartes grenade launcher",
          "\u2022 4x Intercessor"}},
        {"an attached leader names its unit", leader,
         {"\u2022 Master-crafted bolter", "\u2022 Attached to: Intercessor Squad"}},
        {"nothing inside: no lines, not even the attachment", bare, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contentsLines(*c.unit, *roster, costs), c.lines) << c.what;
    }
    EXPECT_EQ(*squad->selections, childOrder) << "viewing never reorders the roster";

    // Removing the squad leaves its id in the leader, so the lookup finds no unit and the line
    // falls back to a fixed text. The attachment is the last line, hence last().
    roster->forces()[0]->removeSelection(squad);
    EXPECT_EQ(contentsLines(*leader, *roster, costs).last(), "\u2022 Attached to: Unknown Unit");
}

TEST(EditorRules, TitlesAndMenuItems)
{
    auto plain = unitOf("Scouts");
    auto deployed = unitOf("Rhino");
    deployed->deployed = true;
    auto leader = leaderOf("Captain");
    auto attached = leaderOf("Lieutenant");
    attached->attached = "x";
    // This unit has no "Leader" profile. It can attach only because its ability text speaks of
    // declaring battle formations and of joining, and the mixed capitals show that the case of the
    // letters is ignored.
    auto formation = unitOf("Warboss");
    formation->profiles = QList<Profile>{
        profile("Battle Focus", "Abilities", "While you DECLARE BATTLE FORMATIONS, this model can JOIN a unit.")};
    // The same words in a profile of type "Unit" must not count. The unit is given an attachment
    // as well, so the menu is shown to offer no "detach" to a unit that cannot lead.
    auto notAbility = unitOf("Odd");
    notAbility->profiles = QList<Profile>{
        profile("Notes", "Unit", "When you declare battle formations this model can join a unit.")};
    notAbility->attached = "x";
    auto upgrade = unitOf("Relic", {}, "upgrade");

    struct Case {
        SelectionPtr unit;
        bool crusade;
        QString title;
        QString optional; // the keys between "counters" and "save_default"
    };
    // Outside a crusade the titles have no suffix and the menu has no deployment entry. Inside
    // one, a unit whose deployed flag is unset counts as undeployed. The "Relic" is of type
    // "upgrade" and gets no suffix, though its menu still offers "deploy". An attached leader is
    // offered "detach" in place of "attach".
    const QList<Case> cases{
        {plain, false, "Scouts", ""},
        {plain, true, "Scouts (Undeployed)", "deploy"},
        {deployed, true, "Rhino", "undeploy"},
        {upgrade, true, "Relic", "deploy"},
        {leader, false, "Captain", "attach"},
        {attached, true, "Lieutenant (Undeployed)", "deploy,detach"},
        {formation, false, "Warboss", "attach"},
        {notAbility, false, "Odd", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unitTitle(*c.unit, c.crusade), c.title);
        QStringList keys;
        for (const MenuItem& item : unitMenu(*c.unit, c.crusade)) {
            keys << item.key;
        }
        // The fixed keys come first, the optional ones are put in the middle and the last three
        // close the menu, so the comparison covers the order as well as the content.
        QStringList expected{"edit", "duplicate", "rename", "notes", "counters"};
        if (!c.optional.isEmpty()) {
            expected << c.optional.split(',');
        }
        expected << QStringList{"save_default", "reset_default", "remove"};
        EXPECT_EQ(keys, expected) << qPrintable(c.unit->name) << " crusade " << c.crusade;
    }
    // Without optional keys the five fixed entries take the indexes 0 to 4, which puts
    // "save_default" at 5.
    EXPECT_EQ(unitMenu(*plain, false).at(5).label, "Save as default config");
    EXPECT_EQ(defaultsKey(*unitOf("Captain")), "captain");
}

TEST(EditorRules, LeaderTargetsTheirOrderAndTheirLeaders)
{
    const auto t = table();
    // Each unit here stands for one reason to be offered or left out. Names within a category are
    // given in reverse order of the alphabet, so an unsorted result would be noticed.
    auto intercessors = unitOf("Intercessor Squad", {category("battleline", "Battleline", true)});
    auto assault = unitOf("Assault Intercessors", {category("battleline", "Battleline", true)});
    auto terminators = unitOf("Terminator Squad", {category("infantry", "Infantry", true)});
    auto odd = unitOf("Zealots", {category("odd", "Odd", true)});
    auto noCategory = unitOf("Yeomen");
    // Left out of the targets because its primary category is "Epic Hero"; the secondary
    // "Infantry" does not make it eligible.
    auto hero = unitOf("Calgar", {category("eh", "Epic Hero", true), category("infantry", "Infantry", false)});
    // Has an eligible category but the type "model", which alone keeps it out of the targets.
    auto model = unitOf("Servitor", {category("infantry", "Infantry", true)}, "model");
    auto captain = leaderOf("Captain");
    auto lieutenant = leaderOf("Lieutenant");
    auto formation = unitOf("Apothecary", {category("chr", "Character", true)});
    formation->profiles = QList<Profile>{profile("x", "Abilities", "declare battle formations ... join")};
    auto roster = rosterWith(
        {intercessors, terminators, assault, odd, noCategory, hero, model, captain, lieutenant, formation});

    // Outside the table first (rank -1, by name), then by the table's order, then by name.
    EXPECT_EQ(names(attachTargets(*roster, *captain, false, t)),
              QStringList({"Yeomen", "Zealots", "Assault Intercessors", "Intercessor Squad", "Terminator Squad"}));

    // Crusade: only units deployed as the leader is (unset counts as not deployed).
    intercessors->deployed = true;
    // An explicit false and an unset flag must be treated alike: the terminators are set to false,
    // the other targets are never set, and both kinds match a captain whose own flag is unset.
    terminators->deployed = false;
    EXPECT_EQ(names(attachTargets(*roster, *captain, true, t)),
              QStringList({"Yeomen", "Zealots", "Assault Intercessors", "Terminator Squad"}));
    captain->deployed = true;
    EXPECT_EQ(names(attachTargets(*roster, *captain, true, t)), QStringList({"Intercessor Squad"}));

    // Leaders listed on a card: only units with a "Leader" profile, in roster order.
    captain->attached = intercessors->id;
    lieutenant->attached = intercessors->id;
    // This unit may attach, as canAttach confirms below, yet it is missing from the card's leaders
    // because it has no profile named "Leader". The two rules are not the same and must not be
    // merged.
    formation->attached = intercessors->id;
    EXPECT_EQ(names(attachedLeaders(*roster, intercessors->id)), QStringList({"Captain", "Lieutenant"}));
    EXPECT_TRUE(attachedLeaders(*roster, terminators->id).isEmpty());
    EXPECT_TRUE(canAttach(*formation));
    EXPECT_FALSE(canAttach(*terminators));
}

TEST(EditorRules, DeploymentIsCarriedToJoinedUnits)
{
    auto squad = unitOf("Intercessor Squad");
    auto captain = leaderOf("Captain");
    auto lieutenant = leaderOf("Lieutenant");
    auto other = unitOf("Scouts");
    captain->attached = squad->id;
    lieutenant->attached = squad->id;
    auto roster = rosterWith({squad, captain, lieutenant, other});
    Force& force = *roster->forces()[0];
    // One letter per unit in the order squad, captain, lieutenant, other: "D" deployed, "u"
    // explicitly not deployed, "-" never set. Keeping "u" and "-" apart shows which units a toggle
    // has touched at all.
    const auto state = [&] {
        QString out;
        for (const auto& s : {squad, captain, lieutenant, other}) {
            out += s->deployed ? (*s->deployed ? "D" : "u") : "-";
        }
        return out;
    };
    // The squad's flag is unset, so toggling makes it true and its two leaders receive the same
    // value. The scouts are joined to nobody and stay unset.
    toggleDeployedWithJoined(force, *squad);
    EXPECT_EQ(state(), "DDD-") << "the unit takes every leader with it";
    // Toggling starts from the captain's own value, true, so he and his squad become false. The
    // lieutenant keeps "D", which leaves him differing from the squad he is joined to.
    toggleDeployedWithJoined(force, *captain);
    EXPECT_EQ(state(), "uuD-") << "a leader takes its unit, not the other leader";
    toggleDeployedWithJoined(force, *other);
    EXPECT_EQ(state(), "uuDD");
}

TEST(EditorRules, TheRosterOfTheRouteArgument)
{
    auto routed = ArmyList::create("gs", "r1", "Routed");
    auto current = ArmyList::create("gs", "r2", "Current");
    struct Case {
        const char* what;
        QVariant argument;
        ArmyListPtr controller;
        QString expected;
    };
    // The controller's roster is used only when the argument is empty or its map has no "armyList"
    // key. A key with a wrong value gives an error even though the controller has a roster to
    // offer.
    const QList<Case> cases{
        {"a roster", QVariant::fromValue(routed), current, "Routed"},
        {"a map with the roster", QVariantMap{{"armyList", QVariant::fromValue(routed)}}, current, "Routed"},
        {"a map without it: the controller's", QVariantMap{{"other", 1}}, current, "Current"},
        {"nothing: the controller's", QVariant(), current, "Current"},
        {"a map holding something else", QVariantMap{{"armyList", "r1"}}, current, "Error"},
        {"nothing anywhere", QVariant(), nullptr, "Error"},
        {"text is no roster", QVariant("r1"), nullptr, "Error"},
    };
    for (const Case& c : cases) {
        const ResolvedRoster r = resolveRouteRoster(c.argument, c.controller);
        // Even a failure returns a roster object, so the caller never has to test for null. It is
        // named "Error", has an empty id and comes with a failure text, and the three checks below
        // hold these signs together.
        ASSERT_TRUE(r.roster) << c.what;
        EXPECT_EQ(r.roster->name, c.expected) << c.what;
        EXPECT_EQ(r.roster->id.isEmpty(), c.expected == "Error") << c.what;
        EXPECT_EQ(r.failure.isEmpty(), c.expected != "Error") << c.what;
    }
}

TEST(EditorRules, ViolationLinesLeaveOutTheMissingWarlord)
{
    // The messages differ in the force name in front and in a trailing space, and both are
    // dropped, so the rule does not depend on either.
    EXPECT_EQ(violationLines({"Army Roster > Warlord > Warlord: requires min of 1, but has 0 ", "Too many Captains"}),
              QStringList{"\u2022 Too many Captains"});
    EXPECT_TRUE(violationLines({"Force > Warlord > Warlord: requires min of 1, but has 0"}).isEmpty());
}

TEST(UnitRows, AnEditTouchesOnlyTheRowsItChanged)
{
    UnitRowsModel model;
    // The fields of a row are its id, title, cost text and contents lines. The first fill happens
    // before the spies exist, so their counts cover the later updates only.
    model.setRows({{"a", "Assault", "80 pts", {}}, {"b", "Bikers", "70 pts", {}}, {"c", "Scouts", "65 pts", {}}});
    // A model reset makes an attached view build all its rows again, so the updates below must
    // reach the new state without a single one.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);

    model.setRows({{"a", "Assault", "80 pts", {}}, {"b", "Bikers", "90 pts", {}}, {"c", "Scouts", "65 pts", {}}});
    // Only the cost text of "b" differs, so one dataChanged is expected. Its first argument is the
    // top left index, here row 1.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);

    model.setRows({{"a", "Assault", "80 pts", {}}, {"a2", "Assault", "80 pts", {}}, {"b", "Bikers", "90 pts", {}},
                   {"c", "Scouts", "65 pts", {}}});
    // The new row has the same title and cost as "a" and differs only in its id, so rows must be
    // matched by id. rowsInserted carries parent, first and last; the checked argument is the
    // first row.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);

    // A rename that sorts the row elsewhere moves it; a removal removes one row.
    model.setRows({{"a2", "Assault", "80 pts", {}}, {"b", "Bikers", "90 pts", {}}, {"c", "Scouts", "65 pts", {}},
                   {"a", "Zealots", "80 pts", {}}});
    model.setRows({{"a2", "Assault", "80 pts", {}}, {"c", "Scouts", "65 pts", {}}, {"a", "Zealots", "80 pts", {}}});
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i) {
        keys << model.data(model.index(i), UnitRowsModel::RowKeyRole).toString() + "="
                    + model.data(model.index(i), UnitRowsModel::TitleRole).toString();
    }
    EXPECT_EQ(keys, QStringList({"selection_a2=Assault", "selection_c=Scouts", "selection_a=Zealots"}));
    // Only a lower limit is checked, since moving "a" behind three rows can be done in one move or
    // in several. The final order is fixed by the comparison above.
    EXPECT_GE(moved.count(), 1);

    CategoryBlocksModel blocks;
    blocks.setBlocks({{"battleline", "Battleline", "", {}}, {"character", "Character", "", {}}});
    // The pointer is taken before the update, because a view bound to this inner model would lose
    // its rows if the update replaced it.
    UnitRowsModel* kept = blocks.unitsOf("character");
    QSignalSpy blockChanged(&blocks, &QAbstractItemModel::dataChanged);
    blocks.setBlocks({{"battleline", "Battleline", "", {}},
                      {"character", "Character", "80 pts", {{"x", "Captain", "80 pts", {}}}}});
    EXPECT_EQ(blocks.unitsOf("character"), kept) << "the rows of a category keep their model";
    EXPECT_EQ(kept->count(), 1);
    // Battleline is unchanged and must stay silent. The one signal belongs to Character, whose
    // cost text went from empty to "80 pts"; the new unit itself is reported by the inner model.
    EXPECT_EQ(blockChanged.count(), 1);
}
