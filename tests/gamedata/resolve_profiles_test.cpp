// Profiles and rules of an entry, resolved through its links and info groups.

#include "gamedata/catalogue.h"
#include "gamedata/irosterengine.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// Checks which profiles and rules an entry ends up with once its links and info groups are
// followed. The small builders make elements with just the fields that matter, while ids and names
// reduce a result to a list that shows both content and order. A test fills an entry and, where
// needed, the fixture's shared lists, then resolves it through FakeEngine, which decides what is
// hidden and flattens modifiers. The last test uses the plain engine instead, to pin its own
// treatment of hidden flags and group conditions.
Profile profile(const QString& id, const QString& name = QString(), bool hidden = false)
{
    Profile p;
    p.id = id;
    // Tests for null, not empty: an omitted name falls back to the id, while a name passed as ""
    // stays empty.
    p.name = name.isNull() ? id : name;
    p.hidden = hidden;
    return p;
}

Rule rule(const QString& id, const QString& name)
{
    return Rule{id, name, QStringLiteral("text of ") + name, false, {}, {}};
}

// The name is built from the id, so a result that took its name from the link, such as "Link l4",
// can be told from one that took it from the target.
InfoLink link(const QString& type, const QString& id, const QString& targetId, bool hidden = false)
{
    InfoLink l;
    l.type = type;
    l.id = id;
    l.name = QStringLiteral("Link ") + id;
    l.targetId = targetId;
    l.hidden = hidden;
    return l;
}

// An absent list and an empty one both come out empty here, so tests that care about the
// difference check has_value themselves.
QStringList ids(const OptList<Profile>& list)
{
    QStringList out;
    for (const Profile& p : orEmpty(list)) {
        out << p.id;
    }
    return out;
}

QStringList names(const OptList<Rule>& list)
{
    QStringList out;
    for (const Rule& r : orEmpty(list)) {
        out << r.name;
    }
    return out;
}

// Records what the engine was asked; hides what it is told to.
class FakeEngine final : public IRosterEngine {
public:
    // Hides an element whose own flag is false, which shows that the resolver asks the engine and
    // doesn't just read the flag.
    QSet<QString> hiddenIds;
    int processed = 0;
    bool isEntryHidden(const InfoLink& l) override { return hiddenIds.contains(l.id) || l.hidden; }
    bool isEntryHidden(const InfoGroup& g) override { return hiddenIds.contains(g.id) || g.hidden; }
    bool isEntryHidden(const Profile& p) override { return hiddenIds.contains(p.id) || p.hidden; }
    // Counts the call, then appends the modifiers of the groups to a copy of the direct ones. The
    // conditions on a group are not carried over, unlike in the plain engine tested at the end.
    QList<Modifier> processModifiers(const OptList<Modifier>& m, const OptList<ModifierGroup>& groups) override
    {
        ++processed;
        QList<Modifier> out = orEmpty(m);
        for (const ModifierGroup& g : orEmpty(groups)) {
            out += g.modifiers;
        }
        return out;
    }
};

class ResolveProfiles : public ::testing::Test {
protected:
    // The shared lists are read at the time of the call, so a test has to change them before
    // resolving.
    SelectionEntry resolve(const SelectionEntry& e)
    {
        return e.resolveProfiles(m_engine, m_profiles, std::nullopt, m_infoGroups, m_rules);
    }

    FakeEngine m_engine;
    // The second profile has the id "own" but another name, so the name in a result tells whether
    // the shared or the entry's own profile was kept.
    QList<Profile> m_profiles{profile(QStringLiteral("sp1"), QStringLiteral("Shared 1")),
                              profile(QStringLiteral("own"), QStringLiteral("Shared own"))};
    OptList<InfoGroup> m_infoGroups{QList<InfoGroup>{}};
    OptList<Rule> m_rules{QList<Rule>{rule(QStringLiteral("r1"), QStringLiteral("Alpha")),
                                      rule(QStringLiteral("r2"), QStringLiteral("Leader")),
                                      rule(QStringLiteral("r3"), QStringLiteral("Own rule"))}};
};

} // namespace

TEST_F(ResolveProfiles, ProfileLinksAreDedupedByIdOwnFirst)
{
    SelectionEntry e;
    e.profiles = QList<Profile>{profile(QStringLiteral("own"), QStringLiteral("Mine"))};
    // One link for each case: l1 targets an id the entry already has, l2 adds a shared profile, l3
    // repeats it, l4 has no target, l5 is hidden and l6 has another type.
    e.infoLinks = QList<InfoLink>{link(QStringLiteral("profile"), QStringLiteral("l1"), QStringLiteral("own")),
                                  link(QStringLiteral("profile"), QStringLiteral("l2"), QStringLiteral("sp1")),
                                  link(QStringLiteral("profile"), QStringLiteral("l3"), QStringLiteral("sp1")),
                                  link(QStringLiteral("profile"), QStringLiteral("l4"), QStringLiteral("missing")),
                                  link(QStringLiteral("profile"), QStringLiteral("l5"), QStringLiteral("sp1"), true),
                                  link(QStringLiteral("other"), QStringLiteral("l6"), QStringLiteral("sp1"))};
    const SelectionEntry r = resolve(e);
    // "own" comes from the entry, "sp1" from l2, and l4 leaves a placeholder that carries the
    // link's id and name.
    EXPECT_EQ(ids(r.profiles), (QStringList{"own", "sp1", "l4"}));
    EXPECT_EQ(r.profiles->at(0).name, QStringLiteral("Mine"));
    EXPECT_EQ(r.profiles->at(2).name, QStringLiteral("Link l4"));
    EXPECT_TRUE(r.profiles->at(2).characteristics.isEmpty());
    // Pins how often the engine is asked for modifiers: three calls for six links and three
    // resulting profiles.
    EXPECT_EQ(m_engine.processed, 3);
    // The entry itself is left as it was.
    EXPECT_EQ(ids(e.profiles), (QStringList{"own"}));
    EXPECT_FALSE(e.rules.has_value());
}

TEST_F(ResolveProfiles, RuleLinksAppendNamesAndDropLeader)
{
    Modifier append;
    append.type = QStringLiteral("append");
    append.field = QStringLiteral("name");
    append.value = QStringLiteral("2");
    // Copied before the condition is added, so append itself stays unconditional and can be reused
    // below.
    Modifier conditional = append;
    conditional.conditions = QList<Condition>{Condition{}};
    Modifier empty = append;
    empty.value = QString();

    // The link is hidden, yet "Alpha 2" is expected below: for rule links the flag does not drop
    // the rule.
    InfoLink appended = link(QStringLiteral("rule"), QStringLiteral("a"), QStringLiteral("r1"), true);
    appended.modifiers = {append};
    InfoLink guarded = link(QStringLiteral("rule"), QStringLiteral("b"), QStringLiteral("r3"));
    guarded.modifiers = {conditional, append};
    // The first append has no text but is still the one used, so the "2" after it is not reached
    // and the name stays "Alpha".
    InfoLink blank = link(QStringLiteral("rule"), QStringLiteral("c"), QStringLiteral("r1"));
    blank.modifiers = {empty, append};

    SelectionEntry e;
    // The entry's own "Leader" rule is dropped by name, just like the one reached through link d.
    e.rules = QList<Rule>{rule(QStringLiteral("mine"), QStringLiteral("Own rule")), rule(QStringLiteral("x"), QStringLiteral("Leader"))};
    e.infoLinks = QList<InfoLink>{appended, guarded, blank,
                                  link(QStringLiteral("rule"), QStringLiteral("d"), QStringLiteral("r2")),
                                  link(QStringLiteral("rule"), QStringLiteral("e"), QStringLiteral("gone"))};
    const SelectionEntry r = resolve(e);
    // The guarded link's first append has a condition, so its second one counts.
    EXPECT_EQ(names(r.rules), (QStringList{"Own rule", "Alpha 2", "Own rule 2", "Alpha", "Link e"}));
    EXPECT_EQ(r.rules->at(0).id, QStringLiteral("mine"));
    // The link to "gone" has no target, so it yields a rule with the link's name and dots for a
    // description.
    EXPECT_EQ(r.rules->at(4).description, QStringLiteral("..."));
}

TEST_F(ResolveProfiles, InfoGroupsLinkedAndOwn)
{
    InfoGroup nested;
    nested.id = QStringLiteral("n");
    // Hidden on purpose and placed under both the linked and the entry's own group, which treat it
    // differently.
    nested.profiles = {profile(QStringLiteral("np"), QString(), true)};
    InfoGroup shared;
    shared.id = QStringLiteral("ig");
    shared.profiles = {profile(QStringLiteral("g1")), profile(QStringLiteral("g2"), QString(), true)};
    shared.infoGroups = QList<InfoGroup>{nested};
    // A copy of shared with its own id and profile. Its flag stays false, so it is hidden through
    // the engine's id set alone.
    InfoGroup hiddenGroup = shared;
    hiddenGroup.id = QStringLiteral("hidden-group");
    hiddenGroup.profiles = {profile(QStringLiteral("h1"))};
    m_infoGroups = QList<InfoGroup>{shared, hiddenGroup};
    m_engine.hiddenIds = {QStringLiteral("hidden-group")};

    SelectionEntry e;
    e.infoLinks = QList<InfoLink>{link(QStringLiteral("infoGroup"), QStringLiteral("l1"), QStringLiteral("ig")),
                                  link(QStringLiteral("infoGroup"), QStringLiteral("l2"), QStringLiteral("hidden-group")),
                                  link(QStringLiteral("infoGroup"), QStringLiteral("l3"), QStringLiteral("nowhere"))};
    InfoGroup own;
    own.profiles = {profile(QStringLiteral("o1"), QString(), true)};
    own.infoGroups = QList<InfoGroup>{nested};
    e.infoGroups = QList<InfoGroup>{own};
    const SelectionEntry r = resolve(e);
    // The linked group gives g1 but not the hidden g2 or np, and the hidden and missing groups
    // give nothing. The entry's own group keeps o1 and np although both are flagged hidden.
    EXPECT_EQ(ids(r.profiles), (QStringList{"g1", "o1", "np"}));
    // Resolving sets the rule list even when there is nothing to put in it.
    EXPECT_TRUE(r.rules->isEmpty());
}

TEST_F(ResolveProfiles, ChildEntriesAndGroupsResolveRecursively)
{
    SelectionEntry leaf;
    leaf.id = QStringLiteral("leaf");
    leaf.infoLinks = QList<InfoLink>{link(QStringLiteral("profile"), QStringLiteral("l"), QStringLiteral("sp1"))};
    SelectionEntry parent;
    parent.selectionEntries = QList<SelectionEntry>{leaf};
    // The parent has no links of its own, so the profile found on the child proves that resolution
    // went down a level.
    const SelectionEntry r = resolve(parent);
    EXPECT_EQ(ids(r.selectionEntries->at(0).profiles), (QStringList{"sp1"}));
    // An entry without children keeps an absent list and does not gain an empty one.
    EXPECT_FALSE(resolve(leaf).selectionEntries.has_value());

    SelectionEntryGroup inner;
    inner.selectionEntries = {leaf};
    SelectionEntryGroup outer;
    outer.id = QStringLiteral("outer");
    outer.defaultSelectionEntryId = QStringLiteral("leaf");
    outer.selectionEntries = {leaf};
    outer.selectionEntryGroups = QList<SelectionEntryGroup>{inner};
    // Called on the group directly, as the fixture's helper takes entries.
    const SelectionEntryGroup g = outer.resolveProfiles(m_engine, m_profiles, std::nullopt, m_infoGroups, m_rules);
    EXPECT_EQ(g.defaultSelectionEntryId, QStringLiteral("leaf"));
    EXPECT_EQ(ids(g.selectionEntries.at(0).profiles), (QStringList{"sp1"}));
    EXPECT_EQ(ids(g.selectionEntryGroups->at(0).selectionEntries.at(0).profiles), (QStringList{"sp1"}));
}

TEST(ResolveProfilesStandIn, ThePlainEngineHidesByFlagAndFlattensGroups)
{
    Modifier own;
    own.type = QStringLiteral("own");
    Modifier grouped;
    grouped.type = QStringLiteral("grouped");
    grouped.conditions = QList<Condition>{Condition{QStringLiteral("mine"), {}, 0, false, {}, {}}};
    ModifierGroup group;
    group.modifiers = {grouped};
    group.conditions = {Condition{QStringLiteral("group"), {}, 0, false, {}, {}}};

    Profile shared = profile(QStringLiteral("sp"));
    shared.modifiers = {own};
    shared.modifierGroups = {group};
    SelectionEntry e;
    // Link b is hidden and its target is in no list. Were the flag ignored, a placeholder with the
    // id "b" would join the result.
    e.infoLinks = QList<InfoLink>{link(QStringLiteral("profile"), QStringLiteral("a"), QStringLiteral("sp")),
                                  link(QStringLiteral("profile"), QStringLiteral("b"), QStringLiteral("x"), true)};
    const SelectionEntry r = e.resolveProfiles(plainRosterEngine(), {shared}, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(ids(r.profiles), (QStringList{"sp"}));
    const QList<Modifier>& mods = r.profiles->at(0).modifiers;
    ASSERT_EQ(mods.size(), 2);
    EXPECT_EQ(mods[1].type, QStringLiteral("grouped"));
    // The group's condition is added after the modifier's own, so the order is "mine", then
    // "group".
    ASSERT_EQ(mods[1].conditions->size(), 2);
    EXPECT_EQ(mods[1].conditions->at(1).field, QStringLiteral("group"));
    // Flattening leaves the group list in place beside the flattened modifiers.
    EXPECT_EQ(r.profiles->at(0).modifierGroups.size(), 1);
}
