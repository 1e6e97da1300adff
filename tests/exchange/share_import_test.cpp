// Shared rosters by link, id and QR image, against the loopback backend.

#include "../cloud/cloud_fixture.h"
#include "exchange_support.h"

#include "exchange/export_files.h"
#include "exchange/share_import.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// A coroutine of its own, not a lambda: lambda coroutines keep no copy of their captures.
QCoro::Task<QStringList> readyNames(QStringList names)
{
    // The by-value parameter lives in the coroutine's frame, so it is still there when the task
    // resumes.
    co_return names;
}

// Gives an empty string, not a test failure, when the fixture file cannot be opened.
QString smallRosterXml()
{
    QFile f(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/gamedata/fixtures/small_roster.xml"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Joins the loopback backend with switches for what the import asks about its surroundings. A test
// sets online or downloaded, puts a share in the backend and runs the import with sources().
class ShareImportTest : public CloudTest {
protected:
    // The callbacks capture the fixture and read its members when called, so later changes are
    // seen, but the sources must not outlive the test. The client is kept alive by the shared
    // pointer in fetch.
    ShareImportSources sources(std::shared_ptr<FirebaseRestService> client)
    {
        ShareImportSources s;
        s.isOnline = [this] { return online; };
        s.fetch = [client](QString id) { return client->getSharedList(std::move(id)); };
        s.downloadedGameSystems = [this] { return readyNames(downloaded); };
        // The authority is host and port together, as link() writes them; the host alone would
        // lose the port.
        s.shareHost = QUrl(backend.baseUrl()).authority();
        s.limit = std::chrono::milliseconds(3000);
        return s;
    }
    QString link(const QString& id) const { return backend.baseUrl() + QStringLiteral("/s/") + id; }

    bool online = true;
    QStringList downloaded{QStringLiteral("wh40k-10e_main")};
};

} // namespace

TEST(ShareIds, FromLinksAndCodes)
{
    // On the share host the id is what follows /s/, without query or fragment. On another host it
    // is the last path part with its query, so xyz?q=1 comes back whole. Bare text is trimmed and
    // taken as the id.
    const QString host = QStringLiteral("share.example.org");
    const struct {
        const char* text;
        const char* id;
    } cases[] = {
        {"https://share.example.org/s/abc123", "abc123"},
        {"share.example.org/s/abc123", "abc123"},
        {"https://share.example.org/s/abc123?utm=x#top", "abc123"},
        {"https://share.example.org/s/", ""},
        {"other.host/path/xyz?q=1", "xyz?q=1"},
        {"  abc123  ", "abc123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extractListIdFromUrl(QString::fromLatin1(c.text), host), QLatin1String(c.id)) << c.text;
    }
    // A name without an ending gets _main and the ending _Brindlecoat is replaced by it, but _dev
    // is kept.
    EXPECT_EQ(normalizeSharedGameSystemName(QStringLiteral("wh40k-10e")), u"wh40k-10e_main");
    EXPECT_EQ(normalizeSharedGameSystemName(QStringLiteral("wh40k-10e_Brindlecoat")), u"wh40k-10e_main");
    EXPECT_EQ(normalizeSharedGameSystemName(QStringLiteral("wh40k-10e_dev")), u"wh40k-10e_dev");
}

TEST_F(ShareImportTest, LinkCodeAndTheirRefusals)
{
    auto client = makeClient();
    // The share leaves out the _main ending that the downloaded system has, so the import works
    // only if the name is normalized before the check.
    backend.setShare(QStringLiteral("known1"),
                     Json{{"name", "A"}, {"gameSystemName", "wh40k-10e"}, {"rosterData", smallRosterXml().toStdString()}});
    const auto byLink = run(importSharedList(sources(client), link(QStringLiteral("known1"))));
    ASSERT_TRUE(byLink.roster);
    EXPECT_FALSE(byLink.notice);
    // The sharer's name is cleaned like a typed name.
    EXPECT_EQ(byLink.roster->name, u"Strike Force & Co");
    // Stored under the game system it was checked against, not the file's display name.
    EXPECT_EQ(byLink.roster->gameSystemName, u"wh40k-10e_main");
    EXPECT_TRUE(run(importSharedList(sources(client), QStringLiteral(" known1 "))).roster);

    // The _MAIN case shows that game system names are compared with regard to case. A link without
    // an id is a failed import, while an id the backend does not know is a list not found.
    const struct {
        const char* what;
        std::function<void()> arrange;
        QString text;
        const char* title;
        const char* message;
    } refusals[] = {
        {"offline", [this] { online = false; }, QStringLiteral("known1"), "No Internet",
         "Please connect to the internet to import a list."},
        {"unknown id", [] {}, link(QStringLiteral("missing9")), "Error", "List not found."},
        {"data not downloaded", [this] { downloaded = {QStringLiteral("wh40k-10e_MAIN")}; }, QStringLiteral("known1"),
         "Game System Required", "Please download the wh40k-10e_main game system first."},
        {"not an id", [] {}, link(QString()), "Import Failed", "Failed to import list from QR code"},
        {"server error", [this] { backend.setFault(Fault::ServerError); }, QStringLiteral("known1"), "Import Failed",
         "Failed to import list from QR code"},
    };
    for (const auto& r : refusals) {
        // The cases change shared state, so it is put back before each one; otherwise the offline
        // case would decide the outcome of those after it.
        online = true;
        downloaded = {QStringLiteral("wh40k-10e_main")};
        backend.setFault(Fault::None);
        r.arrange();
        const auto outcome = run(importSharedList(sources(client), r.text));
        EXPECT_FALSE(outcome.roster) << r.what;
        ASSERT_TRUE(outcome.notice) << r.what;
        EXPECT_EQ(outcome.notice->title, QLatin1String(r.title)) << r.what;
        EXPECT_EQ(outcome.notice->message, QLatin1String(r.message)) << r.what;
    }
}

// A share is held to a size and a time before its roster is parsed.
TEST_F(ShareImportTest, LargeOrSlowSharesAreRefused)
{
    auto client = makeClient();
    backend.setShare(QStringLiteral("big1"),
                     Json{{"gameSystemName", "wh40k-10e_main"}, {"rosterData", smallRosterXml().toStdString()}});
    auto capped = sources(client);
    // The fixture roster has to be longer than 1000 bytes for this cap to refuse it.
    capped.maxRosterBytes = 1000;
    const auto big = run(importSharedList(capped, QStringLiteral("big1")));
    EXPECT_FALSE(big.roster);
    ASSERT_TRUE(big.notice);
    EXPECT_EQ(big.notice->title, u"Import Failed");

    backend.setFault(Fault::Hang);
    auto quick = sources(client);
    // The backend gives no answer, so the import has to end by its own limit; 50 ms keeps the test
    // short.
    quick.limit = std::chrono::milliseconds(50);
    const auto slow = run(importSharedList(quick, QStringLiteral("big1")));
    EXPECT_FALSE(slow.roster);
    ASSERT_TRUE(slow.notice);
    EXPECT_EQ(slow.notice->message, u"Network error. Please check your connection and try again.");
    backend.setFault(Fault::None);
}

// A backend that cannot be reached is told as a network error, by code and by QR code.
TEST_F(ShareImportTest, UnreachableBackendIsANetworkError)
{
    // Just the backend address changes. The fixture still says it is online, so the failure has to
    // come from the fetch, not from the connection check.
    CloudSettings unreachable = settings();
    unreachable.endpoints.backend = refusingAddress();
    auto client = FirebaseRestService::create(unreachable, makeStore(credentials));
    for (const bool qr : {false, true}) {
        auto s = sources(client);
        s.fromQrCode = qr;
        const auto outcome = run(importSharedList(s, QStringLiteral("known1")));
        EXPECT_FALSE(outcome.roster);
        ASSERT_TRUE(outcome.notice);
        EXPECT_EQ(outcome.notice->title, u"Import Failed");
        EXPECT_EQ(outcome.notice->message, u"Network error. Please check your connection and try again.") << qr;
    }
}

// The QR code of a share link, saved as a PNG and read back, imports the share.
TEST_F(ShareImportTest, QrImageOfAShareLink)
{
    auto client = makeClient();
    backend.setShare(QStringLiteral("qr7"),
                     Json{{"gameSystemName", "wh40k-10e"}, {"rosterData", smallRosterXml().toStdString()}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("share.png"));
    // Going through a file covers the PNG encoding as well as the drawn code.
    ASSERT_TRUE(qrImage(link(QStringLiteral("qr7")), 300).save(path));
    const auto text = decodeQrText(QImage(path));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, link(QStringLiteral("qr7")));
    // The decoded text is the whole link, so the import still has to take the id out of it.
    EXPECT_TRUE(run(importSharedList(sources(client), *text)).roster);
    // A picture without a code and a null image both give no text, rather than an empty one.
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_FALSE(decodeQrText(blank));
    EXPECT_FALSE(decodeQrText(QImage()));
}
