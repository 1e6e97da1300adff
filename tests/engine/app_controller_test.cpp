/*
 * Drives an AppController against in-memory fakes and checks its start-up, preferences,
 * integration flags, entry lookup and game system updates. A Harness owns the fakes and hands them
 * over through services(); tests change the fakes between calls and then read the controller's
 * state or the fakes' counters. Coroutine methods are finished with run(), while work started by
 * onInit() or periodicTick() goes on in the event loop and is awaited with waitUntil(). The lookup
 * tests need no services and use a default-constructed controller with a small catalogue set by
 * hand. Tests that start the controller, write the log or store rosters create a TempDataDir
 * first.
 */
#include "engine/app_controller.h"

#include "engine_fakes.h"
#include "gamedata/army_list_parser.h"
#include "fixtures_builders.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Holds the fakes behind one controller. services() passes the addresses of these members, so a
// Harness must outlive the controller built from it; declaring it first in a test ensures that,
// since locals are destroyed in reverse order.
struct Harness {
    FakeSettingsStore store;
    FakeIdentity identity;
    FakeConnectivity connectivity;
    FakeNotifier notifier;
    // One object serves as library, loader and updater, so its counters cover all three roles. It
    // is shared because two of the service fields receive the shared pointer, while the library
    // field gets the raw one.
    std::shared_ptr<FakeGameData> data = std::make_shared<FakeGameData>();

    // Passing false leaves the identity client null, which is how the flag test covers running
    // without one.
    AppControllerServices services(bool withIdentity = true)
    {
        AppControllerServices s;
        s.gameSystemLibrary = data.get();
        s.catalogueLoader = data;
        s.repositoryUpdater = data;
        s.identity = withIdentity ? &identity : nullptr;
        s.deviceSettings = &store;
        s.notifier = &notifier;
        s.connectivity = &connectivity;
        return s;
    }
};

// run() would wait forever on a task that throws; this one reports the throw instead.
bool throws(QCoro::Task<> task)
{
    // The task is handed over as a parameter so that it is moved into the coroutine's own frame
    // and lives as long as the coroutine. A capture would live in the temporary lambda object
    // instead. Tasks are move-only, hence the moves here and at the co_await.
    return run([](QCoro::Task<> t) -> QCoro::Task<bool> {
        try {
            co_await std::move(t);
        } catch (...) {
            co_return true;
        }
        co_return false;
    }(std::move(task)));
}

} // namespace

// ---- Start-up and preferences ---------------------------------------------------------------------

TEST(AppControllerStartup, EmptyStoreGetsAllDefaultsAndReleasesTheFrame)
{
    TempDataDir dataDir;
    Harness h;
    AppController controller(h.services());
    // Before onInit() the controller already answers with usable defaults: the multiplier is 1.0
    // and there is an army list object with empty id and name, so callers can read through the
    // pointer at once.
    EXPECT_FALSE(controller.isDataReady());
    EXPECT_DOUBLE_EQ(controller.fontSizeMultiplier(), 1.0);
    EXPECT_TRUE(controller.currentArmyList()->id.isEmpty());
    EXPECT_TRUE(controller.currentArmyList()->name.isEmpty());

    controller.onInit();
    ASSERT_TRUE(waitUntil([&] { return controller.isDataReady(); }));
    EXPECT_TRUE(controller.isPeriodicTimerActive());
    // Start-up writes the defaults back, so an empty store ends up with all seven preference keys.
    // The lines below check four of them, including the JSON type: the multiplier is stored as a
    // real number and the name as text.
    EXPECT_EQ(h.store.values.size(), 7u);
    EXPECT_EQ(h.store.values["showFactionFolders"], Json(false));
    EXPECT_EQ(h.store.values["unitCardsStartExpanded"], Json(true));
    EXPECT_EQ(h.store.values["fontSizeMultiplier"], Json(1.0));
    EXPECT_EQ(h.store.values["playerName"], Json(""));
    EXPECT_FALSE(controller.showFactionFolders());
    EXPECT_TRUE(controller.swipeToCopyEnabled());
}

TEST(AppControllerStartup, StoredPreferenceValues)
{
    struct Case {
        const char* what;
        // Written to the fake as raw JSON, so a row can hold a value of the wrong type. A text
        // flag spoils just itself: "true" reads as false while the name Ada still loads. A numeric
        // player name discards the whole set, so the valid true and 1.5 stored beside 42 come back
        // as false and 1.0.
        std::map<QString, Json> stored;
        double font;
        bool factionFolders;
        QString player;
    };
    const Case cases[] = {
        {"integer multiplier becomes real", {{QStringLiteral("fontSizeMultiplier"), 2}}, 2.0, false, QString()},
        {"text multiplier gives 1.0", {{QStringLiteral("fontSizeMultiplier"), "big"}}, 1.0, false, QString()},
        {"only the boolean true counts",
         {{QStringLiteral("showFactionFolders"), "true"}, {QStringLiteral("playerName"), "Ada"}}, 1.0, false,
         QStringLiteral("Ada")},
        {"a name that is not text resets all seven",
         {{QStringLiteral("showFactionFolders"), true}, {QStringLiteral("fontSizeMultiplier"), 1.5},
          {QStringLiteral("playerName"), 42}},
         1.0, false, QString()},
        {"plain values load", {{QStringLiteral("showFactionFolders"), true}, {QStringLiteral("fontSizeMultiplier"), 1.25}},
         1.25, true, QString()},
    };
    for (const Case& c : cases) {
        Harness h;
        h.store.values = c.stored;
        AppController controller(h.services());
        // Called directly instead of through onInit(), so the preferences are settled when run()
        // returns and no waiting is needed.
        run(controller.loadAllPreferences());
        EXPECT_DOUBLE_EQ(controller.fontSizeMultiplier(), c.font) << c.what;
        EXPECT_EQ(controller.showFactionFolders(), c.factionFolders) << c.what;
        EXPECT_EQ(controller.playerName(), c.player) << c.what;
    }
}

TEST(AppControllerStartup, UnreadableStoreFallsBackToDefaults)
{
    Harness h;
    h.store.failReads = true;
    AppController controller(h.services());
    // The spy is attached before loading because the fallback must announce the value even though
    // 1.0 was already in place. Listeners therefore get one signal after a failed read as well.
    QSignalSpy fontSpy(&controller, &AppController::fontSizeMultiplierChanged);
    run(controller.loadAllPreferences());
    EXPECT_DOUBLE_EQ(controller.fontSizeMultiplier(), 1.0);
    EXPECT_TRUE(controller.unitCardsStartExpanded());
    EXPECT_EQ(fontSpy.count(), 1); // refreshed even without a change
}

TEST(AppControllerStartup, SafetyTimerShowsTheUiWhenPreferencesHang)
{
    TempDataDir dataDir;
    Harness h;
    h.store.hangReads = true;
    // The hang of 1500 ms is longer than the one-second wait below, so readiness within that wait
    // cannot come from the reads finishing. It has to come from the 50 ms safety timeout.
    h.store.hangFor = std::chrono::milliseconds(1500);
    AppController controller(h.services());
    controller.setSafetyTimeoutMs(50);
    controller.onInit();
    EXPECT_FALSE(controller.isDataReady());
    ASSERT_TRUE(waitUntil([&] { return controller.isDataReady(); }, std::chrono::seconds(1)));
    EXPECT_GT(*h.store.hanging, 0) << "the reads still hang when the window shows";
    // Contrast with the normal start, where the periodic timer is running once data is ready. When
    // the safety timeout releases the window, start-up itself is still held up in the reads.
    EXPECT_FALSE(controller.isPeriodicTimerActive());
    // The reads end while the controller lives.
    h.store.hangReads = false;
    // Leaving earlier would destroy the controller and the store under reads that are still
    // suspended. Five seconds leaves ample room over the 1.5 second hang.
    EXPECT_TRUE(waitUntil([&] { return *h.store.hanging == 0; }, std::chrono::seconds(5)));
}

TEST(AppControllerStartup, SavePreference)
{
    Harness h;
    AppController controller(h.services());
    run(controller.savePreference(QStringLiteral("fontSizeMultiplier"), 1.5));
    EXPECT_DOUBLE_EQ(controller.fontSizeMultiplier(), 1.5);
    // Saving is stricter than loading: an integer 2 found in the store loads as 2.0, but the same
    // integer passed to savePreference resets the multiplier to 1.0. Callers must pass a real
    // number.
    run(controller.savePreference(QStringLiteral("fontSizeMultiplier"), 2));
    EXPECT_DOUBLE_EQ(controller.fontSizeMultiplier(), 1.0); // an integer is not a real number here
    run(controller.savePreference(QStringLiteral("teamName"), "Red"));
    EXPECT_EQ(controller.teamName(), QStringLiteral("Red"));

    QSignalSpy anyChange(&controller, &AppController::playerNameChanged);
    // An unknown key is written to the store as given but maps to no property, so the player name
    // signal stays silent.
    run(controller.savePreference(QStringLiteral("somethingElse"), "x"));
    EXPECT_EQ(h.store.values["somethingElse"], Json("x"));
    EXPECT_EQ(anyChange.count(), 0);

    // The property follows the store: when the write fails, the earlier value Red stays. That
    // run() returns at all also shows that the write error is handled inside savePreference and
    // not thrown to the caller.
    h.store.failWrites = true;
    run(controller.savePreference(QStringLiteral("teamName"), "Blue"));
    EXPECT_EQ(controller.teamName(), QStringLiteral("Red")); // left unchanged on failure
}

// Ticks are counted across calls, and the refresh falls on each multiple of six. The loops number
// their ticks from the first call on, so 6 and 12 refresh for the signed-in user, while 18 and 24
// are due but are skipped because of the account state.
TEST(AppControllerStartup, TokenRefreshOnEverySixthTick)
{
    Harness h;
    h.identity.user = QVariantMap{{QStringLiteral("localId"), QStringLiteral("u1")},
                                  {QStringLiteral("isAnonymous"), false}};
    AppController controller(h.services());
    for (int tick = 1; tick <= 5; ++tick) {
        controller.periodicTick();
    }
    EXPECT_EQ(h.identity.refreshes, 0);
    controller.periodicTick();
    // A tick merely starts the refresh and returns, so the counter has to be awaited here instead
    // of being read at once.
    ASSERT_TRUE(waitUntil([&] { return h.identity.refreshes == 1; }));
    EXPECT_EQ(h.identity.offlineResets, 1);
    for (int tick = 7; tick <= 12; ++tick) {
        controller.periodicTick();
    }
    ASSERT_TRUE(waitUntil([&] { return h.identity.refreshes == 2; }));

    // Signed out or anonymous: nothing is refreshed.
    h.identity.user = std::nullopt;
    for (int tick = 13; tick <= 18; ++tick) {
        controller.periodicTick();
    }
    h.identity.user = QVariantMap{{QStringLiteral("isAnonymous"), true}};
    for (int tick = 19; tick <= 24; ++tick) {
        controller.periodicTick();
    }
    // Gives a refresh started by mistake the chance to run before the counter is read; without
    // this, the check could pass just because queued work had not been processed yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.identity.refreshes, 2);
}

TEST(AppControllerStartup, LifecycleLogAppendsTimestampedLines)
{
    TempDataDir dataDir;
    Harness h;
    AppController controller(h.services());
    run(controller.logToFile(QStringLiteral("App resumed")));
    run(controller.logToFile(QStringLiteral("App paused")));
    QFile file(dataDir.filePath(QStringLiteral("app_log.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Each entry ends with a newline, so splitting two entries gives three parts, the last one
    // empty. This also shows that the second call appended and did not overwrite the first.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(2).isEmpty());
    // Accepts a bracketed local-style timestamp with three or six fractional digits, followed by
    // one space and the message. The anchors make sure that nothing else is on the line.
    static const QRegularExpression shape(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] App resumed$)"));
    EXPECT_TRUE(shape.match(lines.at(0)).hasMatch()) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("] App paused")));
}

// ---- Integration flags ------------------------------------------------------------------------------

TEST(AppControllerFlags, AnswersTimeoutsErrorsAndMissingClient)
{
    Harness h;
    // War40k and AuspexArray are set to true on purpose, so a false flag for them comes from the
    // hang or the throw and not from the stored value. AdeptusMinimus has no entry, which covers
    // the missing field.
    h.identity.visible = {{QStringLiteral("armyassist"), true}, {QStringLiteral("war40k"), true},
                          {QStringLiteral("auspexarray"), true}, {QStringLiteral("pellward"), true}};
    h.identity.modes = {{QStringLiteral("war40k"), FakeIdentity::Mode::Hang},
                        {QStringLiteral("auspexarray"), FakeIdentity::Mode::Throw}};
    // Ten times the 50 ms integration timeout set below, so the War40k check gives up well before
    // the fake lets go.
    h.identity.hangFor = std::chrono::milliseconds(500);
    AppController controller(h.services());
    controller.setIntegrationTimeoutMs(50);

    run(controller.checkIntegrationConfig(AppController::Integration::ArmyAssist));
    run(controller.checkIntegrationConfig(AppController::Integration::War40k));
    run(controller.checkIntegrationConfig(AppController::Integration::AuspexArray));
    run(controller.checkIntegrationConfig(AppController::Integration::AdeptusMinimus));
    // Checked last, after a timeout, an error and a missing field, to show that one failing switch
    // does not stop a later one from being read.
    run(controller.checkIntegrationConfig(AppController::Integration::Pellward));
    EXPECT_TRUE(controller.armyAssistVisible());
    EXPECT_FALSE(controller.war40kVisible()) << "timed out";
    EXPECT_FALSE(controller.auspexArrayVisible()) << "failed";
    EXPECT_FALSE(controller.adeptusMinimusVisible()) << "missing field";
    EXPECT_TRUE(controller.pellwardVisible());

    // A switch turned off in the store is hidden after the next read.
    h.identity.visible[QStringLiteral("armyassist")] = false;
    run(controller.checkIntegrationConfig(AppController::Integration::ArmyAssist));
    EXPECT_FALSE(controller.armyAssistVisible());

    // With a null identity client the check must finish and leave the flag hidden, not dereference
    // the pointer.
    Harness noClient;
    AppController withoutIdentity(noClient.services(false));
    run(withoutIdentity.checkIntegrationConfig(AppController::Integration::QrImport));
    EXPECT_FALSE(withoutIdentity.qrImportVisible());

    // The timed-out question still ends while the controller lives, and changes nothing.
    EXPECT_TRUE(waitUntil([&] { return *h.identity.hanging == 0; }, std::chrono::seconds(5)));
    // The fake's stored value for this switch is true, so a late reply that still reached the flag
    // would show up here.
    EXPECT_FALSE(controller.war40kVisible());
}

TEST(AppControllerFlags, RefreshExportVisibility)
{
    Harness h;
    h.identity.visible = {{QStringLiteral("gamedatacards"), true}, {QStringLiteral("qrimport"), true},
                          {QStringLiteral("daimonunitcrunch"), true}};
    AppController controller(h.services());
    EXPECT_FALSE(controller.gameDatacardsVisible());

    // Being offline skips the read entirely. The flag was false before and stays false, although
    // the fake would answer true.
    h.connectivity.online = false;
    run(controller.refreshExportVisibility());
    EXPECT_FALSE(controller.gameDatacardsVisible()) << "offline leaves the flags alone";

    h.connectivity.online = true;
    run(controller.refreshExportVisibility());
    EXPECT_TRUE(controller.gameDatacardsVisible());
    EXPECT_TRUE(controller.daimonUnitCrunchVisible());
    // The fake holds true for this switch too, so it stays false because refreshExportVisibility
    // does not ask for it.
    EXPECT_FALSE(controller.qrImportVisible()) << "not an export switch";

    h.identity.visible[QStringLiteral("gamedatacards")] = true;
    h.connectivity.online = false;
    // The stored answer changes while offline. The flag still being true afterwards shows that the
    // last known value is kept, neither re-read nor cleared.
    h.identity.visible[QStringLiteral("daimonunitcrunch")] = false;
    run(controller.refreshExportVisibility());
    EXPECT_TRUE(controller.daimonUnitCrunchVisible()) << "offline keeps the last answer";
}

TEST(AppControllerFlags, GameDatacardsIsNotReadAtStartup)
{
    TempDataDir dataDir;
    Harness h;
    h.identity.visible = {{QStringLiteral("gamedatacards"), true}, {QStringLiteral("qrimport"), true}};
    AppController controller(h.services());
    controller.onInit();
    // A visible QR import switch is the signal that start-up has reached its flag reads. The fake
    // answers true for both switches, so the other one remaining false means it was left out.
    ASSERT_TRUE(waitUntil([&] { return controller.qrImportVisible(); }));
    EXPECT_FALSE(controller.gameDatacardsVisible());
}

// ---- Entry lookup -----------------------------------------------------------------------------------

namespace {

// A catalogue with entry X linked through A and B, and a nested entry below it.
void loadLinkedCatalogue(AppController& controller)
{
    // Entry X is defined once but linked twice, with a cost of 10 through A and 20 through B.
    // Populating yields one shared entry per link, both with id X and told apart by their link id
    // and costs, which is the ambiguity the lookup tests work on.
    auto cat = catalogue(QStringLiteral("cat"), QStringLiteral("Army"));
    SelectionEntry x = entry(QStringLiteral("X"), QStringLiteral("Unit X"));
    x.selectionEntries = QList<SelectionEntry>{entry(QStringLiteral("child"), QStringLiteral("Child"))};
    cat->sharedSelectionEntries = {x};
    EntryLink a = link(QStringLiteral("A"), QStringLiteral("X"));
    a.costs = QList<Cost>{pointsCost(QStringLiteral("10"))};
    EntryLink b = link(QStringLiteral("B"), QStringLiteral("X"));
    b.costs = QList<Cost>{pointsCost(QStringLiteral("20"))};
    cat->entryLinks = {a, b};
    // The catalogue has to be set before populating, because the shared entries are built from the
    // current catalogue. The empty list means that no library catalogues take part.
    controller.setCurrentCatalogue(cat, QList<std::shared_ptr<Catalogue>>{});
    controller.populateSharedSelectionEntries();
}

// Joins the first and last cost values with a slash, so 20/20 shows that neither end of the list
// holds the other link's 10. Missing or empty costs give an empty string.
QString firstCost(const SelectionEntry& e)
{
    return e.costs && !e.costs->isEmpty() ? e.costs->first().value + QStringLiteral("/") + e.costs->last().value
                                          : QString();
}

} // namespace

TEST(AppControllerLookup, LinkIdChoosesAmongEntriesWithTheSameId)
{
    AppController controller;
    loadLinkedCatalogue(controller);

    struct Case {
        // A path joined by "::" whose last section is the entry id. The section before it is
        // compared with the link id to choose among entries sharing that id: B::X picks the copy
        // made through B, while C::X matches no link and takes the first copy. A trailing "::"
        // leaves an empty last section, so nothing is found.
        QString entryId;
        QString linkId; // of the entry found; "-" for the placeholder
    };
    const Case cases[] = {
        {QStringLiteral("A::X"), QStringLiteral("A")},
        {QStringLiteral("B::X"), QStringLiteral("B")},
        {QStringLiteral("X"), QStringLiteral("A")},          // no previous section: the first
        {QStringLiteral("::X"), QStringLiteral("A")},        // empty previous section: the first
        {QStringLiteral("C::X"), QStringLiteral("A")},       // no match: the first
        {QStringLiteral("B::X::child"), QString()},          // nested entries carry no link id
        {QStringLiteral("A::missing"), QStringLiteral("-")}, // nothing by that id
        {QString(), QStringLiteral("-")},
        {QStringLiteral("A::X::"), QStringLiteral("-")},     // ends with "::"
    };
    for (const Case& c : cases) {
        SelectionPtr s = Selection::create(c.entryId, QStringLiteral("s"), QStringLiteral("S"), 1);
        const SelectionEntry found = controller.getSharedEntryForSelection(*s);
        if (c.linkId == QLatin1String("-")) {
            // A failed lookup returns a placeholder and not an optional, so callers recognise it
            // by the empty id. It is hidden and has no costs, which keeps it from counting as a
            // real entry.
            EXPECT_TRUE(found.id.isEmpty()) << c.entryId.toStdString();
            EXPECT_EQ(found.name, QStringLiteral("Default Entry"));
            EXPECT_TRUE(found.hidden);
            EXPECT_FALSE(found.costs.has_value());
        } else {
            EXPECT_EQ(found.entryLinkid, c.linkId) << c.entryId.toStdString();
        }
    }
    // The link id alone could be right on a wrong copy, so the cost is checked as well: B's 20
    // must come back, not A's 10.
    EXPECT_EQ(firstCost(controller.getSharedEntryForSelection(*Selection::create(QStringLiteral("B::X"), {}, {}, 1))),
              QStringLiteral("20/20"));
    // Two segments make 0 and 1 the valid indexes. An index of 2 or -1 gives an entry with an
    // empty id instead of reading outside the list.
    EXPECT_TRUE(controller.getSharedEntryByPathSegments({QStringLiteral("A"), QStringLiteral("X")}, 2).id.isEmpty());
    EXPECT_TRUE(controller.getSharedEntryByPathSegments({QStringLiteral("A"), QStringLiteral("X")}, -1).id.isEmpty());
}

TEST(AppControllerLookup, ProcessedEntryAndFallbackSearch)
{
    AppController controller;
    loadLinkedCatalogue(controller);

    SelectionEntry outside = entry(QStringLiteral("elsewhere"), QStringLiteral("Elsewhere"));
    ModifierGroup mg;
    mg.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"))};
    outside.modifierGroups = {mg};
    // This entry is not in the catalogue, so the given one is processed itself. The group is
    // dissolved and its single modifier moves to the entry's own modifier list, all on a copy.
    const SelectionEntry processed = controller.getProcessedSelectionEntry(outside);
    EXPECT_TRUE(processed.modifierGroups.isEmpty());
    EXPECT_EQ(processed.modifiers->size(), 1);
    EXPECT_EQ(outside.modifierGroups.size(), 1); // the given entry keeps its groups
    // Here the id is known, so the shared entry replaces the bare one passed in. With no link
    // named, the first copy, from A, is used, as in the lookup above.
    EXPECT_EQ(controller.getProcessedSelectionEntry(entry(QStringLiteral("X"), QString())).entryLinkid, QStringLiteral("A"));

    SelectionPtr unit = Selection::create(QStringLiteral("A::X"), QStringLiteral("u"), QStringLiteral("U"), 1);
    // The search goes down from the entry the selection refers to: A::X leads to X, and the child
    // is found beneath it.
    EXPECT_EQ(controller.findSelectionEntryWithFallback(*unit, QStringLiteral("child"))->name, QStringLiteral("Child"));
    EXPECT_FALSE(controller.findSelectionEntryWithFallback(*unit, QStringLiteral("nope")).has_value());
    // No entry has the id Z, so there is nothing to search below. The result is empty although a
    // child entry exists under X, which shows that the search stays within the selection's own
    // entry.
    SelectionPtr stray = Selection::create(QStringLiteral("Z"), QStringLiteral("u"), QStringLiteral("U"), 1);
    EXPECT_FALSE(controller.findSelectionEntryWithFallback(*stray, QStringLiteral("child")).has_value());
}

TEST(AppControllerLookup, SystemCategories)
{
    const QList<CategoryEntry>& categories = AppController::systemCategories();
    ASSERT_EQ(categories.size(), 15);
    EXPECT_EQ(categories.first().id, QStringLiteral("4ac9-fd30-1e3d-b249"));
    EXPECT_EQ(categories.first().name, QStringLiteral("Configuration"));
    // The groups of this id are four, two, four and three characters long, unlike the even groups
    // of the first one. It must be kept exactly so and not padded.
    EXPECT_EQ(categories.at(12).id, QStringLiteral("dbd4-63-af05-998"));
    EXPECT_EQ(categories.at(12).name, QStringLiteral("Vehicle"));
    EXPECT_EQ(categories.last().name, QStringLiteral("Allied Units"));
    for (const CategoryEntry& c : categories) {
        EXPECT_FALSE(c.hidden);
        EXPECT_FALSE(c.constraints.has_value());
    }
}

TEST(AppControllerLookup, ViolationMessagesKeepFirstOccurrenceCaseSensitive)
{
    AppController controller;
    auto violation = [](const QString& message) {
        ConstraintViolation v;
        v.message = message;
        return v;
    };
    EXPECT_FALSE(controller.hasConstraintViolations());
    // Four violations give three messages: the second "Too many" is dropped and the first keeps
    // its place, while "too many" differs in case and stays as a message of its own.
    controller.setConstraintViolations({violation(QStringLiteral("Too many")), violation(QStringLiteral("Other")),
                                        violation(QStringLiteral("Too many")), violation(QStringLiteral("too many"))});
    EXPECT_TRUE(controller.hasConstraintViolations());
    EXPECT_EQ(controller.getViolationMessages(),
              (QStringList{QStringLiteral("Too many"), QStringLiteral("Other"), QStringLiteral("too many")}));
}

// ---- Game systems -----------------------------------------------------------------------------------

TEST(AppControllerGameSystems, DisplayNames)
{
    EXPECT_EQ(AppController::formatGameSystemName(QStringLiteral("wh40k-10e_main")),
              QStringLiteral("Warhammer 40,000 10th Edition"));
    EXPECT_EQ(AppController::formatGameSystemName(QStringLiteral("wh40k-10e")),
              QStringLiteral("Warhammer 40,000 10th Edition"));
    // The system is recognised regardless of case, and the branch is the part right after the
    // first underscore, so dev_x shows as dev. The main branch is left out of the display name, as
    // is a missing one.
    EXPECT_EQ(AppController::formatGameSystemName(QStringLiteral("WH40K-10E_dev_x")),
              QStringLiteral("Warhammer 40,000 10th Edition (dev)"));
    // A system without a known display name falls back to its lowercased name, again without the
    // main suffix.
    EXPECT_EQ(AppController::formatGameSystemName(QStringLiteral("Horus-Heresy_main")), QStringLiteral("horus-heresy"));
    // Normalising gives the name with its branch, for use as a key and not for display. A missing
    // branch becomes main, and so does an unrecognised suffix such as Brindlecoat.
    EXPECT_EQ(AppController::normalizeGameSystemName(QStringLiteral("wh40k-10e")), QStringLiteral("wh40k-10e_main"));
    EXPECT_EQ(AppController::normalizeGameSystemName(QStringLiteral("wh40k-10e_Brindlecoat")),
              QStringLiteral("wh40k-10e_main"));
}

TEST(AppControllerGameSystems, LoadListsAndCatalogues)
{
    Harness h;
    h.data->downloaded = {QStringLiteral("wh40k-10e_main"), QStringLiteral("horus_main")};
    h.data->gameSystem = gameSystem();
    h.data->cataloguesByName[QStringLiteral("Army")] = catalogue(QStringLiteral("c1"), QStringLiteral("Army"));
    h.data->librariesByName[QStringLiteral("Army")] = {catalogue(QStringLiteral("l1"), QStringLiteral("Library"))};
    AppController controller(h.services());

    run(controller.loadGameSystems());
    EXPECT_EQ(controller.gameSystems(), h.data->downloaded);
    EXPECT_FALSE(controller.isLoading());

    run(controller.loadGameSystem(QStringLiteral("wh40k-10e_main")));
    EXPECT_EQ(controller.currentGameSystem(), h.data->gameSystem);
    run(controller.loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Army")));
    ASSERT_TRUE(controller.currentCatalogue());
    EXPECT_EQ(controller.currentCatalogue()->id, QStringLiteral("c1"));
    ASSERT_TRUE(controller.loadedCatalogues().has_value());
    EXPECT_EQ(controller.loadedCatalogues()->size(), 1);

    // A failing load keeps what was loaded, records the error and ends the loading state.
    const auto before = controller.currentCatalogue();
    // The fake has no catalogue by this name, so the load fails. run() still returns, which shows
    // that loadCatalogue turns the failure into error() instead of throwing it.
    run(controller.loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Missing")));
    EXPECT_EQ(controller.currentCatalogue(), before);
    EXPECT_EQ(controller.error(), QStringLiteral("No .cat file found"));
    EXPECT_FALSE(controller.isLoading());

    // Loading a game system behaves differently from loading a catalogue: the failure reaches the
    // caller, so the helper that catches it is needed here. The loading state must still be
    // cleared on the way out.
    h.data->gameSystem.reset();
    EXPECT_TRUE(throws(controller.loadGameSystem(QStringLiteral("gone"))));
    EXPECT_FALSE(controller.isLoading());
}

TEST(AppControllerGameSystems, UpdateWithoutChangesTouchesNothing)
{
    Harness h;
    h.data->updateResult = {{QStringLiteral("Updated"), {}},
                            {QStringLiteral("Already Up To Date"), {QStringLiteral("wh40k-10e")}},
                            {QStringLiteral("Removed Branches"), {}}};
    AppController controller(h.services());
    QStringList progress;
    // The duplicate clean-up runs before the update check, so its message comes first even when
    // nothing has changed. With an empty Updated list, no game system is loaded afterwards.
    const auto result = run(controller.checkAllGameSystemsForUpdates([&](const QString& p) { progress << p; }));
    EXPECT_EQ(result.value(QStringLiteral("Already Up To Date")), QStringList{QStringLiteral("wh40k-10e")});
    EXPECT_EQ(progress.first(), QStringLiteral("Cleaning up duplicate game systems..."));
    EXPECT_EQ(h.data->cleanups, 1);
    EXPECT_EQ(h.data->gameSystemLoads, 0);
    EXPECT_TRUE(h.notifier.snackbars.isEmpty());
    EXPECT_FALSE(controller.isLoading());
}

TEST(AppControllerGameSystems, RemovedBranchWithoutRostersOnlyLeavesTheList)
{
    Harness h;
    h.data->downloaded = {QStringLiteral("wh40k-10e_main"), QStringLiteral("wh40k-10e_dev")};
    h.data->updateResult = {{QStringLiteral("Removed Branches"), {QStringLiteral("wh40k-10e_dev")}}};
    AppController controller(h.services());
    run(controller.loadGameSystems());
    // An empty progress callback is allowed. No roster uses the removed branch, so it just drops
    // out of the list and the user gets no message.
    run(controller.checkAllGameSystemsForUpdates({}));
    EXPECT_EQ(controller.gameSystems(), QStringList{QStringLiteral("wh40k-10e_main")});
    EXPECT_TRUE(h.notifier.snackbars.isEmpty());
}

TEST(AppControllerGameSystems, RemovedBranchWithRostersAndNoMainBranchWarns)
{
    Harness h;
    h.data->downloaded = {QStringLiteral("wh40k-10e_dev")};
    h.data->updateResult = {{QStringLiteral("Removed Branches"), {QStringLiteral("wh40k-10e_dev")}}};
    AppController controller(h.services());
    run(controller.loadGameSystems());
    ArmyListMetadata summary;
    summary.id = QStringLiteral("r1");
    summary.gameSystemName = QStringLiteral("wh40k-10e_dev");
    // A single summary on the removed branch is enough to turn the silent removal into a warning.
    // No main branch is downloaded, so there is nothing to move the roster to.
    controller.setArmyListMetadata({summary});
    run(controller.checkAllGameSystemsForUpdates({}));
    ASSERT_EQ(h.notifier.snackbars.size(), 1);
    EXPECT_EQ(h.notifier.snackbars.first().title, QStringLiteral("Branch Removed"));
    EXPECT_EQ(h.notifier.snackbars.first().message,
              QStringLiteral("The dev branch of wh40k-10e has been removed. Please download the main branch to "
                             "continue using your army lists."));
    EXPECT_EQ(h.notifier.snackbars.first().durationMs, 5000);
    EXPECT_TRUE(controller.gameSystems().isEmpty());
    // The roster still names the removed branch. Nothing is rewritten without a main branch to
    // point to, although the branch itself has left the list of systems.
    EXPECT_EQ(controller.armyListMetadata().first().gameSystemName, QStringLiteral("wh40k-10e_dev"));
}

TEST(AppControllerGameSystems, UpdatedSystemWithoutRostersLoadsNothing)
{
    Harness h;
    h.data->gameSystem = gameSystem();
    h.data->updateResult = {{QStringLiteral("Updated"), {QStringLiteral("wh40k-10e")}}};
    AppController controller(h.services());
    QStringList progress;
    run(controller.checkAllGameSystemsForUpdates([&](const QString& p) { progress << p; }));
    // The update reports the bare system name, and the progress text shows its display form. The
    // message appears even though no roster uses the system and no load follows.
    EXPECT_TRUE(progress.contains(QStringLiteral("Updating Warhammer 40,000 10th Edition...")));
    EXPECT_EQ(h.data->gameSystemLoads, 0);
    EXPECT_TRUE(h.data->catalogueLoads.isEmpty());
}

namespace {

// Stores a roster file as the roster library keeps it and returns its summary.
ArmyListMetadata storeRoster(const TempDataDir& dataDir, const QString& id, const QString& catalogueName)
{
    QDir().mkpath(dataDir.filePath(QStringLiteral("army_lists")));
    ArmyListPtr roster = ArmyList::create(QStringLiteral("wh40k-10e_main"), id, QStringLiteral("Roster ") + id);
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->catalogue = catalogueName;
    // The file is named after the roster id, for example army_lists/a1.xml, so the id in the
    // returned summary leads back to it.
    QFile file(dataDir.filePath(QStringLiteral("army_lists/%1.xml").arg(id)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ArmyListParser::generateXmlUtf8(*roster));
    // Closing flushes the buffered XML, so the complete file is on disk before a controller reads
    // it.
    file.close();
    ArmyListMetadata summary = ArmyListMetadata::fromArmyList(*roster);
    // System and catalogue are set again on the summary, so both are certain to match the stored
    // file. The update uses them to find the affected rosters and to group them by catalogue.
    summary.gameSystemName = QStringLiteral("wh40k-10e_main");
    summary.catalogue = catalogueName;
    return summary;
}

} // namespace

TEST(AppControllerGameSystems, UpdatedSystemRecalculatesRostersOncePerCatalogueAndSkipsUnloadable)
{
    TempDataDir dataDir;
    Harness h;
    h.data->gameSystem = gameSystem();
    h.data->cataloguesByName[QStringLiteral("Army")] = catalogue(QStringLiteral("army"), QStringLiteral("Army"));
    // "Broken" has no file: its load fails and leaves "Army" current.
    h.data->updateResult = {{QStringLiteral("Updated"), {QStringLiteral("wh40k-10e")}}};
    AppController controller(h.services());
    // Broken is listed first but loaded second, after Army. That order matters: when its load
    // fails, Army is still the current catalogue, and roster b1 must be skipped and not
    // recalculated with the wrong data.
    controller.setArmyListMetadata({storeRoster(dataDir, QStringLiteral("b1"), QStringLiteral("Broken")),
                                    storeRoster(dataDir, QStringLiteral("a1"), QStringLiteral("Army")),
                                    storeRoster(dataDir, QStringLiteral("a2"), QStringLiteral("Army"))});

    QStringList recalculated;
    // Notes which roster is current at each change signal, so the sequence shows what was worked
    // on. One roster may signal more than once, so repeats are removed before comparing, which
    // keeps the order of first appearance.
    QObject::connect(&controller, &AppController::currentArmyListChanged, [&] {
        recalculated << controller.currentArmyList()->id;
    });
    run(controller.checkAllGameSystemsForUpdates({}));

    // One system load serves all three rosters, and the Army catalogue is loaded once for both a1
    // and a2. The update names the system without a branch, yet it matches rosters stored under
    // its main branch.
    EXPECT_EQ(h.data->gameSystemLoads, 1);
    EXPECT_EQ(h.data->catalogueLoads, (QStringList{QStringLiteral("Army"), QStringLiteral("Broken")}));
    recalculated.removeDuplicates();
    EXPECT_EQ(recalculated, (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
    EXPECT_EQ(controller.currentCatalogue()->id, QStringLiteral("army"));
    EXPECT_FALSE(controller.isLoading());
}
