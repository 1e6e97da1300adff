// The option tree's rules over small fixture units: group paths and counts,
// the choice of control, the edits of steppers and checkboxes, the profile
// order of the unit card, and the rows built for nested groups and links.

#include "ui/building/option_tree_model.h"
#include "ui/building/option_tree_rules.h"
#include "ui/building/unit_card_rules.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::optiontree;

namespace {

// Builds a selection whose id joins entry id, number and group, so two calls with the same three
// values share an id. An empty name falls back to the last section of the entry id: "unit::opt::b"
// is named "b". An empty group or type leaves what Selection::create set.
SelectionPtr sel(const QString& entryId, qint64 number, const QString& group = {}, const QString& name = {},
                 const QString& type = {})
{
    auto s = Selection::create(entryId, entryId + QStringLiteral("-sel-") + QString::number(number) + group,
                               name.isEmpty() ? lastSection(entryId) : name, number);
    if (!group.isEmpty()) {
        s->entryGroupId = group;
    }
    if (!type.isEmpty()) {
        s->type = type;
    }
    return s;
}

// The child list is optional and has to be created before the first append. Children are held by
// pointer, so a test can keep its own SelectionPtr, change the number and see the change through
// the parent.
void addChildren(Selection& parent, QList<SelectionPtr> children)
{
    if (!parent.selections) {
        parent.selections.emplace();
    }
    parent.selections->append(children);
}

SelectionEntry entry(const QString& id, const QString& name, const QString& type = QStringLiteral("upgrade"))
{
    SelectionEntry e;
    e.id = id;
    e.name = name;
    e.type = type;
    return e;
}

// The default id "c1" is what a modifier's field must name to change this constraint. The checkbox
// cases pass an empty id to cut that tie.
Constraint maxConstraint(qint64 value, const QString& id = QStringLiteral("c1"))
{
    Constraint c;
    c.type = QStringLiteral("max");
    c.value = value;
    c.id = id;
    return c;
}

// Records the engine calls; an add appends a child as the builder would.
struct Recorder {
    // One line per hook call, in call order, so tests can check both what was called and what came
    // last.
    QStringList calls;
    // The hooks capture this, so the recorder must outlive them and stay at the same address.
    EditHooks hooks()
    {
        EditHooks h;
        h.add = [this](Selection& parent, const SelectionEntry& e, const QString& link, const QString& group,
                       bool warlord) {
            // The bool is printed as 1 or 0, which is why the expected lines read "warlord=1" and
            // "warlord=0".
            calls << QStringLiteral("add %1 link=%2 group=%3 warlord=%4").arg(e.id, link, group).arg(warlord);
            // The entry id is the parent's entry id, "::" and the entry's id, such as
            // "unit::plasma". The edit rules find a selection again by this form when no selection
            // is passed to them, so another form would break the later removal.
            auto child = Selection::create(parent.entryId + "::" + e.id, "new-" + e.id, e.name, 1);
            if (!group.isEmpty()) {
                child->entryGroupId = group;
            }
            addChildren(parent, {child});
        };
        // Logs the call and computes nothing, so the numbers a test sees come from the edit rules
        // and the add hook alone.
        h.recalculate = [this](Selection& parent) { calls << "recalculate " + parent.name; };
        return h;
    }
};

// Lists children and grandchildren, with a grandchild written as "child/grandchild=number".
// Anything deeper is left out and must be checked by hand.
QStringList numbers(const Selection& s)
{
    QStringList out;
    for (const SelectionPtr& c : orEmpty(s.selections)) {
        out << c->name + "=" + QString::number(c->number);
        for (const SelectionPtr& g : orEmpty(c->selections)) {
            out << c->name + "/" + g->name + "=" + QString::number(g->number);
        }
    }
    return out;
}

} // namespace

// Paths are compared by whole "::" sections. A member's path and the group's path must end alike,
// with the shorter one a tail of the other: both "X::A::B" and "B" are in "A::B". Counting also
// accepts the group as a run further up, so "A::B::C" is counted by "A::B" without being a member.
// A leading part such as "G1" for "G1::G2" matches neither way.
TEST(OptionTreeGroupPaths, MembershipIsATailAndCountingARun)
{
    struct Case {
        const char* storage;
        const char* group;
        bool member;
        bool counted;
    };
    // Empty sections are dropped before comparing: "A::::B" equals "A::B", and "::" has no
    // sections left and matches nothing.
    const Case cases[] = {
        {"X::A::B", "A::B", true, true},  {"B", "A::B", true, true},     {"A::B::C", "A::B", false, true},
        {"G1::G2", "G1::G2", true, true}, {"G2", "G1::G2", true, true},  {"G1", "G1::G2", false, false},
        {"", "A", false, false},          {"A", "", false, false},       {"::", "A", false, false},
        {"A::::B", "A::B", true, true},   {"C::A::B::D", "A::B", false, true},
    };
    for (const Case& c : cases) {
        // An empty string still gives an optional that holds a value. The case of no path at all
        // is therefore checked apart, with std::nullopt below the loop.
        const std::optional<QString> storage = QString::fromLatin1(c.storage);
        EXPECT_EQ(storageInExactGroup(storage, c.group), c.member) << c.storage << " in " << c.group;
        EXPECT_EQ(qualifierInStoragePath(storage, c.group), c.counted) << c.storage << " counted by " << c.group;
    }
    EXPECT_FALSE(storageInExactGroup(std::nullopt, "A"));
    EXPECT_FALSE(qualifierInStoragePath(std::nullopt, "A"));
}

TEST(OptionTreeGroupPaths, GroupCountsModelsOnlyAndRecursesIntoChildren)
{
    auto unit = sel("unit", 1);
    auto a = sel("unit::m", 3, "g", "Marine", "model");
    auto b = sel("unit::m2", 2, "g", "Marine", "model");
    auto wargear = sel("unit::w", 4, "g", "Bolter", "upgrade");
    // The nested model sits under one that is already counted. Its 3 is added as it stands and not
    // multiplied by the parent's 3, which would give 9.
    addChildren(*a, {sel("unit::m::x", 3, "g", "Nested", "model")});
    // The selection with 7 belongs to another group and must show up in neither total.
    addChildren(*unit, {a, b, wargear, sel("unit::other", 7, "other")});
    EXPECT_EQ(countSelectionsInGroup(*unit, "g", true), 8);   // 3 + 2, and 3 nested
    EXPECT_EQ(countSelectionsInGroup(*unit, "g", false), 12); // every member of g
    EXPECT_EQ(countSelectionsInGroup(*unit, "missing", false), 0);
    EXPECT_EQ(countSelectionsInGroup(*sel("leaf", 1), "g", false), 0);
}

// An entry named Warlord gets a checkbox whatever its numbers. Another entry needs a max of 1 or
// less, with option and parent both at most 1. A "set" modifier that holds, names the constraint's
// id and raises the limit above 1 turns the checkbox back into a stepper. With modifiers present,
// a constraint without an id gives a stepper too.
TEST(OptionTreeControls, CheckboxOrStepper)
{
    Modifier setHolds;
    setHolds.type = "set";
    // Matches the default id of maxConstraint, which links the modifier to the constraint under
    // test. otherField points at "c9" and so leaves the limit alone.
    setHolds.field = "c1";
    setHolds.value = "2";
    Modifier setToOne = setHolds;
    setToOne.value = "1";
    Modifier otherField = setHolds;
    otherField.field = "c9";

    struct Case {
        const char* label;
        QString name;
        QList<Constraint> constraints;
        QList<Modifier> modifiers;
        qint64 optionNumber;
        qint64 parentNumber;
        bool holds;
        bool checkbox;
    };
    const Case cases[] = {
        {"warlord", "Warlord", {}, {}, 3, 3, true, true},
        {"max 1", "Bolter", {maxConstraint(1)}, {}, 1, 1, true, true},
        {"max 0", "Bolter", {maxConstraint(0)}, {}, 0, 1, true, true},
        {"max 2", "Bolter", {maxConstraint(2)}, {}, 1, 1, true, false},
        {"no constraint", "Bolter", {}, {}, 1, 1, true, false},
        {"option of two", "Bolter", {maxConstraint(1)}, {}, 2, 1, true, false},
        {"parent of two", "Bolter", {maxConstraint(1)}, {}, 1, 2, true, false},
        {"set holds", "Bolter", {maxConstraint(1)}, {setHolds}, 1, 1, true, false},
        {"set does not hold", "Bolter", {maxConstraint(1)}, {setHolds}, 1, 1, false, true},
        {"set to one", "Bolter", {maxConstraint(1)}, {setToOne}, 1, 1, true, true},
        {"set on another field", "Bolter", {maxConstraint(1)}, {otherField}, 1, 1, true, true},
        {"constraint without id", "Bolter", {maxConstraint(1, "")}, {otherField}, 1, 1, true, false},
        {"modifiers, no max 1", "Bolter", {maxConstraint(3)}, {otherField}, 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SelectionEntry e = entry("e", c.name);
        e.constraints = c.constraints;
        // Modifiers are assigned just for the cases that have some, so the rest run with the field
        // as a new entry has it.
        if (!c.modifiers.isEmpty()) {
            e.modifiers = c.modifiers;
        }
        auto option = sel("p::e", c.optionNumber);
        auto parent = sel("p", c.parentNumber);
        // The callback answers the same for whichever modifier it is asked about. The holds column
        // thus stands in for evaluating conditions.
        const bool checkbox =
            hasSingleSelectionConstraint(e, option.get(), *parent, [&](const Modifier&) { return c.holds; });
        EXPECT_EQ(checkbox, c.checkbox) << c.label;
    }
}

// Each control has its own limit, checked on both sides: a stepper stays beside the name from a
// width of 232 and drops below it at 231, a checkbox does so at 54 and 53.
TEST(OptionTreeControls, NarrowRowsPutTheControlUnderTheName)
{
    struct Case {
        double width;
        bool checkbox;
        bool below;
    };
    const Case cases[] = {{232, false, false}, {231, false, true}, {120, false, true},
                          {54, true, false},   {53, true, true},   {400, true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(controlBelowName(c.width, c.checkbox), c.below) << c.width << (c.checkbox ? " checkbox" : " stepper");
    }
}

// Plus and minus are called with no selection passed, so the rules must find the entry's children
// themselves. A step is 1, but 50 for Supply Limit. A minus that would reach zero removes the
// selection: 100 becomes 50, and 50 goes away.
TEST(OptionTreeEdits, StepperPlusAndMinus)
{
    struct Case {
        const char* label;
        QString name;
        QList<qint64> existing; // numbers of children made from the entry
        bool plus;
        QStringList after;
        bool adds;
    };
    const Case cases[] = {
        {"minus without a selection", "Bolter", {}, false, {}, false},
        {"plus without a selection", "Bolter", {}, true, {"Bolter=1"}, true},
        {"minus at 1 removes", "Bolter", {1}, false, {}, false},
        {"minus at 2 lowers", "Bolter", {2}, false, {"Bolter=1"}, false},
        {"plus at 1 raises", "Bolter", {1}, true, {"Bolter=2"}, false},
        {"supply plus", "Supply Limit", {50}, true, {"Supply Limit=100"}, false},
        {"supply minus at 100", "Supply Limit", {100}, false, {"Supply Limit=50"}, false},
        {"supply minus at 50", "Supply Limit", {50}, false, {}, false},
        {"minus counts all with the same key, lowers the first", "Bolter", {1, 1}, false, {"Bolter=0", "Bolter=1"}, false},
    };
    for (const Case& c : cases) {
        auto parent = sel("unit", 1, {}, "Unit");
        for (qint64 n : c.existing) {
            // The entry id "unit::e" joins parent and entry as the rules expect, and the running
            // index keeps the selection ids apart. The list is unset on the first round, so its
            // size is read only once it exists.
            addChildren(*parent, {Selection::create("unit::e", "id" + QString::number(parent->selections ? parent->selections->size() : 0), c.name, n)});
        }
        Recorder rec;
        const SelectionEntry e = entry("e", c.name);
        if (c.plus) {
            handleAdd(rec.hooks(), e, *parent, nullptr);
        } else {
            handleRemove(rec.hooks(), e, *parent, nullptr);
        }
        QStringList after;
        for (const SelectionPtr& s : orEmpty(parent->selections)) {
            after << s->name + "=" + QString::number(s->number);
        }
        EXPECT_EQ(after, c.after) << c.label;
        // Raising a selection that exists changes its number in place. The add hook is for an
        // entry with no selection yet.
        EXPECT_EQ(rec.calls.filter("add").size(), c.adds ? 1 : 0) << c.label;
        // The recalculation has to come after the edit, or it would work on old numbers. It is
        // expected even for a minus that finds nothing to remove.
        EXPECT_EQ(rec.calls.last(), "recalculate Unit") << c.label;
    }
}

// The unit holds a model with four children, so that one click on the model's stepper can be
// followed down to its wargear. The children differ in group, name and number to separate those
// that follow the model from those that do not.
TEST(OptionTreeEdits, ModelChildrenFollowTheModelsNumber)
{
    auto parent = sel("unit", 1, {}, "Squad");
    auto model = sel("unit::marine", 3, {}, "Marine", "model");
    auto bolter = sel("unit::marine::bolter", 3, {}, "Bolt rifle");
    auto upgrade = sel("unit::marine::up", 3, "wg", "Sergeant UPGRADE");
    auto plasma = sel("unit::marine::plasma", 1, "wg", "Plasma gun");
    // Same entry id as the grouped Plasma gun but no group, so the minus is checked on both forms.
    auto plasmaTwin = sel("unit::marine::plasma", 1, {}, "Plasma gun");
    addChildren(*model, {bolter, upgrade, plasma, plasmaTwin});
    // Sits one level below what numbers() prints, so its number is read directly at the end of the
    // test.
    addChildren(*upgrade, {sel("unit::marine::up::x", 3, {}, "Inner")});
    addChildren(*parent, {model});
    Recorder rec;
    const SelectionEntry marine = entry("marine", "Marine", "model");

    handleRemove(rec.hooks(), marine, *parent, model);
    // The model and the two children at 3 drop to 2. Both Plasma guns stood at 1 and are gone from
    // the list.
    EXPECT_EQ(numbers(*parent),
              (QStringList{"Marine=2", "Marine/Bolt rifle=2", "Marine/Sergeant UPGRADE=2"}));

    // Plus grows every child but grouped upgrades, and the children's own children.
    model->number = 2;
    // These repeat what the minus should have left, so the plus starts from known numbers even if
    // the check above failed.
    bolter->number = 2;
    upgrade->number = 2;
    // Added after the minus, so it meets the plus alone: Bolt rifle and Ammo both go from 2 to 3.
    addChildren(*bolter, {sel("unit::marine::bolter::ammo", 2, {}, "Ammo")});
    handleAdd(rec.hooks(), marine, *parent, model);
    EXPECT_EQ(model->number, 3);
    EXPECT_EQ(bolter->number, 3);
    EXPECT_EQ(orEmpty(bolter->selections).first()->number, 3);
    // The upgrade keeps its 2 because it is stored in group "wg", while the ungrouped Bolt rifle
    // grows.
    EXPECT_EQ(upgrade->number, 2);
    // Inner ends at 3, the number it was created with, although its parent now stands at 2.
    EXPECT_EQ(orEmpty(upgrade->selections).first()->number, 3);
}

TEST(OptionTreeEdits, CheckboxesAndSingleChoiceGroups)
{
    auto parent = sel("unit", 1, {}, "Captain");
    const SelectionEntry warlord = entry("wl", "Warlord");
    Recorder rec;
    // The empty group in the logged line shows that a plain checkbox stores its selection outside
    // any group.
    handleSingleSelection(rec.hooks(), warlord, *parent, true, "link-wl", nullptr);
    EXPECT_EQ(rec.calls, (QStringList{"add wl link=link-wl group= warlord=1", "recalculate Captain"}));
    // The untick is handed the selection the recorder has just made. The group toggle at the end
    // covers the case where none is passed.
    const SelectionPtr added = orEmpty(parent->selections).first();
    handleSingleSelection(rec.hooks(), warlord, *parent, false, "link-wl", added);
    EXPECT_TRUE(orEmpty(parent->selections).isEmpty());

    // A parent stored in a group loses its grouped children before a tick.
    auto grouped = sel("unit::opt", 1, "g1", "Option");
    // The first child shares the parent's group "g1" and is dropped. The second is in another
    // group and must survive.
    addChildren(*grouped, {sel("unit::opt::a", 1, "g1"), sel("unit::opt::b", 1, "other")});
    handleSingleSelection(rec.hooks(), entry("c", "C"), *grouped, true, {}, nullptr);
    EXPECT_EQ(numbers(*grouped), (QStringList{"b=1", "C=1"}));

    // Ticking an entry of a single-choice group replaces the previous choice.
    auto squad = sel("unit", 1, {}, "Squad");
    // Bolter is stored under "A::W" while the toggle names just "W". It is still replaced, because
    // "W" is a tail of its path; Knife in "K" is not touched.
    addChildren(*squad, {sel("unit::bolter", 1, "A::W", "Bolter"), sel("unit::knife", 1, "K", "Knife")});
    handleGroupToggle(rec.hooks(), entry("plasma", "Plasma"), *squad, true, "W", "lnk", nullptr);
    EXPECT_EQ(numbers(*squad), (QStringList{"Knife=1", "Plasma=1"}));
    // The recorder has served the earlier steps as well, so the line is looked for among the
    // others instead of comparing the whole log.
    EXPECT_TRUE(rec.calls.contains("add plasma link=lnk group=W warlord=0"));
    // Clearing without a selection removes by entry id.
    handleGroupToggle(rec.hooks(), entry("plasma", "Plasma"), *squad, false, "W", "lnk", nullptr);
    EXPECT_EQ(numbers(*squad), QStringList{"Knife=1"});
}

namespace {
// The default characteristic gives the ordering cases some content, since they look at names and
// types alone.
Profile profile(const QString& id, const QString& name, const QString& typeName,
                QList<std::pair<QString, QString>> characteristics = {{"M", "6\""}})
{
    Profile p;
    p.id = id;
    p.name = name;
    p.typeName = typeName;
    for (const auto& [n, v] : characteristics) {
        Characteristic c;
        c.name = n;
        c.value = v;
        p.characteristics << c;
    }
    return p;
}

QStringList names(const QList<Profile>& profiles)
{
    QStringList out;
    for (const Profile& p : profiles) {
        out << p.name;
    }
    return out;
}
} // namespace

// The first half checks the order of profiles, the second how an ordered list becomes heading,
// lines and descriptions. The two are linked by namedFirst: when the leading profile is named like
// the entry, its heading is left blank.
TEST(UnitCardProfiles, OrderHeadingsAndLines)
{
    struct Case {
        const char* label;
        QList<Profile> profiles;
        QString entryName;
        QStringList order;
        bool namedFirst;
    };
    // The match with the entry name ignores case, so "captain" leads for "Captain". A profile
    // whose type is another profile's name is that one's child: both shots have type "Weapon",
    // follow Weapon and are sorted by name. Sorting by code unit puts "Zeal" before "bolt", as
    // capitals come first.
    const Case cases[] = {
        {"prefixes",
         {profile("1", "Damaged: 1-5", "Abilities"), profile("2", "Leader", "Abilities"),
          profile("3", "Oath", "Abilities"), profile("4", "Invulnerable Save", "Abilities")},
         "Unit",
         {"Invulnerable Save", "Oath", "Leader", "Damaged: 1-5"},
         false},
        {"named like the entry leads",
         {profile("1", "Bolt pistol", "Ranged"), profile("2", "captain", "Unit")},
         "Captain",
         {"captain", "Bolt pistol"},
         true},
        {"children follow their parent",
         {profile("1", "Zeal", "Abilities"), profile("2", "Weapon", "Ranged"), profile("3", "B shot", "Weapon"),
          profile("4", "Axe", "Melee"), profile("5", "A shot", "Weapon")},
         "Unit",
         {"Weapon", "A shot", "B shot", "Axe", "Zeal"},
         false},
        {"duplicates once",
         {profile("1", "Oath", "Abilities"), profile("1", "Oath", "Abilities")},
         "Unit",
         {"Oath"},
         false},
        {"code-unit order", {profile("1", "bolt", "R"), profile("2", "Zeal", "R")}, "Unit", {"Zeal", "bolt"}, false},
    };
    for (const Case& c : cases) {
        // Starts as false, so a case that expects false also passes if orderProfiles leaves the
        // flag untouched.
        bool namedFirst = false;
        EXPECT_EQ(names(unitcard::orderProfiles(c.profiles, c.entryName, &namedFirst)), c.order) << c.label;
        EXPECT_EQ(namedFirst, c.namedFirst) << c.label;
    }

    // Each profile brings one special case: plain stats, text alone, a name that already has the
    // arrow, a dash as keywords, and real keywords.
    const QList<Profile> shown{
        profile("1", "Captain", "Unit", {{"M", "6\""}, {"T", "4"}}),
        profile("2", "Oath", "Abilities", {{"Description", "Re-roll **hits** <now>."}}),
        profile("3", "\u27a4 Bolter", "Ranged",
                {{"Range", "24\""}, {"Keywords", "-"}, {"A", "2"}, {"Description", "\u27a4 Bolter"}}),
        profile("4", "Aura", "Other", {{"Description", "Near."}, {"Keywords", "-"}}),
        profile("5", "Sword", "Melee", {{"Keywords", "Precision"}, {"A", "5"}}),
    };
    const QVariantList views = unitcard::profileViews(shown, true);
    // Stops the test on a wrong size, since the checks below index into the list.
    ASSERT_EQ(views.size(), 5);
    const auto view = [&](int i, const char* key) { return views[i].toMap().value(key); };
    EXPECT_EQ(view(0, "heading").toString(), "");
    // This line is rich text, so the inch mark is escaped and the pairs are joined with
    // non-breaking spaces. line1, checked further down, keeps the plain quote.
    EXPECT_EQ(view(0, "line2").toString(), "M: 6&quot;&nbsp;&nbsp; T: 4");
    EXPECT_EQ(view(1, "heading").toString(), "Oath");
    EXPECT_TRUE(view(1, "textOnly").toBool());
    // Angle brackets from the data are escaped while the tags made from ** stay tags. Escaping
    // after the bold step would spoil those tags.
    EXPECT_EQ(view(1, "descriptions").toStringList(), QStringList{"Re-roll <b>hits</b> &lt;now&gt;."});
    EXPECT_EQ(view(2, "heading").toString(), "\u27a4 Bolter");
    // Keywords of "-" count as none and leave no trace in the line.
    EXPECT_EQ(view(2, "line1").toString(), "Range: 24\"");
    // A description that just repeats the profile's own name is dropped.
    EXPECT_TRUE(view(2, "descriptions").toStringList().isEmpty());
    EXPECT_EQ(view(3, "heading").toString(), "\u27a4 Aura");
    // The dash does not count as a stat, so the profile still passes as text only.
    EXPECT_TRUE(view(3, "textOnly").toBool());
    EXPECT_EQ(view(4, "line1").toString(), "Keywords: Precision");
    // The same profiles without the flag: the first one gets its heading back, with the arrow.
    EXPECT_EQ(unitcard::profileViews(shown, false).first().toMap().value("heading").toString(), "\u27a4 Captain");
}

namespace {
// Game data as plain maps: linked entries and groups by target id; ids hidden
// as a "set hidden" modifier that holds would hide them.
class FixtureSource : public OptionTreeSource {
public:
    // A target may be an entry or a group, as ResolvedEntry takes both.
    QHash<QString, ResolvedEntry> links;
    QSet<QString> hiddenIds;
    bool crusadeRoster = false;
    bool startExpanded = true;
    QSet<QString> singleChoiceGroups;

    // Looks the id up on every call, so a test can hide or reveal an entry between two builds
    // without touching the entry.
    bool hidden(const SelectionEntry& e) override { return e.hidden || hiddenIds.contains(e.id); }
    bool hidden(const SelectionEntryGroup& g) override { return g.hidden || hiddenIds.contains(g.id); }
    SelectionEntry processed(const SelectionEntry& e) override { return e; }
    ResolvedEntry resolveLink(const EntryLink& link) override
    {
        // An unknown target yields the placeholder entry. The row test links to "nothing" twice
        // and expects no row for it.
        return links.value(link.targetId, ResolvedEntry{placeholderEntry()});
    }
    SelectionEntry forDisplay(const SelectionEntry& e) override { return e; }
    bool singleChoice(const SelectionEntryGroup& g, const Selection& parent) override
    {
        // A listed group offers a single choice just while the parent numbers one or less.
        return singleChoiceGroups.contains(g.id) && parent.number <= 1;
    }
    // No modifier ever holds here, so in the row tests checkbox or stepper follows from
    // constraints and single-choice groups.
    bool conditionsHold(const Modifier&, const SelectionEntry&, const Selection*) override { return false; }
    QString entryCostText(const SelectionEntry& e) override { return e.id == "pricey" ? "10 pts" : QString(); }
    bool crusade() override { return crusadeRoster; }
    bool groupsStartExpanded() override { return startExpanded; }
    QVariantList profileBlock(const SelectionEntry&, const Selection&) override { return {}; }
    QVariantList rulesOf(const OptList<Rule>&, bool) override { return {}; }
};

// Nested groups and links are set only when given. The entry list is set even if empty, which the
// "Only a group" case relies on.
SelectionEntryGroup group(const QString& id, const QString& name, QList<SelectionEntry> entries,
                          QList<SelectionEntryGroup> groups = {}, QList<EntryLink> links = {})
{
    SelectionEntryGroup g;
    g.id = id;
    g.name = name;
    g.selectionEntries = entries;
    if (!groups.isEmpty()) {
        g.selectionEntryGroups = groups;
    }
    if (!links.isEmpty()) {
        g.entryLinks = links;
    }
    return g;
}

EntryLink linkTo(const QString& id, const QString& target)
{
    EntryLink l;
    l.id = id;
    l.targetId = target;
    return l;
}

// Writes a row as text: two spaces per depth, then the count in square brackets for a group, [x]
// or [ ] for a checkbox, and the count in round brackets for a stepper.
QStringList describe(const QList<OptionRow>& rows)
{
    QStringList out;
    for (const OptionRow& r : rows) {
        QString line = QString(r.depth * 2, ' ') + r.name;
        if (r.kind == OptionRow::Kind::Group) {
            line += " [" + QString::number(r.count) + "]";
        } else {
            line += r.checkbox ? (r.checked ? " [x]" : " [ ]") : " (" + QString::number(r.count) + ")";
        }
        out << line;
    }
    return out;
}
} // namespace

TEST(OptionTreeRows, LevelsGroupsAndLinks)
{
    FixtureSource source;
    SelectionEntry unitEntry = entry("unit", "Squad", "unit");
    SelectionEntry grenade = entry("gl", "Grenade launcher");
    grenade.constraints = QList<Constraint>{maxConstraint(1)};
    SelectionEntry marine = entry("marine", "Marine", "model");
    SelectionEntry hiddenOne = entry("cloak", "Cloak");
    source.hiddenIds.insert("cloak");
    unitEntry.selectionEntries = QList<SelectionEntry>{grenade, hiddenOne};
    SelectionEntry bolter = entry("bolter", "Bolter");
    SelectionEntry plasma = entry("plasma", "Plasma");
    SelectionEntry pricey = entry("pricey", "Relic");
    // Makes the entries directly in Weapons checkboxes. Inner and Shared arms are not listed, so
    // Knife and Axe stay steppers.
    source.singleChoiceGroups.insert("W");
    const SelectionEntryGroup shared = group("SH", "Shared arms", {entry("axe", "Axe")});
    source.links.insert("SH", shared);
    source.links.insert("pricey", pricey);
    // Two links lead to the same shared group, which must appear once. Within the group, linked
    // entries come before nested groups, and linked groups come last.
    const SelectionEntryGroup weapons =
        group("W", "Weapons", {bolter, plasma}, {group("IN", "Inner", {entry("knife", "Knife")})},
              {linkTo("l1", "SH"), linkTo("l2", "SH"), linkTo("l3", "pricey"), linkTo("l4", "nothing")});
    // Enhancements is first here but last in the rows. A group whose entries are all hidden gets
    // no row, nor does the empty inner one, yet the group around the latter still shows with a
    // count of 0.
    unitEntry.selectionEntryGroups = QList<SelectionEntryGroup>{
        group("E", "Enhancements", {entry("relic", "Relic blade")}), weapons,
        group("M", "Models", {marine}), group("EMPTY", "All hidden", {hiddenOne}),
        group("OUTER", "Only a group", {}, {group("VOID", "Nothing", {})})};
    unitEntry.entryLinks = QList<EntryLink>{linkTo("l5", "nothing"), linkTo("l6", "pricey")};

    auto unit = sel("unit", 1, {}, "Squad");
    // Two selections of the same entry add up to one row: 3 and 2 give "Marine (5)" and "Models
    // [5]".
    addChildren(*unit, {sel("unit::marine", 3, "M", "Marine", "model"), sel("unit::marine", 2, "M", "Marine", "model"),
                        sel("unit::bolter", 1, "W", "Bolter")});

    // The set is both read and written: the build adds a key for a group that starts open, made of
    // "group_", the group id, "_" and the selection id.
    QSet<QString> expanded;
    QList<OptionRow> rows = buildOptionRows(source, unitEntry, unit, {&expanded, nullptr});
    EXPECT_EQ(describe(rows), (QStringList{
                                  "Grenade launcher [ ]",
                                  "Weapons [1]",
                                  "  Bolter [x]",
                                  "  Plasma [ ]",
                                  "  Relic [ ]",
                                  "  Inner [0]",
                                  "    Knife (0)",
                                  "  Shared arms [0]",
                                  "    Axe (0)",
                                  "Models [5]",
                                  "  Marine (5)",
                                  "Only a group [0]",
                                  "Relic (0)",
                                  "Enhancements [0]",
                                  "  Relic blade (0)",
                              }))
        << describe(rows).join("\n").toStdString();
    EXPECT_EQ(rows[4].costText, "10 pts");
    EXPECT_EQ(rows[4].entryLinkId, "l3");
    EXPECT_EQ(rows[6].groupPath, "W::IN");
    // The path uses the id of the group that the link leads to, not the link's own "l1".
    EXPECT_EQ(rows[8].groupPath, "W::SH");
    EXPECT_TRUE(expanded.contains("group_E_" + unit->id));

    // Enhancements start closed in a crusade roster; with the preference off every group does.
    source.crusadeRoster = true;
    // The first build left the Enhancements key in its set, so a new set is needed for the start
    // state to decide.
    QSet<QString> fresh;
    rows = buildOptionRows(source, unitEntry, unit, {&fresh, nullptr});
    EXPECT_EQ(describe(rows).filter("Relic blade").size(), 0);
    EXPECT_TRUE(describe(rows).contains("Enhancements [0]"));
    source.startExpanded = false;
    QSet<QString> none;
    rows = buildOptionRows(source, unitEntry, unit, {&none, nullptr});
    EXPECT_EQ(describe(rows), (QStringList{"Grenade launcher [ ]", "Weapons [1]", "Models [5]", "Only a group [0]",
                                           "Relic (0)", "Enhancements [0]"}));
    // Groups that start closed leave no key behind.
    EXPECT_TRUE(none.isEmpty());

    // An option revealed by an edit shows again.
    source.hiddenIds.remove("cloak");
    rows = buildOptionRows(source, unitEntry, unit, {&none, nullptr});
    EXPECT_EQ(describe(rows)[1], "Cloak (0)");
}

TEST(OptionTreeRows, ModelSignalsOnlyTheRowsThatChange)
{
    FixtureSource source;
    // Keeps the group closed at first, so the model begins with four rows: A, B, C and Group.
    source.startExpanded = false;
    SelectionEntry unitEntry = entry("unit", "Squad", "unit");
    unitEntry.selectionEntries = QList<SelectionEntry>{entry("a", "A"), entry("b", "B"), entry("c", "C")};
    unitEntry.selectionEntryGroups = QList<SelectionEntryGroup>{group("G", "Group", {entry("d", "D")})};
    auto unit = sel("unit", 1, {}, "Squad");
    auto b = sel("unit::b", 1, {}, "B");
    addChildren(*unit, {b});
    QSet<QString> expanded;
    OptionTreeModel model;
    model.update(buildOptionRows(source, unitEntry, unit, {&expanded, nullptr}));
    ASSERT_EQ(model.rowCount(), 4);

    // The spies are attached after the first fill, so its signals are not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Changed in place through the shared pointer. The next build gives rows that differ from the
    // model's in B's count alone, 1 against 2.
    b->number = 2;
    model.update(buildOptionRows(source, unitEntry, unit, {&expanded, nullptr}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(model.data(model.index(1), OptionTreeModel::CountRole).toLongLong(), 2);
    // Rows must be kept and updated; a reset would make an attached view rebuild all of them.
    EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0);

    // Opening the group inserts its entry below it and leaves the other rows alone.
    expanded.insert("group_G_" + unit->id);
    // Drops the signal from B's change, so the count below belongs to the opening of the group.
    changed.clear();
    model.update(buildOptionRows(source, unitEntry, unit, {&expanded, nullptr}));
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries parent, first and last. First and last are both 4, which is one new row
    // right after the group at row 3.
    EXPECT_EQ(inserted[0][1].toInt(), 4);
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    EXPECT_EQ(changed.count(), 1); // the group row itself now shows open
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(removed.count() + reset.count(), 0);
}
