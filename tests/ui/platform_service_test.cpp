/*
 * Drives PlatformService through its share and copy calls with a scripted save dialog, and judges
 * each share by the outcome it returns, the bytes on disk and the notice on show. The fixture
 * gives the service pointers to its own dialog and notifier. A test therefore sets the dialog's
 * answer and path first, runs the task to its end with test::run, and then reads back what the
 * dialog was asked and what the notifier holds.
 */
#include "support/test_env.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/platform_service.h"
#include "ui_log_capture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// A save dialog that answers as the test says and records what it was asked.
class ScriptedSaveDialog : public ISaveFileDialog {
public:
    enum class Answer { Choose, Cancel, Fail };
    Answer answer = Answer::Choose;
    QString chosenPath;
    QString askedName;
    QString askedLabel;
    QString askedExtension;
    int asked = 0;

    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString filterLabel,
                                                       QString extension) override
    {
        // The request is recorded before an answer is picked, so it can be checked after a cancel
        // or a failure too.
        ++asked;
        askedName = suggestedName;
        askedLabel = filterLabel;
        askedExtension = extension;
        if (answer == Answer::Fail) {
            // Thrown inside a coroutine, this is kept in the task and comes out where the caller
            // awaits it, not at the call itself. Its text ends up in the error notice.
            throw std::runtime_error("dialog unavailable");
        }
        if (answer == Answer::Cancel) {
            co_return std::nullopt;
        }
        co_return chosenPath;
    }
};

// A file that cannot be opened reads as empty, so compare the result with content that is not
// empty if a missing file must fail the check.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Must return void, because ASSERT_TRUE returns from the function it stands in; a failure here
// leaves this helper but not the test that called it. The file closes on return, so the bytes are
// there for the next reader.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class PlatformServiceTest : public ::testing::Test {
protected:
    void SetUp() override { m_notifier.dismissAll(); }

    test::TempDataDir m_dir;
    ScriptedSaveDialog m_dialog;
    Notifier m_notifier;
    // Declared last so that it is built after the dialog and notifier it points to, and destroyed
    // before them.
    PlatformService m_platform{&m_dialog, &m_notifier};
};

// Split so that "\x01" is not read as the longer escape "\x01b".
const QByteArray kBytes("\x00\x01" "binary\r\nbytes\xff", 16);

} // namespace

TEST_F(PlatformServiceTest, SavesTheFirstFileUnchangedAndSaysSo)
{
    // The payload holds a zero byte, a CR LF pair and 0xff, so a copy that stopped at the zero or
    // translated line ends would not compare equal.
    writeFile(m_dir.filePath("report.pdf"), kBytes);
    writeFile(m_dir.filePath("second.pdf"), "other");
    // These 22 bytes are longer than the 16 that replace them, so a target that was overwritten
    // but not cut short would show a leftover tail.
    writeFile(m_dir.filePath("target.pdf"), "old content to replace");
    m_dialog.chosenPath = m_dir.filePath("target.pdf");
    test::UiLogCapture log;
    const ShareOutcome outcome =
        test::run(m_platform.shareFiles({m_dir.filePath("report.pdf"), m_dir.filePath("second.pdf")}));
    EXPECT_EQ(outcome, ShareOutcome::Saved);
    // Two paths went in, but the dialog is asked once, with the name of the first.
    EXPECT_EQ(m_dialog.asked, 1);
    EXPECT_EQ(m_dialog.askedName, QStringLiteral("report.pdf"));
    EXPECT_EQ(m_dialog.askedLabel, QStringLiteral("Files"));
    // The dialog gets the extension without its dot, while the log lines below keep it.
    EXPECT_EQ(m_dialog.askedExtension, QStringLiteral("pdf"));
    EXPECT_EQ(readFile(m_dir.filePath("target.pdf")), kBytes);
    EXPECT_EQ(readFile(m_dir.filePath("report.pdf")), kBytes);
    EXPECT_EQ(m_notifier.currentTitle(), QStringLiteral("Success"));
    EXPECT_EQ(m_notifier.currentMessage(), QStringLiteral("File saved successfully to ") + m_dir.filePath("target.pdf"));
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("INFO File name: report"), QStringLiteral("INFO Extension: .pdf"),
                                        QStringLiteral("INFO File name with extension: report.pdf")}));
}

TEST_F(PlatformServiceTest, SuggestedNamesAndFilters)
{
    struct Case {
        const char* file;
        const char* defaultExtension;
        const char* suggested;
        const char* filter;
    };
    // Only the last dot splits off an extension, so my.army.rosz gives rosz, and a leading dot
    // does not count, so .hidden becomes .hidden.json. An extension the file already has wins over
    // the default: qr.png stays png although .pdf is offered.
    const Case cases[] = {
        {"roster", ".json", "roster.json", "json"},
        {"my.army.rosz", ".rosz", "my.army.rosz", "rosz"},
        {".hidden", ".json", ".hidden.json", "json"},
        {"qr.png", ".pdf", "qr.png", "png"},
        {"noext", ".pdf", "noext.pdf", "pdf"},
    };
    for (const Case& c : cases) {
        QString filter;
        // The loop creates none of these files; the name and filter are worked out from the path
        // text.
        EXPECT_EQ(PlatformService::suggestedNameFor(m_dir.filePath(c.file), c.defaultExtension, &filter),
                  QString::fromUtf8(c.suggested));
        EXPECT_EQ(filter, QString::fromUtf8(c.filter)) << c.file;
    }
    writeFile(m_dir.filePath("roster"), kBytes);
    m_dialog.chosenPath = m_dir.filePath("out.json");
    test::UiLogCapture log;
    EXPECT_EQ(test::run(m_platform.shareFiles({m_dir.filePath("roster")}, QStringLiteral(".json"))), ShareOutcome::Saved);
    EXPECT_EQ(m_dialog.askedName, QStringLiteral("roster.json"));
    EXPECT_EQ(readFile(m_dir.filePath("out.json")), kBytes);
    EXPECT_TRUE(log.contains(QStringLiteral("INFO No extension detected, using default extension: .json")));
}

TEST_F(PlatformServiceTest, CancelIsSilentAndReportedAsCancelled)
{
    writeFile(m_dir.filePath("report.pdf"), kBytes);
    m_dialog.answer = ScriptedSaveDialog::Answer::Cancel;
    EXPECT_EQ(test::run(m_platform.shareFiles({m_dir.filePath("report.pdf")})), ShareOutcome::Cancelled);
    // A cancel is the user's own choice, so neither a success nor an error notice may appear.
    EXPECT_FALSE(m_notifier.hasAny());
}

TEST_F(PlatformServiceTest, FailuresAreReportedAsFailedNeverAsSuccess)
{
    writeFile(m_dir.filePath("report.pdf"), kBytes);
    // The dialog cannot open.
    m_dialog.answer = ScriptedSaveDialog::Answer::Fail;
    EXPECT_EQ(test::run(m_platform.shareFiles({m_dir.filePath("report.pdf")})), ShareOutcome::Failed);
    EXPECT_EQ(m_notifier.currentTitle(), QStringLiteral("Error"));
    EXPECT_EQ(m_notifier.currentMessage(), QStringLiteral("Failed to save file: dialog unavailable"));
    // Cleared between the steps, or the next check for "Error" could be met by this notice.
    m_notifier.dismissAll();

    // The chosen place cannot be written: the file there keeps its content.
    m_dialog.answer = ScriptedSaveDialog::Answer::Choose;
    // Nothing creates missing-folder, so the target cannot be opened for writing.
    m_dialog.chosenPath = m_dir.filePath("missing-folder/out.pdf");
    EXPECT_EQ(test::run(m_platform.shareFiles({m_dir.filePath("report.pdf")})), ShareOutcome::Failed);
    EXPECT_EQ(m_notifier.currentTitle(), QStringLiteral("Error"));
    EXPECT_TRUE(m_notifier.currentMessage().startsWith(QStringLiteral("Failed to save file: ")));
    EXPECT_FALSE(m_platform.lastError().isEmpty());
    m_notifier.dismissAll();

    // The source is gone.
    m_dialog.chosenPath = m_dir.filePath("out.pdf");
    // The target exists beforehand, to show that a missing source is noticed before the target is
    // emptied.
    writeFile(m_dir.filePath("out.pdf"), "keep");
    EXPECT_EQ(test::run(m_platform.shareFiles({m_dir.filePath("gone.pdf")})), ShareOutcome::Failed);
    EXPECT_EQ(readFile(m_dir.filePath("out.pdf")), QByteArray("keep"));
    EXPECT_EQ(m_notifier.currentTitle(), QStringLiteral("Error"));
}

TEST_F(PlatformServiceTest, EmptyListDoesNothing)
{
    EXPECT_EQ(test::run(m_platform.shareFiles({})), ShareOutcome::NothingToShare);
    EXPECT_EQ(m_dialog.asked, 0);
}

TEST_F(PlatformServiceTest, CopyTextTwiceCopiesTwice)
{
    QStringList shown;
    // With no context object the lambda runs inside the emit, so the list is filled by the time
    // shareText returns.
    QObject::connect(&m_platform, &PlatformService::textShareRequested, [&](const QString& t) { shown << t; });
    m_platform.shareText(QStringLiteral("army list"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("army list")});
    m_platform.copyToClipboard(QStringLiteral("army list"));
    m_platform.copyToClipboard(QStringLiteral("army list"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("army list"));
    EXPECT_EQ(m_notifier.currentTitle(), QStringLiteral("Copied"));
    EXPECT_EQ(m_notifier.currentMessage(), QStringLiteral("Content copied to clipboard"));
    // The first notice is on show and the second waits behind it: equal texts are not merged into
    // one.
    EXPECT_EQ(m_notifier.queuedCount(), 1);
}
