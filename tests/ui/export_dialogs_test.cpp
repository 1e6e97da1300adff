/*
 * Plays the view's part for the export dialogs. A question returns a task that stays pending while
 * its dialog is open; the test reads the open flag, answers as a view would, and then collects the
 * result from the task.
 */
#include "support/test_env.h"
#include "ui/exchange/export_dialogs.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/platform_service.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// Answers as if the user had cancelled. It is here because the platform service is built with a
// save dialog.
class NoSaveDialog : public ISaveFileDialog {
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString, QString) override { co_return std::nullopt; }
};

} // namespace

// Each question waits for its view's answer; the flags say which dialog is up.
TEST(ExportDialogs, QuestionsWaitForTheViewsAnswers)
{
    NoSaveDialog saveDialog;
    Notifier notifier;
    PlatformService platform(&saveDialog, &notifier);
    QList<QUrl> opened;
    ExportDialogs dialogs(&platform, &notifier, [&](const QUrl& url) {
        opened << url;
        return true;
    });

    // The task is kept, not awaited: it can finish only after answerConfirm(), so waiting here
    // would block the test. The dialog is up as soon as the call returns.
    auto asking = dialogs.confirm(QStringLiteral("Open WAR 40K"), QStringLiteral("Continue?"), QStringLiteral("Open"));
    EXPECT_TRUE(dialogs.confirmOpen());
    EXPECT_EQ(dialogs.confirmTitle(), QStringLiteral("Open WAR 40K"));
    // A second question while one is open is a no, and leaves the first alone.
    EXPECT_FALSE(test::run(dialogs.confirm(QStringLiteral("Other"), QString(), QString())));
    EXPECT_EQ(dialogs.confirmTitle(), QStringLiteral("Open WAR 40K"));
    dialogs.answerConfirm(true);
    EXPECT_FALSE(dialogs.confirmOpen());
    EXPECT_TRUE(test::run(std::move(asking)));

    auto sharing = dialogs.showShare(QStringLiteral("Share Patrol"), QStringLiteral("https://x.test/s/1"),
                                     QStringLiteral("/tmp/qr_k1-aa-bb.png"));
    EXPECT_TRUE(dialogs.shareOpen());
    // The view needs a URL for the image, so the plain path comes back as a local file URL.
    EXPECT_EQ(dialogs.shareImage(), QUrl::fromLocalFile(QStringLiteral("/tmp/qr_k1-aa-bb.png")));
    dialogs.copyLink();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://x.test/s/1"));
    EXPECT_EQ(notifier.currentTitle(), QStringLiteral("Copied"));
    dialogs.closeShare(false);
    // The task is moved into run() because it cannot be copied.
    EXPECT_EQ(test::run(std::move(sharing)), IExportPrompts::ShareDialogEnd::Closed);

    auto code = dialogs.showCode(QStringLiteral("XK29"));
    EXPECT_TRUE(dialogs.codeOpen());
    dialogs.closeCode();
    test::run(std::move(code));
    EXPECT_FALSE(dialogs.codeOpen());

    // The result is what the opener passed in above returned, here true.
    EXPECT_TRUE(test::run(dialogs.openUrl(QUrl(QStringLiteral("https://a.example/")))));
    EXPECT_EQ(opened.size(), 1);
}
