// Runs the whole export service against a fake tool server, scripted prompts and temporary
// folders, and judges it by what the person was shown, what the server received and which files
// exist. A test sets up its roster and answers, builds the exporter with service(), drives exports
// to their end with run() and then reads the records. Exports that work from the stored roster
// need store() first. A saved file is removed once its dialog has ended, so its content is
// captured in the onSaveAs callback.
#define ZX_USE_UTF8 1
#include "exchange_support.h"

#include "exchange/export_files.h"
#include "exchange/export_service.h"
#include "exchange/roster_json.h"
#include "fakes/fake_list_tools.h"
#include "gamedata/army_list_parser.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Wraps a value in a task for a dependency that has to return one. The value is a by-value
// parameter, so it lives in the coroutine and not in the lambda that made the call.
QCoro::Task<QString> ready(QString value)
{
    co_return value;
}

// The count is raised through a pointer, so the counter must outlive the task; the tests pass the
// fixture's own.
QCoro::Task<QString> fixedLink(QString link, int* calls)
{
    ++*calls;
    co_return link;
}

QCoro::Task<QString> failingLink(int* calls)
{
    ++*calls;
    throw std::runtime_error("backend refused the share");
    // Never reached, but a co_return is what makes this function a coroutine. The exception is
    // therefore kept in the task and appears when the task is awaited, as with a real failed
    // request, and not at the call.
    co_return QString();
}

// An image in which no symbol is found gives an empty string, which no expected link equals.
QString decodeQr(const QString& path)
{
    const QImage grey = QImage(path).convertToFormat(QImage::Format_Grayscale8);
    const auto result = ZXing::ReadBarcode(
        ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine())));
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

// GoogleTest makes a new fixture for each test, so requests, answers and folders start afresh. The
// exporter keeps pointers and lambdas into these members; tests hold it as a local, so it is
// destroyed before them.
class ExportServiceTest : public ::testing::Test {
protected:
    FakeListTools tools;
    ScriptedPrompts prompts;
    TempDataDir data;
    QTemporaryDir exports;
    // Asked for through a lambda, so a test can change or clear it after the exporter was built;
    // the same goes for `online`.
    QString opponentXml;
    bool online = true;
    int shareCalls = 0;
    // Copied when service() runs: set it before, or build a new exporter after a change. The same
    // goes for toolLimit.
    std::function<QCoro::Task<QString>(ArmyListPtr)> createShare;
    // Each folder handed out, oldest first, so constLast() belongs to the latest request for one.
    QStringList folders;
    std::chrono::milliseconds toolLimit{3000};

    std::unique_ptr<ExportService> service()
    {
        ExportServiceDeps deps;
        deps.prompts = &prompts;
        deps.endpoints = Endpoints::defaults();
        deps.endpoints.auspexArray = tools.baseUrl();
        deps.endpoints.yellowScribe = tools.baseUrl();
        deps.endpoints.backend = tools.baseUrl();
        // The tests meet these two hosts as addresses passed to openUrl, which the prompts merely
        // record, so no server has to answer there.
        deps.endpoints.war40k = QStringLiteral("https://war40k.example");
        deps.endpoints.armyAssist = QStringLiteral("https://armyassist.example");
        deps.isOnline = [this]() { return online; };
        deps.opponentRosterXml = [this]() { return opponentXml; };
        deps.dataDir = [path = data.path()]() { return ready(path); };
        deps.createShare = createShare;
        // Numbers the folders by how many were handed out before, export-1 being the first, so no
        // two requests within a test share one.
        deps.exportFolder = [this]() {
            const QString folder = QDir(exports.path()).filePath(QStringLiteral("export-%1").arg(folders.size() + 1));
            QDir().mkpath(folder);
            folders << folder;
            return folder;
        };
        deps.outsideToolLimit = toolLimit;
        return std::make_unique<ExportService>(deps);
    }

    // Puts the roster where the archive and YellowScribe exports look for it. The file is named by
    // id, so renaming a roster does not move it, but its content is a snapshot: store again after
    // a change. A failed ASSERT in here leaves this helper and not the test that called it.
    void store(const ArmyList& roster)
    {
        QDir().mkpath(data.filePath(QStringLiteral("army_lists")));
        QFile file(data.filePath(QStringLiteral("army_lists/") + roster.id + QStringLiteral(".xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope, before an export can read it.
        file.write(ArmyListParser::generateXmlUtf8(roster));
    }
};

} // namespace

// A roster's name never becomes a path: each export lands in its own fresh folder.
TEST_F(ExportServiceTest, HostileAndOddRosterNamesExportInsideAFreshFolder)
{
    auto exporter = service();
    for (const QString& name : {QStringLiteral("../../x"), QStringLiteral("Crusade: Week 1"), QStringLiteral("CON"),
                                QStringLiteral("..")}) {
        auto roster = patrolRoster();
        roster->name = name;
        QByteArray written;
        // Must read the file inside the callback, since it is gone when the export returns.
        // `written` belongs to this round of the loop, so the callback is replaced in each round
        // before the export runs.
        prompts.onSaveAs = [&](const QString& path) { written = readBytes(path); };
        run(exporter->exportRosterJson(roster));
        ASSERT_FALSE(prompts.saved.isEmpty()) << name.toStdString() << " " << prompts.snackbars.join(u'\n').toStdString();
        const QFileInfo file(prompts.saved.constLast());
        // An equal folder means that the name added no path of its own, neither upwards nor into a
        // subfolder.
        EXPECT_EQ(file.absolutePath(), folders.constLast()) << name.toStdString();
        EXPECT_EQ(written, indentedJson(buildRosterJson(*roster)));
        EXPECT_FALSE(file.exists()) << "the temporary file is removed after the save";
    }
    EXPECT_EQ(QFileInfo(prompts.saved[0]).fileName(), QStringLiteral("_.._x.json"));
    EXPECT_EQ(QFileInfo(prompts.saved[1]).fileName(), QStringLiteral("Crusade__Week_1.json"));
    EXPECT_EQ(QFileInfo(prompts.saved[3]).fileName(), QStringLiteral("roster.json"));
    // Failures are reported as snackbars, so an empty list shows that all four names were exported
    // without one.
    EXPECT_TRUE(prompts.snackbars.isEmpty());
    // Nothing was written beside the export folders.
    EXPECT_EQ(QDir(exports.path()).entryList(QDir::Files).size(), 0);
    // Used as it stands from inside export-1, "../../x.json" would land exactly here, one level
    // above the exports folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(exports.path()).filePath(QStringLiteral("../x.json"))));
}

// File systems take names of at most 255 bytes; CJK characters are three each in UTF-8.
TEST_F(ExportServiceTest, LongRosterNamesExportUnderAFileNameOfAtMost255Bytes)
{
    auto exporter = service();
    // 84 characters of three bytes make 252, and ".json" brings that to 257, just over the limit.
    // The others are far over it: 900, 300 and 360 bytes before the extension.
    for (const QString& name : {QString(84, QChar(0x6226)), QString(300, QChar(0x6226)), QString(300, u'a'),
                                QString::fromUtf8("\xF0\x9F\x9B\xA1").repeated(90)}) {
        auto roster = patrolRoster();
        roster->name = name;
        // Cleared in each round, so that the single saved path below is this round's.
        prompts.saved.clear();
        prompts.snackbars.clear();
        run(exporter->exportRosterJson(roster));
        ASSERT_EQ(prompts.saved.size(), 1) << name.size() << " " << prompts.snackbars.join(u'\n').toStdString();
        const QString fileName = QFileInfo(prompts.saved.constLast()).fileName();
        EXPECT_LE(fileName.toUtf8().size(), 255);
        EXPECT_TRUE(fileName.endsWith(QStringLiteral(".json")));
        // Nothing in these names needs replacing, so without the five characters of ".json" the
        // file name must be an unchanged beginning of the roster's name.
        EXPECT_TRUE(name.startsWith(fileName.chopped(5))) << "cut on a character boundary";
    }
}

TEST_F(ExportServiceTest, TextIsShownAndRoszHoldsTheStoredRosterThatReadsBackEqual)
{
    auto exporter = service();
    auto roster = patrolRoster();
    run(exporter->exportText(roster, QStringLiteral("simple")));
    ASSERT_EQ(prompts.texts.size(), 1);
    // The heading joins the roster's name, its faction, the choice under Detachment and the summed
    // costs.
    EXPECT_TRUE(prompts.texts[0].startsWith(u"Patrol - Iron Guard - Vanguard Strike (275 Points)\n"));

    // No stored file yet: the archive export fails with its own message and writes nothing.
    run(exporter->exportRoszFile(roster));
    ASSERT_EQ(prompts.snackbars.size(), 1);
    EXPECT_EQ(prompts.snackbars[0], QStringLiteral("Export Failed|Failed to export roster: Roster file not found"));
    EXPECT_TRUE(prompts.saved.isEmpty());

    // The archive is built from this file and not from the roster in memory, which is why the
    // export above failed although it was given a complete roster.
    store(*roster);
    QList<QPair<QString, QByteArray>> entries;
    // Stays in place for the second archive further down, which replaces the entries read here.
    prompts.onSaveAs = [&](const QString& path) { entries = readZipEntries(readBytes(path)); };
    run(exporter->exportRoszFile(roster));
    ASSERT_EQ(prompts.saved.size(), 1);
    EXPECT_TRUE(prompts.saved[0].endsWith(u"/Patrol.rosz"));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].first, QStringLiteral("Patrol.ros"));
    const ArmyListPtr back = ArmyListParser::parseArmyList(entries[0].second);
    ASSERT_TRUE(back);
    // Compares the rosters through their XML, which covers everything the writer puts out in one
    // check.
    EXPECT_EQ(ArmyListParser::generateXml(*back), ArmyListParser::generateXml(*roster));

    // The real 2,000-point roster too.
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    const auto real = realSpaceMarineRoster();
    ASSERT_TRUE(real);
    store(*real);
    run(exporter->exportRoszFile(real));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].first, QStringLiteral("Gladius_Strike.ros"));
    const ArmyListPtr realBack = ArmyListParser::parseArmyList(entries[0].second);
    ASSERT_TRUE(realBack);
    EXPECT_EQ(ArmyListParser::generateXml(*realBack), ArmyListParser::generateXml(*real));
    // Counted on the objects themselves, so selections missing from both XML texts would still be
    // noticed.
    EXPECT_EQ(realBack->forces().first()->selections.size(), real->forces().first()->selections.size());
}

TEST_F(ExportServiceTest, PayloadToolOpensOnlyAfterConsentAndFallsBackToTheClipboard)
{
    auto exporter = service();
    auto roster = patrolRoster();
    prompts.confirmAnswer = false;
    // A refusal must leave no trace: neither the browser nor the clipboard may receive the
    // address.
    run(exporter->exportRosterJsonEncodedTest(roster));
    ASSERT_EQ(prompts.confirmations.size(), 1);
    EXPECT_EQ(prompts.confirmations[0], QStringLiteral("Open WAR 40K|This will open your army list in WAR 40K in your "
                                                       "default browser. Do you want to continue?"));
    EXPECT_TRUE(prompts.opened.isEmpty());
    EXPECT_TRUE(prompts.clipboard.isEmpty());

    prompts.confirmAnswer = true;
    run(exporter->exportRosterJsonEncodedTest(roster));
    ASSERT_EQ(prompts.opened.size(), 1);
    const QString address = prompts.opened[0].toString();
    const QString prefix = QStringLiteral("https://war40k.example/WAR_40k/#varnhold-json/");
    ASSERT_TRUE(address.startsWith(prefix)) << address.toStdString();
    // What follows the prefix is the whole roster as compact JSON, so the tool needs nothing but
    // the address.
    EXPECT_EQ(decodeUriPayload(address.mid(prefix.size())), QString::fromUtf8(compactJson(buildRosterJson(*roster))));

    // The browser does not start: the address goes to the clipboard.
    prompts.openAnswers = {false};
    // Consent still stands at yes here; it is the opening that fails, and this uses up the one
    // scripted answer, so the next address opens again.
    run(exporter->exportRosterJsonEncodedTest(roster));
    ASSERT_EQ(prompts.clipboard.size(), 1);
    EXPECT_TRUE(prompts.clipboard[0].startsWith(prefix));
    EXPECT_EQ(prompts.snackbars.constLast(),
              QStringLiteral("URL Copied|Export URL copied to clipboard. Please paste it in your browser."));

    // Army Assist carries the detailed text.
    run(exporter->exportToArmyAssist(roster));
    const QString assist = prompts.opened.constLast().toString();
    ASSERT_TRUE(assist.startsWith(u"https://armyassist.example/varnhold/")) << assist.toStdString();
    EXPECT_TRUE(decodeUriPayload(assist.mid(36))->startsWith(u"Patrol - Iron Guard"));
}

// Nothing reaches Auspex Array, the opponent's list included, before the person agrees.
TEST_F(ExportServiceTest, AuspexArraySendsOnlyAfterConsentAndOpensOnlyItsOwnHttpsAddress)
{
    auto exporter = service();
    auto roster = patrolRoster();
    // Both lists are copies of the same patrol roster, so the names are what tells them apart in
    // the message and the request.
    roster->name = QStringLiteral("My List");
    auto opponent = patrolRoster();
    opponent->name = QStringLiteral("Their List");
    // The opponent is supplied as XML, the form the exporter reads, and goes out as a JSON file
    // like the person's own list.
    opponentXml = ArmyListParser::generateXml(*opponent);

    prompts.confirmAnswer = false;
    run(exporter->exportToAuspexArray(roster));
    ASSERT_EQ(prompts.confirmations.size(), 1);
    EXPECT_TRUE(prompts.confirmations[0].contains(u"Their List")) << "the person is told the opponent's list goes too";
    EXPECT_EQ(tools.auspexRequests().size(), 0);

    prompts.confirmAnswer = true;
    run(exporter->exportToAuspexArray(roster));
    ASSERT_EQ(tools.auspexRequests().size(), 1);
    const Json body = Json::parse(tools.auspexRequests()[0].body.toStdString());
    EXPECT_EQ(body["attacker"]["filename"], "My_List.json");
    EXPECT_EQ(body["attacker"]["encoding"], "utf8");
    // The roster travels as JSON text inside a JSON string, so it is compared as text and not as a
    // nested object.
    EXPECT_EQ(body["attacker"]["contents"], compactJson(buildRosterJson(*roster)).toStdString());
    EXPECT_EQ(body["defender"]["filename"], "Their_List.json");
    EXPECT_EQ(tools.auspexRequests()[0].header("Content-Type"), "application/json");
    ASSERT_EQ(prompts.opened.size(), 1);
    EXPECT_EQ(prompts.opened[0].toString(), tools.sharedAddress());

    // Addresses off the tool's host, or without HTTPS, are never opened.
    for (const auto answer : {FakeListTools::Auspex::ForeignUrl, FakeListTools::Auspex::PlainHttpUrl}) {
        tools.setAuspex(answer);
        run(exporter->exportToAuspexArray(roster));
        // Still the one address from the successful export above. A refused address is not offered
        // through the clipboard either, unlike one that merely failed to open.
        EXPECT_EQ(prompts.opened.size(), 1);
        EXPECT_TRUE(prompts.clipboard.isEmpty());
        EXPECT_TRUE(prompts.snackbars.constLast().startsWith(u"Export Failed|Failed to export to Auspex Array: "));
    }
    const struct {
        FakeListTools::Auspex answer;
        const char* snackbar;
    } failures[] = {
        {FakeListTools::Auspex::MissingUrl, "Missing share URL from Auspex Array."},
        {FakeListTools::Auspex::BadGateway, "HTTP 502"},
        {FakeListTools::Auspex::ToolError, "Roster too large"},
    };
    // The fake keeps its answer until it is given another, so each round sets its own. The tool's
    // message must arrive unchanged after the fixed beginning.
    for (const auto& f : failures) {
        tools.setAuspex(f.answer);
        run(exporter->exportToAuspexArray(roster));
        EXPECT_EQ(prompts.snackbars.constLast(),
                  QStringLiteral("Export Failed|Failed to export to Auspex Array: ") + QString::fromLatin1(f.snackbar));
    }
    EXPECT_EQ(prompts.opened.size(), 1);

    // Without a stored opponent the body has no defender.
    opponentXml.clear();
    // Back to the good answer, as the last failure would otherwise still be in force.
    tools.setAuspex(FakeListTools::Auspex::Url);
    run(exporter->exportToAuspexArray(roster));
    EXPECT_FALSE(Json::parse(tools.auspexRequests().constLast().body.toStdString()).contains("defender"));
}

TEST_F(ExportServiceTest, AuspexArrayFallsBackToTheRedirectPageWhenTheBrowserDoesNotStart)
{
    auto exporter = service();
    // The first answer refuses the tool's own address, the second lets the local page open.
    prompts.openAnswers = {false, true};
    run(exporter->exportToAuspexArray(patrolRoster()));
    ASSERT_EQ(prompts.opened.size(), 2);
    // The second thing opened is a file on disk whose script leads on to the address the browser
    // did not take.
    ASSERT_TRUE(prompts.opened[1].isLocalFile());
    const QString page = prompts.opened[1].toLocalFile();
    EXPECT_TRUE(QFileInfo(page).fileName().startsWith(u"auspex_redirect_"));
    EXPECT_TRUE(QString::fromUtf8(readBytes(page)).contains(QStringLiteral("const target = \"") + tools.sharedAddress() + QStringLiteral("\";")));
    // The page opened, so the clipboard is not needed.
    EXPECT_TRUE(prompts.clipboard.isEmpty());
}

TEST_F(ExportServiceTest, YellowScribeUploadsTheRewrittenRosterAfterConsentAndShowsTheCode)
{
    auto exporter = service();
    auto roster = patrolRoster();
    roster->name = QStringLiteral("A/B");
    // Stored after the renaming, so the file's content carries the new name too.
    store(*roster);
    prompts.confirmAnswer = false;
    run(exporter->exportToYellowScribe(roster));
    EXPECT_EQ(tools.scribeRequests().size(), 0);

    prompts.confirmAnswer = true;
    run(exporter->exportToYellowScribe(roster));
    ASSERT_EQ(prompts.codes, QStringList{QStringLiteral("XK29")});
    ASSERT_EQ(tools.scribeRequests().size(), 1);
    const auto request = tools.scribeRequests()[0];
    // The slash in "A/B" must be gone both here and in the archive's entry, since each serves as a
    // file name.
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("filename"), QUrl::FullyDecoded), QStringLiteral("A_B.rosz"));
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    const auto entries = readZipEntries(request.body);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].first, QStringLiteral("A_B.ros"));
    EXPECT_TRUE(ArmyListParser::parseArmyList(entries[0].second));

    const struct {
        FakeListTools::Scribe answer;
        const char* snackbar;
    } failures[] = {
        {FakeListTools::Scribe::Err, "Unknown faction"},
        {FakeListTools::Scribe::ServerError, "Failed to upload roster: upload store down"},
        {FakeListTools::Scribe::CodeNotText, "The YellowScribe code is not a text"},
    };
    for (const auto& f : failures) {
        tools.setScribe(f.answer);
        run(exporter->exportToYellowScribe(roster));
        EXPECT_EQ(prompts.snackbars.constLast(),
                  QStringLiteral("Export Failed|Failed to export to YellowScribe: ") + QString::fromLatin1(f.snackbar));
    }
    // Still the code of the successful upload: a failure shows its message and no code.
    EXPECT_EQ(prompts.codes.size(), 1);
}

// While a tool is waited for a progress dialog shows; a tool that never answers
// ends in the export's failure message and the dialog goes.
TEST_F(ExportServiceTest, AWaitedToolShowsProgressAndOneThatHangsEndsInItsFailure)
{
    // Has to be set before service(), which copies it. A short limit keeps the two hanging exports
    // brief.
    toolLimit = std::chrono::milliseconds(300);
    auto exporter = service();
    auto roster = patrolRoster();
    store(*roster);
    // The successful export comes first, to show that the dialog is closed on the normal path as
    // well.
    run(exporter->exportToYellowScribe(roster));
    EXPECT_EQ(prompts.progressShown, 1);
    EXPECT_EQ(prompts.progressOpen, 0);
    ASSERT_EQ(prompts.codes.size(), 1);

    tools.setScribe(FakeListTools::Scribe::Hang);
    tools.setAuspex(FakeListTools::Auspex::Hang);
    run(exporter->exportToYellowScribe(roster));
    EXPECT_TRUE(prompts.snackbars.constLast().startsWith(u"Export Failed|Failed to export to YellowScribe: "))
        << prompts.snackbars.constLast().toStdString();
    run(exporter->exportToAuspexArray(roster));
    EXPECT_TRUE(prompts.snackbars.constLast().startsWith(u"Export Failed|Failed to export to Auspex Array: "))
        << prompts.snackbars.constLast().toStdString();
    // One dialog for the upload that worked and one for each of the two that hung; all three were
    // closed again.
    EXPECT_EQ(prompts.progressShown, 3);
    EXPECT_EQ(prompts.progressOpen, 0);
    EXPECT_EQ(prompts.codes.size(), 1);
    EXPECT_TRUE(prompts.opened.isEmpty());
}

// A service destroyed while a tool holds its answer: the export still waiting
// ends without touching the service or its prompts (no message, the progress
// dialog left to whoever owns the prompts).
TEST_F(ExportServiceTest, AnExportWaitingForAToolEndsQuietlyWhenItsServiceIsDestroyed)
{
    // Far longer than the test should take, so that the wait is ended by destroying the service
    // and not by the time limit.
    toolLimit = std::chrono::minutes(5);
    auto roster = patrolRoster();
    store(*roster);
    tools.setAuspex(FakeListTools::Auspex::Hang);
    tools.setScribe(FakeListTools::Scribe::Hang);
    // Each case pairs the way to start an export with the count of requests its tool has received,
    // so one loop serves both.
    const struct {
        const char* name;
        std::function<QCoro::Task<>(ExportService&)> start;
        std::function<qsizetype()> asked;
    } cases[] = {
        {"Auspex Array", [&](ExportService& s) { return s.exportToAuspexArray(roster); },
         [&] { return tools.auspexRequests().size(); }},
        {"YellowScribe", [&](ExportService& s) { return s.exportToYellowScribe(roster); },
         [&] { return tools.scribeRequests().size(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto exporter = service();
        const qsizetype before = c.asked();
        const QStringList snackbars = prompts.snackbars;
        // Taken anew in each round, because the first case leaves its dialog open: the second
        // starts at 1 and is expected to reach 2.
        const int progress = prompts.progressOpen;
        // Not passed to run(), which would wait for the end. A QCoro task starts at once and goes
        // on until it first has to wait, so the export is already under way here.
        QCoro::Task<> exporting = c.start(*exporter);
        // The arrived request shows that the export has passed the consent and is waiting for the
        // answer, the state in which the service is to be destroyed.
        ASSERT_TRUE(waitUntil([&] { return c.asked() > before; }));
        EXPECT_EQ(prompts.progressOpen, progress + 1);
        exporter.reset();
        // The task object outlives the service and must still finish, although the tool never
        // replies.
        ASSERT_TRUE(waitUntil([&] { return exporting.isReady(); }));
        EXPECT_EQ(prompts.snackbars, snackbars);
        EXPECT_EQ(prompts.progressOpen, progress + 1);
        EXPECT_TRUE(prompts.opened.isEmpty());
    }
}

TEST_F(ExportServiceTest, WebShareChecksTheConnectionThenShowsTheLinkWithItsQrImage)
{
    // Assigned before service(), which takes a copy.
    createShare = [this](ArmyListPtr) { return fixedLink(QStringLiteral("https://varnhold.app/s/Ab3xY90"), &shareCalls); };
    auto exporter = service();
    auto roster = patrolRoster();

    online = false;
    run(exporter->showWebSharingDialog(roster));
    EXPECT_EQ(prompts.notices, QStringList{QStringLiteral("No Internet Connection")});
    // While offline the backend is not even asked.
    EXPECT_EQ(tools.healthRequests().size(), 0);

    online = true;
    tools.setHealthStatus(503);
    run(exporter->showWebSharingDialog(roster));
    EXPECT_EQ(prompts.notices.constLast(), QStringLiteral("Connection Issue"));
    ASSERT_EQ(tools.healthRequests().size(), 1);
    EXPECT_EQ(tools.healthRequests()[0].header("User-Agent"), "Varnhold/1.0");
    // The link is made after the health check has succeeded, so neither failed attempt created a
    // share.
    EXPECT_EQ(shareCalls, 0);

    tools.setHealthStatus(200);
    QString qrPath;
    QString decoded;
    // Decodes the image while the dialog counts as open. Both variables keep the latest call's
    // result, so qrPath changes again with the second share below.
    prompts.onShare = [&](const QString& path) {
        qrPath = path;
        decoded = decodeQr(path);
    };
    run(exporter->showWebSharingDialog(roster));
    EXPECT_EQ(shareCalls, 1);
    EXPECT_EQ(prompts.shares, QStringList{QStringLiteral("https://varnhold.app/s/Ab3xY90")});
    EXPECT_EQ(QFileInfo(qrPath).fileName(), QStringLiteral("qr_k1-aa-bb.png"));
    EXPECT_EQ(decoded, QStringLiteral("https://varnhold.app/s/Ab3xY90"));
    EXPECT_FALSE(QFileInfo::exists(qrPath)) << "Close removes the image";
    // Neither the offline attempt nor the one with status 503 got as far as the progress dialog.
    EXPECT_EQ(prompts.progressShown, 1);
    EXPECT_EQ(prompts.progressOpen, 0);

    prompts.shareEnd = IExportPrompts::ShareDialogEnd::Dismissed;
    run(exporter->showWebSharingDialog(roster));
    // This is the second share's image, in a folder of its own, and not the one that was removed
    // above.
    EXPECT_TRUE(QFileInfo::exists(qrPath)) << "a click outside leaves the image";
}

TEST_F(ExportServiceTest, WebShareFailuresCloseTheProgressAndNameTheError)
{
    createShare = [this](ArmyListPtr) { return failingLink(&shareCalls); };
    auto exporter = service();
    // The link fails after the progress dialog was opened, so the export has to close it on the
    // error path too.
    run(exporter->showWebSharingDialog(patrolRoster()));
    EXPECT_EQ(prompts.progressOpen, 0);
    EXPECT_EQ(prompts.snackbars,
              QStringList{QStringLiteral("Share Failed|Failed to generate shareable content: backend refused the share")});

    // An id of another shape never names the image file, and no share is made for it.
    createShare = [this](ArmyListPtr) { return fixedLink(QStringLiteral("https://varnhold.app/s/x1"), &shareCalls); };
    // A new exporter is needed, as the first one still holds its copy of the failing function.
    exporter = service();
    auto roster = patrolRoster();
    // The id becomes part of the image's file name, as in qr_k1-aa-bb.png, so its shape is checked
    // before anything else happens.
    roster->id = QStringLiteral("../../escaped");
    shareCalls = 0;
    // The failed share above has already asked for the backend's health; without clearing, that
    // request would be counted below.
    tools.http().clearRequests();
    run(exporter->showWebSharingDialog(roster));
    EXPECT_EQ(shareCalls, 0);
    EXPECT_EQ(tools.healthRequests().size(), 0);
    EXPECT_TRUE(prompts.shares.isEmpty());
    EXPECT_TRUE(prompts.snackbars.constLast().startsWith(u"Share Failed|"));
    EXPECT_FALSE(QFileInfo::exists(QDir(exports.path()).filePath(QStringLiteral("escaped.png"))));
    EXPECT_TRUE(QDir(exports.path()).entryList(QStringList{QStringLiteral("*.png")}, QDir::Files).isEmpty());
}
