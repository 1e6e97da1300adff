// The controller end to end on a temporary data folder with the real wh40k-10e
// data: a new roster gets its first force, units added through the controller
// carry their price and valid defaults, saved rosters come back from disk, saved
// unit defaults replace the catalogue's (filed under the roster's own catalogue),
// and the library's secure-store values survive a restart of the controller.

#include "engine/app_controller.h"
#include "engine/internal/unit_default_configs.h"
#include "engine/cost_service.h"
#include "engine/internal/roster_library.h"
#include "engine/secure_device_settings_store.h"
#include "engine_fakes.h"

#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "gamedata/army_list_parser.h"
#include "real_data.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

const QString kStandardForceId = QStringLiteral("bb9d-299a-ed60-2d8a");
const QString kSpaceMarines = QStringLiteral("Imperium - Space Marines");
// As the library names a downloaded game system (with its branch).
const QString kGameSystemName = QStringLiteral("wh40k-10e_main");

// One device: its secure store outlives the controllers made over it.
struct Device {
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(credentials);
    SecureDeviceSettingsStore settings{storage};

    Device()
    {
        storage->setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    }

    AppControllerServices services()
    {
        AppControllerServices s;
        s.deviceSettings = &settings;
        s.secureStorage = storage;
        return s;
    }
};

bool isWarlordMessage(const QString& message)
{
    return message.contains(QStringLiteral("Warlord"));
}

QStringList violationsOf(const AppController& controller, const SelectionPtr& unit)
{
    QStringList out;
    for (const ConstraintViolation& v : controller.constraintViolations()) {
        if ((!unit || v.selection == unit) && !isWarlordMessage(v.message)) {
            out.append(v.message);
        }
    }
    return out;
}

// A saved build as entry ids without their link sections: a saved child is
// added from its entry, so the link it was first reached through is not kept.
Json buildOf(const Selection& unit)
{
    std::function<void(Json&)> strip = [&](Json& record) {
        if (!record.contains("childSelections")) {
            return;
        }
        for (Json& child : record["childSelections"]) {
            const QString path = QString::fromStdString(child["entryId"].get<std::string>());
            child["entryId"] = path.section(QStringLiteral("::"), -1).toStdString();
            strip(child);
        }
    };
    Json record = UnitDefaultConfigs::serializeSelectionConfig(unit);
    strip(record);
    return record;
}

SelectionPtr selectionNamed(const Force& force, const QString& part)
{
    for (const SelectionPtr& s : force.selections) {
        if (s->name.contains(part)) {
            return s;
        }
    }
    return nullptr;
}

class ControllerBuilding : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_data = new RealGameData(loadRealGameData(bsdataDir(), kSpaceMarines)); }
    static void TearDownTestSuite()
    {
        delete s_data;
        s_data = nullptr;
    }

    void SetUp() override
    {
        VARNHOLD_REQUIRE_REAL_DATA(s_data->loaded());
        controller = std::make_unique<AppController>(device.services());
        openCatalogue(*controller);
    }

    static void openCatalogue(AppController& c)
    {
        c.setCurrentGameSystem(s_data->gameSystem);
        c.setCurrentCatalogue(s_data->catalogue, s_data->libraries);
        c.populateSharedSelectionEntries();
    }

    static ForceEntry standardForce()
    {
        for (const ForceEntry& e : s_data->gameSystem->forceEntries) {
            if (e.id == kStandardForceId) {
                return e;
            }
        }
        return {};
    }

    ArmyListPtr createRoster(const QString& name)
    {
        auto task = controller->rosterLibrary().createRoster(name, kGameSystemName, kSpaceMarines, standardForce(),
                                                            s_data->gameSystem->id);
        Result<ArmyListPtr> created = run(std::move(task));
        EXPECT_TRUE(created.ok()) << created.error().message.toStdString();
        return created ? created.value() : nullptr;
    }

    SelectionEntry rootEntry(const QString& name) const
    {
        for (const SelectionEntry& e : controller->selectionEntriesFromLinks()) {
            if (e.name == name) {
                return e;
            }
        }
        ADD_FAILURE() << "no root entry " << name.toStdString();
        return {};
    }

    // Adds the entry as the roster editor does: the callback recalculates.
    SelectionPtr addUnit(const ArmyListPtr& roster, const SelectionEntry& entry, bool skipNormalDefaults = false)
    {
        const ForcePtr force = roster->forces().first();
        bool called = false;
        run(controller->addSelectionFromEntry(
            force, entry,
            [&] {
                called = true;
                ArmyListUpdateOptions options;
                options.reassessHidden = true;
                controller->updateArmyList(roster, options);
            },
            skipNormalDefaults));
        EXPECT_TRUE(called);
        EXPECT_EQ(force->selections.last(), controller->selectedSelection());
        return force->selections.last();
    }

    static RealGameData* s_data;
    TempDataDir dataDir;
    Device device;
    std::unique_ptr<AppController> controller;
};

RealGameData* ControllerBuilding::s_data = nullptr;

TEST_F(ControllerBuilding, NewRosterUnitPriceValidationSaveAndReload)
{
    const ArmyListPtr roster = createRoster(QStringLiteral("Strike"));
    EXPECT_EQ(roster->gameSystemId, s_data->gameSystem->id);
    ASSERT_EQ(roster->forces().size(), 1);
    const ForcePtr force = roster->forces().first();
    EXPECT_EQ(force->id, kStandardForceId);
    // The first force comes with its configuration, not bare.
    EXPECT_NE(selectionNamed(*force, QStringLiteral("Battle Size")), nullptr);
    EXPECT_NE(selectionNamed(*force, QStringLiteral("Detachment")), nullptr);
    const SelectionPtr battleSize = selectionNamed(*force, QStringLiteral("Battle Size"));
    ASSERT_NE(battleSize, nullptr);
    ASSERT_FALSE(orEmpty(battleSize->selections).isEmpty()) << "the battle size got its default choice";
    EXPECT_TRUE(battleSize->selections->first()->name.contains(QStringLiteral("Strike Force")))
        << battleSize->selections->first()->name.toStdString();
    const qsizetype configCount = force->selections.size();

    controller->rosterLibrary().loadArmyList(roster);
    ASSERT_EQ(controller->currentArmyList(), roster);

    for (const QString& name : {QStringLiteral("Intercessor Squad"), QStringLiteral("Captain")}) {
        SCOPED_TRACE(name.toStdString());
        const SelectionEntry entry = rootEntry(name);
        // The catalogue's price: the bare unit once its modifiers applied.
        const SelectionPtr bare = addUnit(roster, entry, true);
        EXPECT_TRUE(orEmpty(bare->selections).isEmpty());
        const qint64 price = controller->calculateSelectionCost(*bare);
        force->removeSelection(bare);

        const SelectionPtr unit = addUnit(roster, entry);
        EXPECT_FALSE(orEmpty(unit->selections).isEmpty());
        ASSERT_TRUE(force->selections.contains(unit));
        EXPECT_GT(price, 0);
        EXPECT_EQ(controller->calculateSelectionCost(*unit), price);
        EXPECT_EQ(violationsOf(*controller, unit), QStringList());
    }
    EXPECT_EQ(force->selections.size(), configCount + 2);
    EXPECT_EQ(violationsOf(*controller, nullptr), QStringList());

    // The list-notes entry is no unit: the notes editor opens, nothing is added.
    SelectionEntry notes;
    notes.id = QStringLiteral("list-notes-artificial");
    notes.name = QStringLiteral("List Notes");
    bool called = false;
    run(controller->addSelectionFromEntry(force, notes, [&] { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(force->selections.size(), configCount + 2);

    ASSERT_TRUE(run(controller->rosterLibrary().saveArmyList(roster)));
    const QString written = ArmyListParser::generateXml(*roster);

    // Another start of the app over the same data folder.
    AppController restarted(device.services());
    run(restarted.loadArmyLists());
    ASSERT_EQ(restarted.armyListMetadata().size(), 1);
    EXPECT_EQ(restarted.armyListMetadata()[0].id, roster->id);
    EXPECT_EQ(restarted.armyListMetadata()[0].points, roster->points);
    const ArmyListPtr reloaded = run(restarted.loadFullArmyList(roster->id));
    EXPECT_EQ(ArmyListParser::generateXml(*reloaded), written);
}

TEST_F(ControllerBuilding, SavedDefaultsAreAppliedFromTheRostersOwnCatalogue)
{
    const ArmyListPtr roster = createRoster(QStringLiteral("First"));
    controller->rosterLibrary().loadArmyList(roster);

    // A unit kept with one model less than its catalogue defaults and a note.
    const SelectionEntry squad = rootEntry(QStringLiteral("Intercessor Squad"));
    const SelectionPtr unit = addUnit(roster, squad);
    const Json catalogueBuild = buildOf(*unit);
    ASSERT_FALSE(orEmpty(unit->selections).isEmpty());
    unit->selections->removeLast();
    unit->notes = QStringLiteral("Kept build");
    run(controller->saveUnitDefaultConfig(unit));
    const Json saved = buildOf(*unit);
    ASSERT_NE(saved, catalogueBuild);

    const Json stored = run(device.storage->getDeviceSetting(QStringLiteral("unit_default_configs")));
    EXPECT_TRUE(stored.contains(RosterLibrary::unitDefaultKey(*roster, squad.id).toStdString()));
    EXPECT_TRUE(run(controller->hasUnitDefaultConfig(squad.id)));

    const SelectionPtr again = addUnit(roster, squad);
    EXPECT_NE(again, unit);
    EXPECT_EQ(buildOf(*again), saved);
    EXPECT_EQ(again->notes, QStringLiteral("Kept build"));

    // Cleared: the catalogue defaults come back.
    run(controller->clearUnitDefaultConfig(squad.id));
    EXPECT_FALSE(run(controller->hasUnitDefaultConfig(squad.id)));
    EXPECT_EQ(buildOf(*addUnit(roster, squad)), catalogueBuild);

    // A saved default of a configuration selection reaches a roster being
    // created while another catalogue's roster is the current one.
    const SelectionPtr battleSize = selectionNamed(*roster->forces().first(), QStringLiteral("Battle Size"));
    ASSERT_NE(battleSize, nullptr);
    battleSize->notes = QStringLiteral("House battle size");
    run(controller->saveUnitDefaultConfig(battleSize));

    auto other = ArmyList::create(s_data->gameSystem->id, generateUniqueId(), QStringLiteral("Other"));
    other->gameSystemName = kGameSystemName;
    other->catalogue = QStringLiteral("Orks");
    controller->setCurrentArmyList(other);

    const ArmyListPtr second = createRoster(QStringLiteral("Second"));
    const SelectionPtr secondBattleSize = selectionNamed(*second->forces().first(), QStringLiteral("Battle Size"));
    ASSERT_NE(secondBattleSize, nullptr);
    EXPECT_EQ(secondBattleSize->notes, QStringLiteral("House battle size"));
    // The same entry under the other catalogue has no default.
    EXPECT_FALSE(run(controller->hasUnitDefaultConfig(UnitDefaultConfigs::getBaseEntryId(*battleSize))));

    // Saved defaults are loaded again by the next start.
    AppController restarted(device.services());
    run(restarted.loadAllUnitDefaults());
    ASSERT_EQ(restarted.unitDefaults().cached().size(), 1u);
    EXPECT_EQ(restarted.unitDefaults().cached().begin()->first,
              RosterLibrary::unitDefaultKey(*second, UnitDefaultConfigs::getBaseEntryId(*battleSize)));
}

// A sort key the store refuses is said in its words, and the lists keep the
// chosen order for the session; a public list the store refuses is said.
TEST(ControllerSecureStore, ASortKeyTheStoreRefusesIsSaidAndKeptForTheSession)
{
    TempDataDir dataDir;
    Device device;
    FakeNotifier notifier;
    AppControllerServices services = device.services();
    services.notifier = &notifier;
    AppController controller(services);
    RosterLibrary& library = controller.rosterLibrary();
    library.setAllListsSortBy(QStringLiteral("faction"));
    ASSERT_TRUE(waitUntil([&] { return run(device.storage->getAllListsSortBy()) == QStringLiteral("faction"); }));

    device.credentials->setFailingWrites(true, QStringLiteral("The disk is full"));
    library.setAllListsSortBy(QStringLiteral("name"));
    ASSERT_TRUE(waitUntil([&] { return !notifier.snackbars.isEmpty(); }));
    EXPECT_EQ(notifier.snackbars.first().title, QStringLiteral("Not saved"));
    EXPECT_TRUE(notifier.snackbars.first().message.startsWith(QStringLiteral("The sort order could not be saved.\n")))
        << notifier.snackbars.first().message.toStdString();
    EXPECT_TRUE(notifier.snackbars.first().message.contains(QStringLiteral("The disk is full")));
    EXPECT_EQ(controller.allListsSortBy(), QStringLiteral("name"));

    // A public list marked is said too when it is not kept.
    notifier.snackbars.clear();
    library.togglePublicListId(QStringLiteral("list-a"));
    ASSERT_TRUE(waitUntil([&] { return !notifier.snackbars.isEmpty(); }));
    EXPECT_TRUE(notifier.snackbars.first().message.startsWith(QStringLiteral("Your public lists could not be saved.\n")))
        << notifier.snackbars.first().message.toStdString();
    EXPECT_TRUE(notifier.snackbars.first().message.contains(QStringLiteral("The disk is full")));
    device.credentials->setFailingWrites(false);
    EXPECT_EQ(run(device.storage->getAllListsSortBy()), QStringLiteral("faction"));
}

// No game data needed: the library's values in the secure store.
TEST(ControllerSecureStore, SortKeyAndPublicListsSurviveARestart)
{
    TempDataDir dataDir;
    Device device;
    {
        AppController first(device.services());
        RosterLibrary& library = first.rosterLibrary();
        run(library.ensurePublicListIdsLoaded());
        library.setAllListsSortBy(QStringLiteral("faction"));
        run(library.addPublicListWithCaption(QStringLiteral("list-a"), QStringLiteral("  My best list ")));
        library.togglePublicListId(QStringLiteral("list-b"));
        // The sort key and the toggle are written without waiting.
        ASSERT_TRUE(waitUntil([&] {
            return run(device.storage->getAllListsSortBy()) == QStringLiteral("faction")
                && run(device.storage->getPublicProfileListIds()).size() == 2;
        }));
    }
    // Kept through the store's own typed values.
    EXPECT_EQ(run(device.storage->getPublicProfileListIds()),
              (QStringList{QStringLiteral("list-a"), QStringLiteral("list-b")}));
    EXPECT_EQ(run(device.storage->getPublicProfileListCaptions()), Json({{"list-a", "My best list"}}));

    AppController second(device.services());
    EXPECT_EQ(second.allListsSortBy(), QStringLiteral("lastModified"));
    run(second.loadAllListsSortPreference());
    EXPECT_EQ(second.allListsSortBy(), QStringLiteral("faction"));
    run(second.rosterLibrary().ensurePublicListIdsLoaded());
    EXPECT_EQ(second.publicListIds(), (QStringList{QStringLiteral("list-a"), QStringLiteral("list-b")}));
    EXPECT_EQ(second.publicListCaptions().value(QStringLiteral("list-a")).toString(), QStringLiteral("My best list"));

    // Removing a public list rewrites both values.
    second.rosterLibrary().togglePublicListId(QStringLiteral("list-a"));
    ASSERT_TRUE(waitUntil([&] {
        return run(device.storage->getPublicProfileListIds()) == QStringList{QStringLiteral("list-b")}
            && run(device.storage->getPublicProfileListCaptions()) == Json::object();
    }));
}

} // namespace
} // namespace varnhold::test
