// The import dialog's state over the loopback backend.

#include "../cloud/cloud_fixture.h"

#include "engine/iusernotifier.h"
#include "exchange/export_files.h"
#include "ui/roster/import_dialog_state.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace varnhold;
using namespace varnhold::test;

namespace {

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
