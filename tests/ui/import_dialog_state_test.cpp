// The import dialog's state over the loopback backend.

#include "../cloud/cloud_fixture.h"

#include "../exchange/real_export_roster.h"

#include "engine/cost_service.h"
#include "engine/iusernotifier.h"
#include "exchange/export_files.h"
#include "exchange/text_export.h"
#include "exchange/text_import_service.h"
#include "ui/roster/import_dialog_state.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

using namespace varnhold;
using namespace varnhold::test;

namespace {

QCoro::Task<QString> readyFolder(QString folder)
{
    co_return folder;
}

// A coroutine of its own, not a lambda: lambda coroutines keep no copy of their captures.
QCoro::Task<QStringList> readyNames(QStringList names)
{
    co_return names;
}

class RecordingNotifier final : public IUserNotifier {
public:
    void showSnackbar(const QString& title, const QString& message, int, Placement) override
    {
        shown << title + u'|' + message;
    }
    void showListDialog(const QString&, const QStringList&, const QString&) override {}
    QStringList shown;
};

class ImportDialogTest : public CloudTest {
protected:
    ImportDialogServices services()
    {
        client = makeClient();
        ImportDialogServices s;
        s.sources.isOnline = [this] { return online; };
        s.sources.fetch = [c = client](QString id) { return c->getSharedList(std::move(id)); };
        s.sources.downloadedGameSystems = [] { return readyNames({QStringLiteral("wh40k-10e_main")}); };
        s.sources.shareHost = QUrl(backend.baseUrl()).authority();
        s.store = [this](ArmyListPtr roster) -> QCoro::Task<> {
            stored << roster->name;
            co_return;
        };
        s.notifier = &notifier;
        return s;
    }

    // Pasted text read over the game data at `folder`.
    ImportDialogServices textServices(const QString& folder)
    {
        ImportDialogServices s = services();
        s.gameDataFolder = [folder]() -> QCoro::Task<QString> { return readyFolder(folder); };
        return s;
    }

    void share(const QString& id)
    {
        QFile f(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/gamedata/fixtures/small_roster.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        backend.setShare(id, Json{{"gameSystemName", "wh40k-10e"}, {"rosterData", f.readAll().toStdString()}});
    }

    std::shared_ptr<FirebaseRestService> client;
    RecordingNotifier notifier;
    QStringList stored;
    bool online = true;
};

} // namespace

TEST_F(ImportDialogTest, CodeAndLinkImportTheSameRosterAndCloseTheDialog)
{
    share(QStringLiteral("code42"));
    ImportDialogState state(services());
    QSignalSpy closed(&state, &ImportDialogState::closeRequested);
    EXPECT_TRUE(run(state.importCode(QStringLiteral("code42"), false)));
    EXPECT_TRUE(run(state.importCode(backend.baseUrl() + QStringLiteral("/s/code42"), false)));
    EXPECT_EQ(stored, (QStringList{QStringLiteral("Strike Force & Co"), QStringLiteral("Strike Force & Co")}));
    EXPECT_EQ(closed.count(), 2);
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(notifier.shown.last(), u"Imported|Strike Force & Co added to your lists");
}

// Each opening starts empty: the link of the last import is not typed into
// again, nor fetched a second time by a bare "Import".
TEST_F(ImportDialogTest, OpeningAgainStartsEmpty)
{
    share(QStringLiteral("code42"));
    auto s = services();
    s.cameraAvailable = [] { return false; };
    ImportDialogState state(s);
    state.setShareCode(backend.baseUrl() + QStringLiteral("/s/code42"));
    EXPECT_TRUE(run(state.importCode(state.shareCode(), false)));
    state.setPastedText(QStringLiteral("++ Army Roster ++"));
    state.openScanner();
    state.showResult(QStringLiteral("Imported"), {QStringLiteral("a note")});

    state.reset();
    EXPECT_EQ(state.shareCode(), QString());
    EXPECT_EQ(state.pastedText(), QString());
    EXPECT_EQ(state.scannerMessage(), QString());
    EXPECT_EQ(state.resultTitle(), QString());
    EXPECT_TRUE(state.resultWarnings().isEmpty());
    state.submit();
    EXPECT_EQ(stored.size(), 1);
}

TEST_F(ImportDialogTest, FailuresKeepTheDialogOpenWithTheirMessages)
{
    ImportDialogState state(services());
    QSignalSpy busy(&state, &ImportDialogState::busyChanged);
    QSignalSpy closed(&state, &ImportDialogState::closeRequested);
    online = false;
    EXPECT_FALSE(run(state.importCode(QStringLiteral("code42"), false)));
    EXPECT_EQ(busy.count(), 0); // offline never turns the busy flag on
    online = true;
    EXPECT_FALSE(run(state.importCode(QStringLiteral("nothere1"), false)));
    EXPECT_FALSE(run(state.importCode(QStringLiteral("   "), false)));
    EXPECT_EQ(notifier.shown, (QStringList{QStringLiteral("No Internet|Please connect to the internet to import a list."),
                                           QStringLiteral("Error|List not found."),
                                           QStringLiteral("Import Failed|Failed to import list")}));
    EXPECT_EQ(closed.count(), 0);
    EXPECT_FALSE(state.busy());
    EXPECT_TRUE(stored.isEmpty());
}

TEST_F(ImportDialogTest, QrPicturesAndAMissingCamera)
{
    share(QStringLiteral("qr42"));
    auto s = services();
    s.cameraAvailable = [] { return false; };
    ImportDialogState state(s);
    state.openScanner();
    EXPECT_TRUE(state.scannerMessage().contains(u"No camera was found"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(qrImage(backend.baseUrl() + QStringLiteral("/s/qr42"), 240).save(path));
    EXPECT_TRUE(run(state.importImage(QImage(path))));
    EXPECT_EQ(stored.size(), 1);
    QImage blank(100, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_FALSE(run(state.importImage(blank)));
    EXPECT_EQ(notifier.shown.last(), u"No QR Code|No QR code was found in this picture.");
}

// Pasted text is read over the real game data off the UI thread; what could not be
// placed stays on show, and a text that cannot be read says why.
TEST_F(ImportDialogTest, PastedTextImportsWithItsWarningsOnShow)
{
    const QString data = bsdataDir();
    if (data.isEmpty()) {
        GTEST_SKIP() << "no game data";
    }
    ImportDialogState state(textServices(data));
    QSignalSpy closed(&state, &ImportDialogState::closeRequested);
    ASSERT_TRUE(state.textImportAvailable());

    EXPECT_FALSE(run(state.importPastedText(QStringLiteral("  \n "))));
    EXPECT_TRUE(state.resultTitle().isEmpty());

    // A refusal is the reader's own message, whole, under "Import Failed".
    const QString refusal = QStringLiteral(
        "Text format is not recognized as Varnhold detailed, GW, or New Recruit. Signals did not meet known-format "
        "thresholds: NR(header=false,char=false), GW(score=0), Detailed(header=false,categories=0,unitPts=0,"
        "bullets=0).");
    EXPECT_FALSE(run(state.importPastedText(QStringLiteral("just some words"))));
    EXPECT_EQ(state.resultTitle(), u"Import Failed");
    EXPECT_EQ(state.resultWarnings(), QStringList{refusal});
    EXPECT_EQ(notifier.shown.last(), QStringLiteral("Import Failed|") + refusal);
    EXPECT_TRUE(stored.isEmpty());

    const QString text = QStringLiteral("Waaagh - Orks - War Horde (1000 Points)\n\nBattleline:\n"
                                        "Boyz (85 pts)\n  \u2022 1x Golden Toof\n");
    // Read, but not saved before the player has seen what was found.
    EXPECT_TRUE(run(state.importPastedText(text)));
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_TRUE(state.awaitingConfirmation());
    EXPECT_EQ(state.resultTitle(), u"Check \u201cWaaagh\u201d before it is saved");
    EXPECT_EQ(state.resultSummary().value(0), u"Army: Orks");
    EXPECT_EQ(state.resultSummary().value(1), u"Units: 1 found of 1 in the text");
    EXPECT_TRUE(state.resultSummary().value(2).endsWith(u" found of 1,000 in the text"))
        << state.resultSummary().join(u'\n').toStdString();
    EXPECT_EQ(state.resultSummary().value(3), u"Not matched: 1 (listed below)");
    // How the text was read, what could not be matched, then what the importer
    // repaired, then the rules the list still breaks.
    const QStringList warnings = state.resultWarnings();
    ASSERT_GE(warnings.size(), 5) << warnings.join(u'\n').toStdString();
    EXPECT_EQ(warnings.mid(0, 2), (QStringList{QStringLiteral("GW format detection failed; falling back to detailed parser."),
                                               QStringLiteral("Wargear not found: Golden Toof")}));
    for (const QString& warning : warnings.mid(2, warnings.size() - 5)) {
        EXPECT_TRUE(warning.startsWith(u"Auto-repair: ")) << warning.toStdString();
    }
    EXPECT_EQ(warnings.mid(warnings.size() - 3),
              (QStringList{QStringLiteral("Constraint validation still failed after auto-repair: 2 violation(s)."),
                           QStringLiteral("Constraint: Boyz > 9-19 Boyz: requires min of 9, but has 0"),
                           QStringLiteral("Constraint: Boyz > Boss Nob > Big Choppa and Slugga: requires min of 1, "
                                          "but has 0")}));
    EXPECT_EQ(closed.count(), 0);
    EXPECT_FALSE(state.busy());

    EXPECT_TRUE(run(state.storePendingImport()));
    EXPECT_EQ(stored, QStringList{QStringLiteral("Waaagh")});
    EXPECT_FALSE(state.awaitingConfirmation());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(notifier.shown.last(), u"Imported|Waaagh added to your lists");
}

// This app's Detailed Text of a roster a player keeps comes back unit for unit,
// and what the roster held beyond its units (its notes and counters) is listed
// before anything is saved, never dropped without a word.
TEST_F(ImportDialogTest, AnExportedListNamesWhatItLeavesOut)
{
    const QString data = bsdataDir();
    VARNHOLD_REQUIRE_REAL_DATA(!data.isEmpty());
    const auto original = realKeptRoster(data);
    ASSERT_TRUE(original);
    ImportDialogState state(textServices(data));
    const QString text = generateTextExportNow(*original, QStringLiteral("detailed"), {}, {});
    ASSERT_TRUE(run(state.importPastedText(text)));
    const QString total = QLocale(QLocale::English).toString(CostService().calculateTotalPoints(*original));
    qsizetype units = 0;
    for (const auto& s : original->forces().first()->selections) {
        const QString type = s->type.value_or(QString());
        units += type == u"unit" || type == u"model";
    }
    EXPECT_EQ(state.resultSummary(),
              (QStringList{QStringLiteral("Army: Imperium - Space Marines"),
                           QStringLiteral("Units: %1 found of %1 in the text").arg(units),
                           QStringLiteral("Points: %1 found of %1 in the text").arg(total),
                           QStringLiteral("Left out: 4 (listed below)")}));
    EXPECT_EQ(state.resultWarnings(),
              (QStringList{QStringLiteral("GW format detection failed; falling back to detailed parser."),
                           QStringLiteral("Note not imported: Plan"), QStringLiteral("Note not imported: Opponent"),
                           QStringLiteral("Counter not imported: Command Points: 3"),
                           QStringLiteral("Counter not imported: Victory Points: 10")}));
    EXPECT_TRUE(run(state.storePendingImport()));
    EXPECT_EQ(stored, QStringList{original->name});
}

// The import's own repairs of the roster (a Warlord it named) are shown before
// anything is saved, counted in the summary and listed with the rest.
TEST_F(ImportDialogTest, TheImportsRepairsAreShownBeforeTheListIsSaved)
{
    const QString data = bsdataDir();
    VARNHOLD_REQUIRE_REAL_DATA(!data.isEmpty());
    ImportDialogState state(textServices(data));
    ASSERT_TRUE(run(state.importPastedText(QStringLiteral(
        "Vanguard - Space Marines - Gladius Task Force (500 Points)\n\nCharacter:\nCaptain (80 pts)\n"))));
    const QString repair = QStringLiteral("Auto-repair: added Warlord to \"Captain\".");
    EXPECT_TRUE(state.resultWarnings().contains(repair)) << state.resultWarnings().join(u'\n').toStdString();
    qsizetype repairs = 0;
    for (const QString& warning : state.resultWarnings()) {
        repairs += warning.startsWith(u"Auto-repair: ") ? 1 : 0;
    }
    EXPECT_TRUE(state.resultSummary().contains(QStringLiteral("Repaired: %1 (listed below)").arg(repairs)))
        << state.resultSummary().join(u'\n').toStdString();
    EXPECT_TRUE(stored.isEmpty());
}

// What the roster still breaks after the repairs is the player's to see as
// much as what was repaired: every warning of the import is listed, in order,
// also when the rules it breaks are all there is to tell.
TEST_F(ImportDialogTest, TheRulesAnImportedListStillBreaksAreShown)
{
    const QString data = bsdataDir();
    VARNHOLD_REQUIRE_REAL_DATA(!data.isEmpty());
    ImportDialogState state(textServices(data));
    const struct {
        const char* name;
        QString text;
        QStringList shown; // among the warnings
        bool onlyRules;
    } cases[] = {
        {"repairs and too many models",
         QStringLiteral("Vanguard - Space Marines - Gladius Task Force (500 Points)\n\nBattleline:\n"
                        "Intercessor Squad (200 pts)\n  \u2022 25x Intercessor\n    \u2022 25x Bolt rifle\n"),
         {QStringLiteral("Auto-repair: added mandatory \"Intercessor Sergeant\" to \"Intercessor Squad\" (min 1)."),
          QStringLiteral("Constraint validation still failed after auto-repair: 7 violation(s)."),
          QStringLiteral("Constraint: Force must have exactly one Warlord, but has none"),
          QStringLiteral("Constraint: Intercessor Squad > Intercessors: requires max of 10, but has 26")},
         false},
        {"only the rules broken",
         QStringLiteral("Strike - Space Marines - Gladius Task Force\n\nCharacter:\nCaptain (80 pts)\n"
                        "  \u2022 Warlord\nCaptain (80 pts)\nCaptain (80 pts)\nCaptain (80 pts)\n"),
         {QStringLiteral("Constraint validation still failed after auto-repair: 8 violation(s)."),
          QStringLiteral("Constraint: Captain: requires max of 3, but has 4")},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(state.importPastedText(c.text)));
        const QStringList shown = state.resultWarnings();
        EXPECT_EQ(shown, TextImportService(data).importText(c.text).result.warnings);
        for (const QString& line : c.shown) {
            EXPECT_TRUE(shown.contains(line)) << line.toStdString() << "\n" << shown.join(u'\n').toStdString();
        }
        if (c.onlyRules) {
            for (const QString& line : shown) {
                EXPECT_TRUE(line.startsWith(u"Constraint")) << line.toStdString();
            }
        }
        state.cancelImport();
    }
}

// A paste far beyond any real list is refused before anything is read, with the
// limit named; a text at the limit is still read.
TEST_F(ImportDialogTest, PastedTextFarBeyondAnyListIsRefusedUnread)
{
    QTemporaryDir noData;
    ASSERT_TRUE(noData.isValid());
    int asked = 0;
    ImportDialogServices s = services();
    s.gameDataFolder = [&asked, folder = noData.path()]() -> QCoro::Task<QString> {
        ++asked;
        return readyFolder(folder);
    };
    ImportDialogState state(s);

    const QString head = QStringLiteral("Waaagh - Orks - War Horde (1000 Points)\n\nBattleline:\n");
    const QString unit = QStringLiteral("Boyz (85 pts)\n");
    QString huge = head;
    huge.reserve(head.size() + 250'000 * unit.size());
    for (int i = 0; i < 250'000; ++i) {
        huge += unit;
    }
    ASSERT_GT(huge.toUtf8().size(), 3 * 1024 * 1024);
    state.setSelectedTab(1);
    state.setPastedText(huge);
    EXPECT_FALSE(run(state.importPastedText(huge)));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(state.busy());
    EXPECT_FALSE(state.awaitingConfirmation());
    const QString tooLong = QStringLiteral("This text is too long to be a list: at most 100,000 characters can be "
                                           "imported, and it has %1.")
                                .arg(QLocale(QLocale::English).toString(huge.size()));
    EXPECT_EQ(state.resultTitle(), u"Import Failed");
    EXPECT_EQ(state.resultWarnings(), QStringList{tooLong});
    EXPECT_EQ(notifier.shown.last(), QStringLiteral("Import Failed|") + tooLong);
    EXPECT_TRUE(stored.isEmpty());

    // At the limit the text is read (here over no game data, so it fails for that).
    constexpr qsizetype kLimit = 100'000;
    QString atLimit = head;
    while (atLimit.size() + unit.size() <= kLimit) {
        atLimit += unit;
    }
    atLimit += QString(kLimit - atLimit.size(), u' ');
    ASSERT_EQ(atLimit.size(), kLimit);
    EXPECT_FALSE(run(state.importPastedText(atLimit)));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(state.resultWarnings().join(u'\n').contains(u"too long"));
}

// Both fields stop at their limits however much comes in, and say so while
// full; below it they say nothing.
TEST_F(ImportDialogTest, TheFieldsStopAtTheirLimitsAndSaySo)
{
    ImportDialogState state(services());
    struct Field {
        const char* what;
        qsizetype limit;
        std::function<void(const QString&)> set;
        std::function<QString()> text;
        std::function<QString()> notice;
        QString said;
    };
    const Field fields[] = {
        {"pasted text", 100'000, [&](const QString& t) { state.setPastedText(t); }, [&] { return state.pastedText(); },
         [&] { return state.pastedTextNotice(); },
         QStringLiteral("A list can be at most 100,000 characters long; the rest was left out.")},
        {"share code", 1'000, [&](const QString& t) { state.setShareCode(t); }, [&] { return state.shareCode(); },
         [&] { return state.shareCodeNotice(); },
         QStringLiteral("A share code or link has at most 1,000 characters; the rest was left out.")},
    };
    QString huge;
    huge.reserve(3'500'000);
    while (huge.size() < 3'500'000) {
        huge += QStringLiteral("Boyz (85 pts)\n");
    }
    EXPECT_EQ(state.maxPastedTextLength(), 100'000);
    EXPECT_EQ(state.maxShareCodeLength(), 1'000);
    for (const Field& f : fields) {
        SCOPED_TRACE(f.what);
        f.set(huge);
        EXPECT_EQ(f.text(), huge.left(f.limit));
        EXPECT_EQ(f.notice(), f.said);
        f.set(huge.left(f.limit - 1));
        EXPECT_EQ(f.text().size(), f.limit - 1);
        EXPECT_EQ(f.notice(), QString());
        f.set(QStringLiteral("code42"));
        EXPECT_EQ(f.notice(), QString());
        // A character of two units across the limit is left out whole, not halved.
        f.set(QString(f.limit - 1, QChar(u'x')) + QStringLiteral("\U0001F6E1"));
        EXPECT_EQ(f.text(), QString(f.limit - 1, QChar(u'x')));
    }
}

// A pasted share code of megabytes reaches the log as its first few hundred
// characters only, through the dialog and through the client alike.
TEST_F(ImportDialogTest, NothingPastedIsLoggedWhole)
{
    ImportDialogState state(services());
    const QString huge(3'500'000, u'q');
    LogCapture log;
    state.setShareCode(huge);
    EXPECT_FALSE(run(state.importCode(state.shareCode(), false)));
    EXPECT_THROW(run(client->getSharedList(huge)), std::exception);
    ASSERT_FALSE(log.messages().isEmpty());
    for (const QString& line : log.lines()) {
        EXPECT_LT(line.size(), 400) << line.left(120).toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("(3500000 characters)")));
}

// Lists whose header names a faction keyword, not a catalogue: a WTC export of Chaos
// Space Marines comes back as Chaos Space Marines; a "short" export shows its losses
// before anything is saved, and cancelling saves nothing; a header that names no army
// lets the player choose it; a store that fails says why.
TEST_F(ImportDialogTest, PastedListsShowWhatTheyHoldBeforeTheyAreSaved)
{
    const QString data = bsdataDir();
    if (data.isEmpty()) {
        GTEST_SKIP() << "no game data";
    }
    ImportDialogState state(textServices(data));

    const QString rule = QString(63, u'+');
    const QString wtc = rule + QStringLiteral("\nPlayer Name: Alpha\nList Name: Raiders\nFactions Used: Heretic Astartes\n"
                                              "Army Points: 300\nArmy Enhancements (list on which model): None\n"
                                              "Detachment Rule: Veterans of the Long War\n") + rule
                        + QStringLiteral("\n\nCHARACTERS:\nChaos Lord (90 pts)\n  \u2022 Warlord\n\n"
                                         "BATTLELINE:\nLegionaries (90 pts)\n\nCultist Mob (50 pts)\n\n"
                                         "OTHER DATASHEETS:\nHelbrute (140 pts)\n");
    ASSERT_TRUE(run(state.importPastedText(wtc)));
    EXPECT_EQ(state.resultSummary().value(0), u"Army: Chaos - Chaos Space Marines");
    EXPECT_EQ(state.resultSummary().value(1), u"Units: 4 found of 4 in the text");
    state.cancelImport();
    EXPECT_FALSE(state.awaitingConfirmation());

    QFile f(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/exchange/fixtures/space_marines_short.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(run(state.importPastedText(QString::fromUtf8(f.readAll()))));
    EXPECT_EQ(state.resultSummary().value(0), u"Army: Imperium - Space Marines");
    EXPECT_TRUE(state.resultSummary().value(2).endsWith(u" found of 2,030 in the text"));
    EXPECT_NE(state.resultSummary().value(2), u"Points: 2,030 found of 2,030 in the text");
    EXPECT_TRUE(state.resultSummary().value(3).endsWith(u" (listed below)"))
        << state.resultSummary().join(u'\n').toStdString();
    state.cancelImport();
    EXPECT_TRUE(stored.isEmpty());

    const QString unknown = QStringLiteral("Somebody - Nobody Knows - Anything (500 Points)\n\nBattleline:\nBoyz (85 pts)\n");
    EXPECT_FALSE(run(state.importPastedText(unknown)));
    EXPECT_FALSE(state.awaitingConfirmation());
    ASSERT_TRUE(state.catalogueChoices().contains(QStringLiteral("Orks")));
    EXPECT_FALSE(state.catalogueChoices().contains(QStringLiteral("Library - Tyranids")));
    // The accept button reads the text again for the chosen catalogue, then saves it.
    state.setSelectedTab(1);
    QSignalSpy changed(&state, &ImportDialogState::resultChanged);
    state.accept(QStringLiteral("Orks"));
    while (state.busy() || !state.awaitingConfirmation()) {
        ASSERT_TRUE(changed.wait(10000));
    }
    EXPECT_EQ(state.resultSummary().value(0), u"Army: Orks");
    EXPECT_EQ(state.resultSummary().value(1), u"Units: 1 found of 1 in the text");
    QSignalSpy closed(&state, &ImportDialogState::closeRequested);
    state.accept();
    ASSERT_TRUE(closed.count() == 1 || closed.wait(10000));
    EXPECT_EQ(stored, QStringList{QStringLiteral("Somebody")});
    EXPECT_EQ(notifier.shown.last(), u"Imported|Somebody added to your lists");

    auto failing = textServices(data);
    failing.store = [](ArmyListPtr) -> QCoro::Task<> {
        throw std::runtime_error("No space left on device");
        co_return;
    };
    ImportDialogState refused(failing);
    ASSERT_TRUE(run(refused.importPastedText(unknown, QStringLiteral("Orks"))));
    EXPECT_FALSE(run(refused.storePendingImport()));
    EXPECT_EQ(notifier.shown.last(), u"Import Failed|Could not import list: No space left on device");
    EXPECT_TRUE(refused.awaitingConfirmation()); // still there to try again
}

namespace {

// A camera that is there and hands over the frames a test gives it.
class StillCamera final : public IQrCamera {
public:
    bool available() const override { return true; }
    void start() override { m_active = true; }
    void stop() override { m_active = false; }
    bool active() const override { return m_active; }
    void show(const QImage& frame) { emit frameCaptured(frame); }
    void fail(const QString& why) { emit failed(why); }

private:
    bool m_active = false;
};

} // namespace

// The live scanner over a camera stand-in: frames are read off the UI thread and the
// first QR code found is imported; frames arriving meanwhile are dropped.
TEST_F(ImportDialogTest, LiveScannerImportsTheFirstCodeItSees)
{
    share(QStringLiteral("cam42"));
    StillCamera camera;
    auto s = services();
    s.camera = &camera;
    ImportDialogState state(s);
    QSignalSpy closed(&state, &ImportDialogState::closeRequested);
    ASSERT_TRUE(state.cameraAvailable());
    state.openScanner();
    EXPECT_TRUE(camera.active());
    EXPECT_TRUE(state.scanning());

    const QImage code = qrImage(backend.baseUrl() + QStringLiteral("/s/cam42"), 240);
    camera.show(code);
    camera.show(code); // dropped: the first frame is still being read
    ASSERT_TRUE(closed.wait(5000));
    EXPECT_EQ(stored, QStringList{QStringLiteral("Strike Force & Co")});
    EXPECT_FALSE(camera.active());
    EXPECT_FALSE(state.scanning());
}

// A camera that cannot start: the snackbar says so, the scanner stops, and the
// dialog itself shows no message of its own.
TEST_F(ImportDialogTest, ACameraThatFailsToStartIsReportedBySnackbar)
{
    StillCamera camera;
    auto s = services();
    s.camera = &camera;
    ImportDialogState state(s);
    state.openScanner();
    ASSERT_TRUE(state.scanning());
    camera.fail(QStringLiteral("Camera access denied"));
    EXPECT_FALSE(state.scanning());
    EXPECT_FALSE(camera.active());
    EXPECT_EQ(state.scannerMessage(), QString());
    ASSERT_FALSE(notifier.shown.isEmpty());
    EXPECT_EQ(notifier.shown.last(),
              u"Camera Error|Failed to start camera. Please check camera permissions and try again.");
}

// The frame reader on still pictures: a code is read once, a blank frame gives nothing.
TEST(QrFrameDecoderTest, ReadsStillPictures)
{
    QrFrameDecoder decoder;
    QSignalSpy decoded(&decoder, &QrFrameDecoder::decoded);
    QImage blank(120, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QSignalSpy idle(&decoder, &QrFrameDecoder::idle);
    ASSERT_TRUE(decoder.offer(blank));
    EXPECT_FALSE(decoder.offer(blank)); // one frame at a time
    ASSERT_TRUE(idle.wait(5000));
    EXPECT_FALSE(decoder.busy());
    EXPECT_TRUE(decoded.isEmpty());
    ASSERT_TRUE(decoder.offer(qrImage(QStringLiteral("https://share.example.org/s/k3j9x2"), 200)));
    ASSERT_TRUE(decoded.wait(5000));
    EXPECT_EQ(decoded.first().first().toString(), u"https://share.example.org/s/k3j9x2");
    EXPECT_FALSE(decoder.offer(qrImage(QStringLiteral("other"), 200))); // found: no more reading until reset
    decoder.reset();
    EXPECT_TRUE(decoder.offer(blank));
    ASSERT_TRUE(idle.wait(5000));
}
