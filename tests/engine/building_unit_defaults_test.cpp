// Saved unit defaults: the stored record, its key per game system and catalogue,
// and its application in place of the catalogue defaults.

#include "building_fixture.h"
#include "engine/internal/app_status.h"
#include "engine/internal/entry_catalogue.h"
#include "engine/internal/roster_session.h"
#include "engine/internal/roster_library.h"
#include "engine/internal/unit_default_configs.h"
#include "engine_fakes.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

// One settings value holds the records of all units, as an object from "system::catalogue::entry"
// keys such as "sys::Special::u-hero" to the record of each.
const QString kKey = QStringLiteral("unit_default_configs");

// Members are declared in the order they depend on each other: the catalogue and session are built
// from the status and library above them, and the configs come last. They are therefore destroyed
// first, while the store, session and builder they were made with still exist.
class UnitDefaultsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = BuildingContext::fixture(QStringLiteral("building_special.cat"));
        context->roster->gameSystemName = QStringLiteral("sys");
        context->roster->catalogue = QStringLiteral("Special");
        // The session shares this roster object, so a test that later changes
        // context->roster->catalogue also changes the keys the configs build.
        session.setCurrentArmyList(context->roster);
        makeConfigs();
    }

    // The defaults keyed by the session's roster and built with the fixture's builder.
    void makeConfigs()
    {
        // A new object carries over nothing that an earlier one had cached, so records written
        // straight into the store are read afresh.
        configs = std::make_unique<UnitDefaultConfigs>(&store, session, *context->builder, context->pools);
    }

    // What adding a unit does: the saved default when there is one, else the catalogue's.
    SelectionPtr addUnit(const QString& name)
    {
        const SelectionEntry resolved = context->builder->resolveUnitEntry(*context->rootEntry(name));
        SelectionPtr unit = context->builder->makeUnitSelection(resolved);
        // The call fills the unit in place and returns false when there is no usable record. Only
        // then are the catalogue defaults added, as otherwise the unit would hold both sets.
        if (!run(configs->applyUnitDefaultConfig(resolved, unit, context->builder.get(), &context->pools))) {
            context->builder->addNormalDefaults(*unit, resolved);
        }
        return unit;
    }

    FakeSettingsStore store;
    std::unique_ptr<BuildingContext> context;
    AppStatus status;
    RosterLibrary library;
    EntryCatalogue catalogue{nullptr, nullptr, nullptr, nullptr, status, library};
    RosterSession session{catalogue, library, nullptr, nullptr};
    std::unique_ptr<UnitDefaultConfigs> configs;
};

TEST_F(UnitDefaultsStore, LoadsAndLookupsStillRunningWhenTheDefaultsAreDestroyedTouchNothingOfThem)
{
    store.values[kKey] = Json::object({{"sys::Special::hero", Json::object({{"number", 2}})}});
    // The delay keeps both reads pending, so that the reset below happens while the two coroutines
    // are suspended.
    store.readDelayMs = 5;
    QCoro::Task<> load = configs->loadAllUnitDefaults();
    QCoro::Task<std::optional<Json>> lookup = configs->getUnitDefaultConfig(QStringLiteral("hero"));
    configs.reset(); // the owner goes away while both wait for the store
    EXPECT_TRUE(waitUntil([&] { return store.readsAnswered >= 2; }));
    // The store does hold a record under the key of this lookup, "sys::Special::hero". The empty
    // result comes from the owner being gone, not from a missing record.
    EXPECT_EQ(run(std::move(lookup)), std::nullopt);
    run(std::move(load));
}

TEST_F(UnitDefaultsStore, RecordHoldsTheTreeNumberAndNotes)
{
    SelectionPtr hero = addUnit(QStringLiteral("Hero"));
    hero->number = 2;
    hero->notes = QStringLiteral("front line");
    const Json record = UnitDefaultConfigs::serializeSelectionConfig(*hero);
    // Comparing the dumped text also pins the order of the fields. A child outside any group still
    // writes an empty entryGroupId, and each entryId is the whole path from the link down, joined
    // by "::".
    EXPECT_EQ(record.dump(),
              R"({"childSelections":[)"
              R"({"entryId":"l-hero::u-hero::w-four","number":1,"entryGroupId":""},)"
              R"({"entryId":"l-hero::u-hero::w-two","number":2,"entryGroupId":""},)"
              R"({"entryId":"l-hero::u-hero::w-pistol","number":1,"entryGroupId":""},)"
              R"({"entryId":"l-hero::u-hero::w-frag","number":2,"entryGroupId":""}],)"
              R"("number":2,"notes":"front line"})");
}

TEST_F(UnitDefaultsStore, AnEmptyRecordIsStoredButNotApplied)
{
    // The last argument leaves out the catalogue defaults, so the unit has no children to record.
    SelectionPtr bare = context->builder->addSelectionFromEntry(
        *context->force(), *context->rootEntry(QStringLiteral("Hero")), true);
    run(configs->saveUnitDefaultConfig(bare));
    EXPECT_TRUE(store.values.at(kKey).contains("sys::Special::u-hero"));
    // The key is in the store, yet the answer is no: what counts is whether the record has
    // content, not whether it exists. addUnit below therefore takes its catalogue branch.
    EXPECT_FALSE(run(configs->hasUnitDefaultConfig(QStringLiteral("u-hero"))));
    EXPECT_EQ(describe(*addUnit(QStringLiteral("Hero"))),
              QStringLiteral("Hero{Grenade, Knife x2, Free Pistol, Frag Charges x2}"));
}

TEST_F(UnitDefaultsStore, SavedNumberAndNotesWithoutChildrenGiveABareUnit)
{
    SelectionPtr bare = context->builder->addSelectionFromEntry(
        *context->force(), *context->rootEntry(QStringLiteral("Hero")), true);
    // A number other than 1 and a note are enough to make the record count. It is then applied as
    // it stands, so the missing children mean no children, not the catalogue's.
    bare->number = 3;
    bare->notes = QStringLiteral("kept");
    run(configs->saveUnitDefaultConfig(bare));
    SelectionPtr hero = addUnit(QStringLiteral("Hero"));
    EXPECT_EQ(describe(*hero), QStringLiteral("Hero x3"));
    EXPECT_EQ(hero->notes, QStringLiteral("kept"));
}

TEST_F(UnitDefaultsStore, SavedChildrenReplaceTheCatalogueDefaults)
{
    // Children without nested records get their own catalogue defaults; once one
    // saved child has nested children, no saved child gets any.
    store.values[kKey] = Json::parse(R"({"sys::Special::u-term":{"childSelections":[
        {"entryId":"l-term::u-term::m-term","number":2,"entryGroupId":""}]}})");
    // The saved Terminator has number 2 and no nested record, so it keeps the 2 and its own gear
    // is filled in from the catalogue.
    EXPECT_EQ(describe(*addUnit(QStringLiteral("Terminators"))),
              QStringLiteral("Terminators{Terminator x2{Twin Lightning Claws x2, Storm Shield x2 [g-term-gear], Power Fist x2}}"));

    makeConfigs();
    // Here the nested shield is the whole of the Terminator's gear, so no claws or fist are added.
    // The second child names an entry the catalogue does not have and is dropped without failing
    // the rest.
    store.values[kKey] = Json::parse(R"({"sys::Special::u-term":{"childSelections":[
        {"entryId":"l-term::u-term::m-term","number":1,"entryGroupId":"","childSelections":[
            {"entryId":"l-term::u-term::m-term::w-shield","number":1,"entryGroupId":"g-term-gear"}]},
        {"entryId":"l-term::u-term::gone","number":1,"entryGroupId":""}]}})");
    EXPECT_EQ(describe(*addUnit(QStringLiteral("Terminators"))),
              QStringLiteral("Terminators{Terminator{Storm Shield [g-term-gear]}}"));
}

TEST_F(UnitDefaultsStore, KeysSeparateCataloguesAndFallBackWithoutContext)
{
    SelectionPtr hero = addUnit(QStringLiteral("Hero"));
    run(configs->saveUnitDefaultConfig(hero));
    // The lookup key becomes "sys::Other::u-hero", while the record was saved under
    // "sys::Special::u-hero".
    context->roster->catalogue = QStringLiteral("Other");
    EXPECT_FALSE(run(configs->hasUnitDefaultConfig(QStringLiteral("u-hero"))));
    context->roster->catalogue.clear();
    // The game system name is still "sys" here, but one empty part turns both into "unknown".
    EXPECT_EQ(configs->buildStorageKey(QStringLiteral("u-hero")), QStringLiteral("unknown::unknown::u-hero"));
}

TEST_F(UnitDefaultsStore, TextValueIsReadAsAnObjectAndWrittenBackAsOne)
{
    // This is a JSON string whose text is itself an object, not an object.
    store.values[kKey] = Json(std::string(R"({"sys::Special::u-lord":{"number":4}})"));
    EXPECT_TRUE(run(configs->hasUnitDefaultConfig(QStringLiteral("u-lord"))));
    // There is no u-hero record to remove, but clearing still writes the value back, now as an
    // object and with the u-lord record kept.
    run(configs->clearUnitDefaultConfig(QStringLiteral("u-hero")));
    ASSERT_TRUE(store.values.at(kKey).is_object());
    EXPECT_TRUE(store.values.at(kKey).contains("sys::Special::u-lord"));
}

TEST_F(UnitDefaultsStore, ClearRemovesTheRecordAndAFailedWriteKeepsIt)
{
    SelectionPtr hero = addUnit(QStringLiteral("Hero"));
    run(configs->saveUnitDefaultConfig(hero));
    store.failWrites = true;
    // The store's failure reaches the caller, and the lookup after it must still find the record,
    // so a refused removal never looks done.
    EXPECT_THROW(run(configs->clearUnitDefaultConfig(QStringLiteral("u-hero"))), std::exception);
    EXPECT_TRUE(run(configs->hasUnitDefaultConfig(QStringLiteral("u-hero"))));
    store.failWrites = false;
    run(configs->clearUnitDefaultConfig(QStringLiteral("u-hero")));
    EXPECT_FALSE(run(configs->hasUnitDefaultConfig(QStringLiteral("u-hero"))));
}

TEST_F(UnitDefaultsStore, LoadFailsWholeOnARecordThatIsNotAnObject)
{
    store.values[kKey] = Json::parse(R"({"a::b::c":{"number":2},"a::b::d":{"number":3}})");
    run(configs->loadAllUnitDefaults());
    // Loading takes records of any game system and catalogue, not just those of the current
    // roster.
    EXPECT_EQ(configs->cached().size(), 2u);
    store.values[kKey] = Json::parse(R"({"a::b::c":{"number":2},"a::b::d":7})");
    run(configs->loadAllUnitDefaults());
    // The valid "a::b::c" record is refused along with the bad one, and the two records from the
    // earlier load do not stay behind either.
    EXPECT_TRUE(configs->cached().empty());
}

TEST(UnitDefaultsHelpers, GroupIdsAndJustAddedChildren)
{
    // The parent's own group is cut from the front of the path, leaving the id local to it. A path
    // equal to the parent's group leaves nothing, hence the empty id further down.
    EXPECT_EQ(UnitDefaultConfigs::localGroupIdForAdd(QStringLiteral("g-p::g-x"), QStringLiteral("g-p")),
              QStringLiteral("g-x"));
    EXPECT_EQ(UnitDefaultConfigs::localGroupIdForAdd(QStringLiteral("::g-x"), std::nullopt), QStringLiteral("g-x"));
    EXPECT_EQ(UnitDefaultConfigs::localGroupIdForAdd(QStringLiteral("g-p"), QStringLiteral("g-p")), QString());
    auto parent = Selection::create(QStringLiteral("::u"), QStringLiteral("u"), QStringLiteral("U"), 1);
    parent->selections = QList<SelectionPtr>{
        Selection::create(QStringLiteral("::u::a"), QStringLiteral("a"), QStringLiteral("A"), 1)};
    // The number is how many children there were before the add. With 1 before and 1 now nothing
    // is new, while with 0 before the child at index 0 is the new one.
    EXPECT_EQ(UnitDefaultConfigs::findJustAddedChild(*parent, 1, QStringLiteral("a")), nullptr);
    EXPECT_EQ(UnitDefaultConfigs::findJustAddedChild(*parent, 0, QStringLiteral("a")), parent->selections->first());
}

} // namespace
} // namespace varnhold::test
