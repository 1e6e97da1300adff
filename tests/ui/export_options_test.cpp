/*
 * Checks the export dialog from its rules up to its behaviour. A pure function turns the
 * integration switches and the crusade mark into five categories of tiles; ExportOptionsState then
 * offers those categories over a real AppController and starts an export for a tapped tile.
 * RecordingExports takes the exports and logs each with its roster and the dialog's state at that
 * moment. The tests mirror the dialog in a local bool driven by openRequested and closeRequested,
 * so those signals must be connected before openDialog() is called. One more test lets the online
 * checks hang to show that opening does not wait for them.
 */
#include "engine/app_controller.h"
#include "engine/engine_fakes.h"
#include "support/test_env.h"
#include "ui/building/export_options_state.h"
#include "ui/widgets/notifier.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Keeps the order of the tiles, so one list comparison covers both which tiles are offered and
// where they stand.
QStringList titles(const QList<ExportTile>& tiles)
{
    QStringList out;
    for (const auto& t : tiles) {
        out << t.title;
    }
    return out;
}

TEST(ExportOptions, TilesFollowTheCrusadeMarkAndTheSwitches)
{
    struct Case {
        const char* what;
        // Filled by position in the table below, so a changed member order in ExportFlags would
        // quietly alter which switch a row turns on.
        ExportFlags flags;
        bool crusade;
        QStringList text, integrations, reference;
    };
    // The crusade row cannot extend this list, because Full Army Text goes in before WTC Text and
    // not at the end.
    const QStringList fiveTexts = {"Super Simple Text", "Simple Text", "Short Text", "Detailed Text", "WTC Text"};
    // YellowScribe is there even with every switch off. With all six on, six more tiles appear:
    // two integrations and four references. The last row turns on two switches, one for each of
    // those categories, so a tile tied to the wrong switch shows up.
    const std::vector<Case> cases = {
        {"every switch off", {}, false, fiveTexts, {"YellowScribe (TTS)"}, {}},
        {"a crusade roster", {}, true,
         {"Super Simple Text", "Simple Text", "Short Text", "Detailed Text", "Full Army Text", "WTC Text"},
         {"YellowScribe (TTS)"}, {}},
        {"every switch on", {true, true, true, true, true, true}, false, fiveTexts,
         {"YellowScribe (TTS)", "Auspex Array", "Daimon (UnitCrunch)"},
         {"Army Assist", "Adeptus Minimus", "Game Datacards", "WAR 40K"}},
        {"one switch each", {false, true, false, false, true, false}, false, fiveTexts,
         {"YellowScribe (TTS)", "Daimon (UnitCrunch)"}, {"WAR 40K"}},
    };
    for (const Case& c : cases) {
        const QList<ExportCategory> categories = export_options::categories(c.flags, c.crusade);
        // Fatal because the checks below index categories 0 to 4. A category without tiles still
        // counts, as Reference Integrations does in the first row.
        ASSERT_EQ(categories.size(), 5) << c.what;
        QStringList heads;
        for (const auto& k : categories) {
            heads << k.title;
        }
        EXPECT_EQ(heads, QStringList({"Text", "Interactive", "Files", "Integrations", "Reference Integrations"}));
        EXPECT_EQ(titles(categories[0].tiles), c.text) << c.what;
        EXPECT_EQ(titles(categories[1].tiles), QStringList({"Web Link & QR Code"}));
        EXPECT_EQ(titles(categories[2].tiles), QStringList({".rosz", ".json", ".pdf"}));
        EXPECT_EQ(titles(categories[3].tiles), c.integrations) << c.what;
        EXPECT_EQ(titles(categories[4].tiles), c.reference) << c.what;
    }
}

// Records which export ran with which roster, and whether the dialog had closed by then.
class RecordingExports : public IExportService {
public:
    // An entry reads "pdf@r2", with " while open" at its end if the dialog had not closed yet, so
    // a wrong order shows as a different string.
    QStringList calls;
    // Must be set before the first export: record() calls it without a check, and calling an empty
    // std::function throws.
    std::function<bool()> dialogOpen;
    // A QCoro::Task starts its body at the call, and this one never suspends. The entry is
    // therefore logged before the call returns, while the referenced roster pointer is still
    // alive.
    QCoro::Task<> record(QString call, const ArmyListPtr& roster)
    {
        // The + operators bind tighter than <<, so the pieces form one list entry. A null roster
        // leaves the id empty, as in "web@".
        calls << call + "@" + (roster ? roster->id : QString()) + (dialogOpen() ? " while open" : "");
        co_return;
    }
    QCoro::Task<> exportText(ArmyListPtr r, QString b, bool u) override
    {
        // The suffix is what tells text:full from text:detailed, since both arrive here with
        // "detailed" as their format.
        return record("text " + b + (u ? " +undeployed" : ""), r);
    }
    QCoro::Task<> showWebSharingDialog(ArmyListPtr r) override { return record("web", r); }
    QCoro::Task<> exportRoszFile(ArmyListPtr r) override { return record("rosz", r); }
    QCoro::Task<> exportRosterJson(ArmyListPtr r) override { return record("json", r); }
    QCoro::Task<> exportPdf(ArmyListPtr r) override { return record("pdf", r); }
    QCoro::Task<> exportToYellowScribe(ArmyListPtr r) override { return record("yellowscribe", r); }
    QCoro::Task<> exportToAuspexArray(ArmyListPtr r) override { return record("auspex", r); }
    QCoro::Task<> exportToDaimonUnitCrunch(ArmyListPtr r) override { return record("unitcrunch", r); }
    QCoro::Task<> exportToArmyAssist(ArmyListPtr r) override { return record("armyassist", r); }
    QCoro::Task<> exportToAdeptusMinimus(ArmyListPtr r) override { return record("adeptusminimus", r); }
    QCoro::Task<> exportToGameDatacards(ArmyListPtr r) override { return record("gamedatacards", r); }
    QCoro::Task<> exportRosterJsonEncodedTest(ArmyListPtr r) override { return record("war40k", r); }
};

TEST(ExportOptions, DialogSnapshotAccordionAndTiles)
{
    TempDataDir data;
    AppController controller; // offline: the refresh keeps the switches as they are (all hidden)
    auto roster = ArmyList::create("sys", "r1", "Roster");
    controller.setCurrentArmyList(roster);
    RecordingExports exports;
    bool open = false;
    exports.dialogOpen = [&open] { return open; };
    ExportOptionsState state(controller, exports);
    QObject::connect(&state, &ExportOptionsState::openRequested, [&open] { open = true; });
    QObject::connect(&state, &ExportOptionsState::closeRequested, [&open] { open = false; });

    run(state.openDialog());
    ASSERT_TRUE(open);
    // -1 stands for no open category.
    EXPECT_EQ(state.expandedIndex(), -1);
    EXPECT_EQ(titles(state.offered()[3].tiles), QStringList({"YellowScribe (TTS)"}));
    EXPECT_TRUE(state.offered()[4].tiles.isEmpty());

    // One category open at a time; closing another one changes nothing.
    state.setExpanded(0, true);
    // Category 0 is still open here; the single index moves from 0 to 2 without a separate close.
    state.setExpanded(2, true);
    EXPECT_EQ(state.expandedIndex(), 2);
    const QVariantList shown = state.categoryList();
    EXPECT_FALSE(shown[0].toMap().value("expanded").toBool());
    EXPECT_TRUE(shown[2].toMap().value("expanded").toBool());
    state.setExpanded(0, false);
    EXPECT_EQ(state.expandedIndex(), 2);
    state.setExpanded(2, false);
    EXPECT_EQ(state.expandedIndex(), -1);

    // Each tile closes the dialog first and exports the roster current at the tap.
    auto other = ArmyList::create("sys", "r2", "Other");
    // Changed after the dialog was opened, so an entry with r1 would show that the roster had been
    // fixed at opening.
    controller.setCurrentArmyList(other);
    for (const char* action : {"text:short", "text:detailed", "text:full", "text:super_simple", "web", "pdf", "war40k"}) {
        // The previous tile has closed the dialog. Without setting this again, the missing " while
        // open" would prove nothing from the second action on.
        open = true;
        run(state.run(action));
    }
    EXPECT_EQ(exports.calls, QStringList({"text short@r2", "text detailed@r2", "text detailed +undeployed@r2",
                                          "text super_simple@r2", "web@r2", "pdf@r2", "war40k@r2"}));
}

// Online, the outside tools' checks take their time (offline, up to their
// timeout): the dialog is open before they answer, and their answers add the
// tools' tiles to it.
TEST(ExportOptions, OpensAtOnceAndTheChecksFillInTheToolsWhenTheyAnswer)
{
    TempDataDir data;
    FakeIdentity identity;
    // Auspex Array belongs to category 3, the other two tools to category 4, so the answers have
    // to change both.
    identity.visible = {{QStringLiteral("gamedatacards"), true}, {QStringLiteral("war40k"), true},
                        {QStringLiteral("auspexarray"), true}};
    identity.modes = {{QStringLiteral("gamedatacards"), FakeIdentity::Mode::Hang},
                      {QStringLiteral("war40k"), FakeIdentity::Mode::Hang},
                      {QStringLiteral("auspexarray"), FakeIdentity::Mode::Hang}};
    // Well below the 10000 ms timeout given to the controller, so the checks end with an answer
    // and not by timing out.
    identity.hangFor = std::chrono::milliseconds(300);
    FakeConnectivity connectivity;
    AppControllerServices services;
    services.identity = &identity;
    services.connectivity = &connectivity;
    AppController controller(services);
    controller.setIntegrationTimeoutMs(10000);
    controller.setCurrentArmyList(ArmyList::create("sys", "r1", "Roster"));
    RecordingExports exports;
    ExportOptionsState state(controller, exports);
    bool open = false;
    QObject::connect(&state, &ExportOptionsState::openRequested, [&open] { open = true; });

    // The task is held and not yet driven to its end, which leaves time to look at the dialog
    // while the tools are still unanswered.
    auto opening = state.openDialog();
    EXPECT_TRUE(open) << "the dialog waits for the online checks";
    ASSERT_EQ(state.offered().size(), 5);
    EXPECT_EQ(titles(state.offered()[0].tiles).size(), 5) << "the texts are there at once";
    EXPECT_TRUE(state.offered()[4].tiles.isEmpty()) << "no answer yet";
    // Shows that checks are really under way; an empty category 4 alone could also mean that
    // nothing was asked.
    EXPECT_GT(*identity.hanging, 0);
    state.setExpanded(4, true);

    // Created after the first fill, so it counts just the changes that come with the answers.
    QSignalSpy refreshed(&state, &ExportOptionsState::categoriesChanged);
    run(std::move(opening));
    EXPECT_EQ(*identity.hanging, 0);
    EXPECT_GE(refreshed.count(), 1);
    EXPECT_EQ(titles(state.offered()[3].tiles), QStringList({"YellowScribe (TTS)", "Auspex Array"}));
    EXPECT_EQ(titles(state.offered()[4].tiles), QStringList({"Game Datacards", "WAR 40K"}));
    EXPECT_EQ(state.expandedIndex(), 4) << "the player's open category stays open";
}

TEST(ExportOptions, StandInSaysTheExportIsNotAvailable)
{
    Notifier notifier;
    // The service is given the notifier's address, so the notifier is declared first and destroyed
    // last.
    UnavailableExportService exports(&notifier);
    run(exports.exportPdf(ArmyList::create("sys", "r1", "Roster")));
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("This export is not available yet"));
}

} // namespace
