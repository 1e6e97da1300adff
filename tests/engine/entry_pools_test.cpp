/*
 * Pins down what a rebuild puts into the entry pools from a game system, a catalogue and
 * libraries, and when the cache in front of it rebuilds. The pool tests fill a Sources value, call
 * build() and compare the text from keys(), so the order of a pool is checked along with its
 * content. The cache tests instead keep one EntryPools and one EntryPoolCache across several
 * refresh calls, so their steps depend on the ones before. The result of refresh tells whether a
 * rebuild took place. SwitchableEngine lets such a test change a hidden answer while the game data
 * stays the same.
 */
#include "engine/entry_pools.h"

#include "fixtures_builders.h"

#include <gtest/gtest.h>

#include <utility>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Owns the records a rebuild reads and lends them out as raw pointers, so a Sources value must
// live until the rebuild returns. A test may leave gameSystem or catalogue unset, and the rebuild
// then gets a null pointer for it. The library list is passed by address even when it is empty, so
// that pointer is never null.
struct Sources {
    std::shared_ptr<GameSystem> gameSystem;
    std::shared_ptr<Catalogue> catalogue;
    QList<std::shared_ptr<Catalogue>> libraries;

    // Starts from empty pools on each call, so nothing carries over between two builds. Tests that
    // need a second rebuild into filled pools call rebuildEntryPools or the cache themselves.
    EntryPools build() const
    {
        EntryPools pools;
        PoolSources sources;
        sources.gameSystem = gameSystem.get();
        sources.catalogue = catalogue.get();
        sources.libraries = &libraries;
        sources.engine = &plainRosterEngine();
        rebuildEntryPools(pools, sources);
        return pools;
    }
};

// Turns a pool into text that shows how each entry got there.
QStringList keys(const QList<SelectionEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries) {
        // An entry reached through a link is written as link id, ">" and entry id, so link "lr" to
        // entry "le" gives "lr>le". Without a link the bare id is used, and an entry with neither
        // gives an empty string.
        out << (e.entryLinkid.isEmpty() ? e.id : e.entryLinkid + QStringLiteral(">") + e.id);
    }
    return out;
}

} // namespace

TEST(EntryPools, NoCatalogueGivesGameSystemEntriesAndLibraryRoots)
{
    // The catalogue stays null here, which leaves the game system and the libraries as the only
    // sources.
    Sources s;
    s.gameSystem = gameSystem();
    SelectionEntry legends = entry(QStringLiteral("sl"), QStringLiteral("Show Legends"));
    SelectionEntry size = entry(QStringLiteral("bs"), QStringLiteral("Battle Size"));
    SelectionEntry other = entry(QStringLiteral("o"), QStringLiteral("Other"));
    // The nested entry shows that children are pooled as well: o1 is expected right after its
    // parent o.
    other.selectionEntries = QList<SelectionEntry>{entry(QStringLiteral("o1"), QStringLiteral("Nested"))};
    s.gameSystem->sharedSelectionEntries = {legends, size, other};
    auto library = catalogue(QStringLiteral("lib"), QStringLiteral("Library"));
    library->sharedSelectionEntries = {entry(QStringLiteral("le"), QStringLiteral("Lib entry"))};
    // The link points at the library's own shared entry. The pool should hold that entry once, as
    // "lr>le", with no bare "le" beside it.
    library->entryLinks = {link(QStringLiteral("lr"), QStringLiteral("le"))};
    s.libraries = {library};

    const EntryPools pools = s.build();
    // Of the three game-system entries only Show Legends and Battle Size are offered here; Other
    // is missing from this list but present in the shared pool below.
    EXPECT_EQ(keys(pools.selectionEntriesFromLinks), (QStringList{QStringLiteral("sl"), QStringLiteral("bs")}));
    // The two offered game-system entries come first, then the library's root link, and only then
    // the remaining game-system entry with its child.
    EXPECT_EQ(keys(pools.sharedSelectionEntries),
              (QStringList{QStringLiteral("sl"), QStringLiteral("bs"), QStringLiteral("lr>le"), QStringLiteral("o"), QStringLiteral("o1")}));
}

TEST(EntryPools, RootLinksByLinkIdAndTarget)
{
    Sources s;
    s.catalogue = catalogue(QStringLiteral("cat"), QStringLiteral("Army"));
    // The single target of links A and B. It should appear once for each of the two link ids and
    // not a third time as a plain shared entry.
    s.catalogue->sharedSelectionEntries = {entry(QStringLiteral("x"), QStringLiteral("Unit X"))};
    // Two links to one target with different ids stay apart; a repeated link id collapses.
    s.catalogue->entryLinks = {link(QStringLiteral("A"), QStringLiteral("x")), link(QStringLiteral("B"), QStringLiteral("x")),
                               link(QStringLiteral("A"), QStringLiteral("x")), link(QStringLiteral("M"), QStringLiteral("missing"))};

    const EntryPools pools = s.build();
    // The missing target leaves the hidden placeholder; the shared entry is not added again.
    EXPECT_EQ(keys(pools.sharedSelectionEntries),
              (QStringList{QStringLiteral("A>x"), QStringLiteral("B>x"), QString()}));
    // Index 2 is the place of link M, whose target id matches no entry.
    EXPECT_EQ(pools.sharedSelectionEntries.at(2).name, QStringLiteral("Default Entry"));
    EXPECT_TRUE(pools.sharedSelectionEntries.at(2).hidden);
    // Both pooled copies keep the target's id, so a lookup by "x" finds A>x and B>x.
    EXPECT_EQ(pools.entriesWithId(QStringLiteral("x")).size(), 2);
}

TEST(EntryPools, ImportedLibrariesAndLibrariesWithoutImport)
{
    Sources s;
    s.catalogue = catalogue(QStringLiteral("cat"), QStringLiteral("Army"));
    auto a = catalogue(QStringLiteral("A"), QStringLiteral("Library A"));
    a->sharedSelectionEntries = {entry(QStringLiteral("ae"), QStringLiteral("A entry"))};
    a->entryLinks = {link(QStringLiteral("al"), QStringLiteral("ae"))};
    auto b = catalogue(QStringLiteral("B"), QStringLiteral("Library B"));
    b->sharedSelectionEntries = {entry(QStringLiteral("be"), QStringLiteral("B entry"))};
    b->entryLinks = {link(QStringLiteral("bl"), QStringLiteral("be"))};
    // B imports A in turn, which gives A a second path: catalogue to A, and catalogue to B to A.
    b->catalogueLinks = {catalogueLink(QStringLiteral("A"), true)};
    auto c = catalogue(QStringLiteral("C"), QStringLiteral("Library C"));
    c->sharedSelectionEntries = {entry(QStringLiteral("ce"), QStringLiteral("C entry"))};
    c->entryLinks = {link(QStringLiteral("cl"), QStringLiteral("ce"))};
    // A and B are linked with importRootEntries set and C without it. That flag is what separates
    // the two lists compared below.
    s.catalogue->catalogueLinks = {catalogueLink(QStringLiteral("A"), true), catalogueLink(QStringLiteral("B"), true),
                                   catalogueLink(QStringLiteral("C"), false)};
    s.libraries = {a, b, c};

    const EntryPools pools = s.build();
    // A is reached twice (directly and through B) and its root link is kept once; C is
    // in the pool but not offered as a root entry.
    EXPECT_EQ(keys(pools.selectionEntriesFromLinks), (QStringList{QStringLiteral("al>ae"), QStringLiteral("bl>be")}));
    // Only the first three keys are compared, so the test leaves open what may follow them. The
    // root link of C does appear here, although it is absent from the list of offered entries.
    EXPECT_EQ(keys(pools.sharedSelectionEntries).mid(0, 3),
              (QStringList{QStringLiteral("al>ae"), QStringLiteral("bl>be"), QStringLiteral("cl>ce")}));
}

TEST(EntryPools, RootTargetResolvedOnceWithLinkContent)
{
    Sources s;
    s.catalogue = catalogue(QStringLiteral("cat"), QStringLiteral("Army"));
    SelectionEntry unit = entry(QStringLiteral("u"), QStringLiteral("Unit"));
    // One cost sits on the target and another on the link, with different values, so the test can
    // tell whether both reach the pooled entry.
    unit.costs = QList<Cost>{pointsCost(QStringLiteral("100"))};
    s.catalogue->sharedSelectionEntries = {unit};
    EntryLink root = link(QStringLiteral("r"), QStringLiteral("u"));
    root.costs = QList<Cost>{pointsCost(QStringLiteral("5"))};
    // The target has no modifiers of its own, so one found on the pooled entry must come from the
    // link.
    root.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"))};
    s.catalogue->entryLinks = {root};

    const EntryPools pools = s.build();
    // An assertion that ends the test on failure, because the pointer fetched next is
    // dereferenced.
    ASSERT_EQ(pools.entriesWithId(QStringLiteral("u")).size(), 1);
    const SelectionEntry* pooled = pools.firstEntryWithId(QStringLiteral("u"));
    EXPECT_EQ(pooled->entryLinkid, QStringLiteral("r"));
    // The costs 100 and 5 stay two separate items, neither summed nor replaced. Applying the
    // link's content twice would give three costs here and two modifiers below.
    EXPECT_EQ(pooled->costs->size(), 2);
    EXPECT_EQ(pooled->modifiers->size(), 1);
}

TEST(EntryPools, SeenNestedEntryHidesItsDescendants)
{
    Sources s;
    s.catalogue = catalogue(QStringLiteral("cat"), QStringLiteral("Army"));
    // Reachable only through the nested entry with the repeated id, so its absence proves that the
    // walk did not go below that entry.
    SelectionEntry onlyBelow = entry(QStringLiteral("deep"), QStringLiteral("Only below"));
    SelectionEntry shadowed = entry(QStringLiteral("dup"), QStringLiteral("Duplicate id"));
    shadowed.selectionEntries = QList<SelectionEntry>{onlyBelow};
    // Has the same id as the nested entry but no children.
    SelectionEntry first = entry(QStringLiteral("dup"), QStringLiteral("First"));
    SelectionEntry parent = entry(QStringLiteral("p"), QStringLiteral("Parent"));
    parent.selectionEntries = QList<SelectionEntry>{shadowed};
    // The order matters: first stands ahead of parent, so the id "dup" is already taken when the
    // nested entry under parent is reached.
    s.catalogue->sharedSelectionEntries = {first, parent};

    const EntryPools pools = s.build();
    EXPECT_EQ(keys(pools.sharedSelectionEntries), (QStringList{QStringLiteral("dup"), QStringLiteral("p")}));
    // Skipping a repeated id drops the whole branch below it, even an entry whose own id is new.
    EXPECT_EQ(pools.firstEntryWithId(QStringLiteral("deep")), nullptr);
}

TEST(EntryPools, BattleSizeLinkedFromTheCatalogueIsNotAddedTwice)
{
    Sources s;
    s.gameSystem = gameSystem();
    // Battle Size is one of the names taken from the game system without any link, as the test
    // without a catalogue shows. Here the catalogue links to it as well, so it has two ways into
    // the pool.
    s.gameSystem->sharedSelectionEntries = {entry(QStringLiteral("bs"), QStringLiteral("Battle Size"))};
    s.catalogue = catalogue(QStringLiteral("cat"), QStringLiteral("Army"));
    s.catalogue->entryLinks = {link(QStringLiteral("lbs"), QStringLiteral("bs"))};

    const EntryPools pools = s.build();
    // The linked form is the one kept; a bare "bs" next to it would mean the entry was added a
    // second time.
    EXPECT_EQ(keys(pools.sharedSelectionEntries), (QStringList{QStringLiteral("lbs>bs")}));
}

TEST(EntryPools, GroupPoolTakesOneLevelOfSubGroupsButAllEntries)
{
    Sources s;
    s.catalogue = catalogue(QStringLiteral("cat"), QStringLiteral("Army"));
    // The groups are built from the innermost outwards, because a list holds copies: third must be
    // complete before it goes into second, and second before it goes into first. A later change to
    // third would not reach the copy.
    SelectionEntryGroup third = group(QStringLiteral("g3"), QStringLiteral("Third"), {entry(QStringLiteral("e3"), QStringLiteral("E3"))});
    SelectionEntryGroup second = group(QStringLiteral("g2"), QStringLiteral("Second"), {entry(QStringLiteral("e2"), QStringLiteral("E2"))});
    second.selectionEntryGroups = QList<SelectionEntryGroup>{third};
    SelectionEntryGroup first = group(QStringLiteral("g1"), QStringLiteral("First"), {entry(QStringLiteral("e1"), QStringLiteral("E1"))});
    first.selectionEntryGroups = QList<SelectionEntryGroup>{second};
    s.catalogue->sharedSelectionEntryGroups = QList<SelectionEntryGroup>{first};

    const EntryPools pools = s.build();
    QStringList groupIds;
    for (const auto& g : pools.sharedSelectionEntryGroups) {
        groupIds << g.id;
    }
    // The chain is g1, g2, g3. The group pool stops one level below the shared group, so g3 is
    // left out.
    EXPECT_EQ(groupIds, (QStringList{QStringLiteral("g1"), QStringLiteral("g2")}));
    // Entries are collected from the full depth: e3 is pooled although its group g3 is not.
    EXPECT_EQ(keys(pools.sharedSelectionEntries), (QStringList{QStringLiteral("e1"), QStringLiteral("e2"), QStringLiteral("e3")}));
}

TEST(EntryPools, ModifierGroupsFlattenedExceptTheNamedGameSystemEntries)
{
    Sources s;
    s.gameSystem = gameSystem();
    ModifierGroup mg;
    // The same group goes onto both entries, so a different outcome can only come from the entry
    // itself.
    mg.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"))};
    SelectionEntry legends = entry(QStringLiteral("sl"), QStringLiteral("Show Legends"));
    legends.modifierGroups = {mg};
    SelectionEntry other = entry(QStringLiteral("o"), QStringLiteral("Other"));
    other.modifierGroups = {mg};
    s.gameSystem->sharedSelectionEntries = {legends, other};

    const EntryPools pools = s.build();
    // Show Legends keeps its group as it was. For Other, the modifier moves out of the group into
    // the entry's own list, which leaves no groups and one modifier.
    EXPECT_EQ(pools.firstEntryWithId(QStringLiteral("sl"))->modifierGroups.size(), 1);
    EXPECT_TRUE(pools.firstEntryWithId(QStringLiteral("o"))->modifierGroups.isEmpty());
    EXPECT_EQ(pools.firstEntryWithId(QStringLiteral("o"))->modifiers->size(), 1);
}

TEST(EntryPools, WorkingListsInSourceOrder)
{
    Sources s;
    s.gameSystem = gameSystem();
    s.catalogue = catalogue(QStringLiteral("cat"), QStringLiteral("Army"));
    auto lib = catalogue(QStringLiteral("lib"), QStringLiteral("Library"));
    // Sets just the name, since that is what the expected list is compared with.
    auto rule = [](const QString& name) {
        Rule r;
        r.name = name;
        return r;
    };
    s.gameSystem->sharedRules = {rule(QStringLiteral("gs"))};
    s.catalogue->sharedRules = QList<Rule>{rule(QStringLiteral("cat-shared"))};
    s.catalogue->rules = QList<Rule>{rule(QStringLiteral("cat-own"))};
    lib->sharedRules = QList<Rule>{rule(QStringLiteral("lib-shared"))};
    lib->rules = QList<Rule>{rule(QStringLiteral("lib-own"))};
    // One library is enough to show that library rules follow the catalogue's, and that within
    // each of the two the shared rules precede the own ones.
    s.libraries = {lib};

    const EntryPools pools = s.build();
    QStringList ruleNames;
    for (const auto& r : pools.sharedRules) {
        ruleNames << r.name;
    }
    EXPECT_EQ(ruleNames, (QStringList{QStringLiteral("gs"), QStringLiteral("cat-shared"), QStringLiteral("cat-own"),
                                      QStringLiteral("lib-shared"), QStringLiteral("lib-own")}));
}

TEST(EntryPools, IntercessorSergeantLosesTheGrenadeLauncherAndRebuildIsStable)
{
    Sources s;
    s.catalogue = catalogue(QStringLiteral("cat"), QStringLiteral("Space Marines"));
    SelectionEntry sergeant = entry(QStringLiteral("sgt"), QStringLiteral("Intercessor Sergeant"));
    // The link names tell the two links apart; the target ids x and y belong to no entry in these
    // sources.
    sergeant.entryLinks = QList<EntryLink>{link(QStringLiteral("agl"), QStringLiteral("x"), QStringLiteral("Astartes Grenade Launcher")),
                                           link(QStringLiteral("bp"), QStringLiteral("y"), QStringLiteral("Bolt Pistol"))};
    SelectionEntry squad = entry(QStringLiteral("sq"), QStringLiteral("Intercessor Squad"));
    // The sergeant sits inside a group of the squad, so the launcher has to be removed from a
    // nested entry, not from a top-level one.
    squad.selectionEntryGroups = QList<SelectionEntryGroup>{group(QStringLiteral("g"), QStringLiteral("Intercessors"), {sergeant})};
    // The pooled profile is expected to carry its description in its name: "Invulnerable Save"
    // with "4+" becomes "Invulnerable Save 4+".
    Profile invuln = profile(QStringLiteral("Invulnerable Save"), QStringLiteral("4+"));
    squad.profiles = QList<Profile>{invuln};
    s.catalogue->sharedSelectionEntries = {squad};

    EntryPools pools = s.build();
    const SelectionEntry* pooled = pools.firstEntryWithId(QStringLiteral("sq"));
    ASSERT_NE(pooled, nullptr);
    // Reads the sergeant through the pooled squad, since the removal must show in the copy nested
    // there.
    const auto& links = *pooled->selectionEntryGroups->first().selectionEntries.first().entryLinks;
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().name, QStringLiteral("Bolt Pistol"));
    EXPECT_EQ(pooled->profiles->first().name, QStringLiteral("Invulnerable Save 4+"));

    // Taken before the second rebuild so that the order of the pool can be compared as well as its
    // content.
    const QStringList before = keys(pools.sharedSelectionEntries);
    // The members are given in order: game system, which is null here, then catalogue, library
    // list and engine.
    PoolSources again{s.gameSystem.get(), s.catalogue.get(), &s.libraries, &plainRosterEngine()};
    rebuildEntryPools(pools, again);
    EXPECT_EQ(keys(pools.sharedSelectionEntries), before);
    // The squad is looked up again because pooled was fetched before the rebuild. A second rebuild
    // must not extend the name to "Invulnerable Save 4+ 4+", as would happen if the first one had
    // altered the source profile.
    EXPECT_EQ(pools.firstEntryWithId(QStringLiteral("sq"))->profiles->first().name, QStringLiteral("Invulnerable Save 4+"));
}

namespace {

// Hides an info link that carries a modifier when told to, as a roster can.
class SwitchableEngine : public IRosterEngine {
public:
    bool hideModifiedLinks = false;
    int linkQuestions = 0;

    bool isEntryHidden(const InfoLink& link) override
    {
        ++linkQuestions;
        // A link without modifiers answers with its own hidden flag. For one with modifiers the
        // switch decides, whatever those modifiers say, so a test can flip the answer without
        // touching the catalogue.
        return link.modifiers.isEmpty() ? link.hidden : hideModifiedLinks;
    }
    bool isEntryHidden(const InfoGroup& group) override { return group.hidden; }
    bool isEntryHidden(const Profile& profile) override { return profile.hidden; }
    // Passed on to the plain engine, so the two engines handle modifiers alike and differ only in
    // the hidden answer for links that carry them.
    QList<Modifier> processModifiers(const OptList<Modifier>& modifiers,
                                     const OptList<ModifierGroup>& modifierGroups) override
    {
        return plainRosterEngine().processModifiers(modifiers, modifierGroups);
    }
};

// Gives an empty list both for an unknown entry id and for an entry without profiles.
QStringList profileNames(const EntryPools& pools, const QString& entryId)
{
    QStringList out;
    if (const SelectionEntry* e = pools.firstEntryWithId(entryId)) {
        for (const Profile& p : orEmpty(e->profiles)) {
            out << p.name;
        }
    }
    return out;
}

// Leaves the modifiers empty, so SwitchableEngine answers for such a link from its hidden flag
// until a test adds one.
InfoLink profileLink(const QString& id, const QString& targetId)
{
    InfoLink l;
    l.id = id;
    l.targetId = targetId;
    l.type = QStringLiteral("profile");
    return l;
}

} // namespace

TEST(EntryPoolCache, KeepsThePoolsUntilASourceChanges)
{
    Sources s;
    s.gameSystem = gameSystem();
    s.catalogue = catalogue(QStringLiteral("cat"), QStringLiteral("Army"));
    s.catalogue->sharedSelectionEntries = {entry(QStringLiteral("x"), QStringLiteral("Unit X"))};
    s.catalogue->entryLinks = {link(QStringLiteral("A"), QStringLiteral("x"))};
    // Pools and cache outlive the single calls, since the cache has to compare each refresh with
    // the one before.
    EntryPools pools;
    EntryPoolCache cache;
    // Captures by reference and reads the pointers from s on each call, so replacing a member of s
    // is enough to present a changed source.
    auto refresh = [&] {
        PoolSources sources{s.gameSystem.get(), s.catalogue.get(), &s.libraries, &plainRosterEngine()};
        return cache.refresh(pools, sources);
    };

    EXPECT_TRUE(refresh());
    EXPECT_FALSE(refresh());
    EXPECT_EQ(keys(pools.sharedSelectionEntries), (QStringList{QStringLiteral("A>x")}));

    // A game-data update hands in a new catalogue.
    auto updated = std::make_shared<Catalogue>(*s.catalogue);
    // Unit Y has no root link, so it is expected under its bare id, after the linked Unit X.
    updated->sharedSelectionEntries.append(entry(QStringLiteral("y"), QStringLiteral("Unit Y")));
    // The old one stays alive, so the new one cannot reuse its address.
    [[maybe_unused]] const auto previous = std::exchange(s.catalogue, updated);
    EXPECT_TRUE(refresh());
    EXPECT_EQ(keys(pools.sharedSelectionEntries), (QStringList{QStringLiteral("A>x"), QStringLiteral("y")}));

    auto library = catalogue(QStringLiteral("lib"), QStringLiteral("Library"));
    library->sharedSelectionEntries = {entry(QStringLiteral("le"), QStringLiteral("Lib entry"))};
    // The address of the library list stays the same and only its content changes, so comparing
    // the list pointer alone would miss this.
    s.libraries = {library};
    EXPECT_TRUE(refresh());
    EXPECT_TRUE(keys(pools.sharedSelectionEntries).contains(QStringLiteral("le")));
    EXPECT_FALSE(refresh());

    // This system has the same id and name as the first one, since gameSystem() sets them to fixed
    // values. The first is still alive at this point, so the two addresses differ.
    auto otherSystem = gameSystem();
    otherSystem->sharedSelectionEntries = {entry(QStringLiteral("bs"), QStringLiteral("Battle Size"))};
    s.gameSystem = otherSystem;
    EXPECT_TRUE(refresh());
    EXPECT_TRUE(keys(pools.selectionEntriesFromLinks).contains(QStringLiteral("bs")));

    // What the owner changes in the pools itself is put right on the next refresh.
    pools.selectionEntriesFromLinks.clear();
    // The sources are the same as at the last refresh, which would otherwise return false and
    // leave the cleared list empty.
    cache.invalidate();
    EXPECT_TRUE(refresh());
    EXPECT_FALSE(pools.selectionEntriesFromLinks.isEmpty());
}

TEST(EntryPoolCache, RebuildsWhenAHiddenAnswerTheRebuildReliedOnChanges)
{
    Sources s;
    s.catalogue = catalogue(QStringLiteral("cat"), QStringLiteral("Army"));
    Profile plain = profile(QStringLiteral("Plain"), QStringLiteral("always"));
    Profile guarded = profile(QStringLiteral("Guarded"), QStringLiteral("sometimes"));
    s.catalogue->sharedProfiles = QList<Profile>{plain, guarded};
    SelectionEntry unit = entry(QStringLiteral("u"), QStringLiteral("Unit"));
    // The link finds its profile by id, and profile() derives that id from the name: "p-Guarded"
    // here.
    InfoLink guardedLink = profileLink(QStringLiteral("gl"), guarded.id);
    // Having a modifier at all is what makes SwitchableEngine answer for this link from its
    // switch.
    guardedLink.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"))};
    unit.infoLinks = QList<InfoLink>{profileLink(QStringLiteral("pl"), plain.id), guardedLink};
    s.catalogue->sharedSelectionEntries = {unit};
    s.catalogue->entryLinks = {link(QStringLiteral("L"), QStringLiteral("u"))};

    SwitchableEngine engine;
    EntryPools pools;
    EntryPoolCache cache;
    // The same sources serve the next four calls, so a rebuild among the later ones can only come
    // from a changed answer of the engine.
    const PoolSources sources{nullptr, s.catalogue.get(), &s.libraries, &engine};
    ASSERT_TRUE(cache.refresh(pools, sources));
    EXPECT_EQ(profileNames(pools, QStringLiteral("u")), (QStringList{QStringLiteral("Plain"), QStringLiteral("Guarded")}));

    // The switch has not moved, so asking again gives the same answer and the pools are kept.
    EXPECT_FALSE(cache.refresh(pools, sources));
    engine.hideModifiedLinks = true;
    EXPECT_TRUE(cache.refresh(pools, sources));
    EXPECT_EQ(profileNames(pools, QStringLiteral("u")), (QStringList{QStringLiteral("Plain")}));
    // The new answer is now the one to compare with; without that, each further refresh would
    // rebuild again.
    EXPECT_FALSE(cache.refresh(pools, sources));

    // Another engine answers for another roster.
    SwitchableEngine other;
    const PoolSources otherSources{nullptr, s.catalogue.get(), &s.libraries, &other};
    // The switch of the second engine starts off, so the Guarded profile, dropped under the first
    // engine, is back.
    EXPECT_TRUE(cache.refresh(pools, otherSources));
    EXPECT_EQ(profileNames(pools, QStringLiteral("u")), (QStringList{QStringLiteral("Plain"), QStringLiteral("Guarded")}));
}
