// A named pipe where the start reads or writes a file of the data folder: the
// reader or writer gives up at once, as for any file it cannot use, instead of
// waiting for a partner that never comes.

#include "core/atomic_file.h"
#include "core/env.h"
#include "core/error.h"
#include "core/internal/encrypted_file_credential_store.h"
#include "core/internal/log_file_writer.h"
#include "core/preference_file.h"
#include "core/regular_file.h"

#include "support/pipe_watch.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <sys/stat.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Turns a throw into text the cases can compare: the what() of a std::exception, or a null string
// when work ends normally. Anything thrown that is not a std::exception passes through and fails
// the test.
QString failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A vault that holds no key and drops what it is given, so the store under test has to turn to its
// key file, which is the pipe.
class NoVault : public StoreKeyVault {
public:
    QCoro::Task<std::optional<QByteArray>> readKey() override { co_return std::nullopt; }
    QCoro::Task<> writeKey(QByteArray) override { co_return; }
};

LogRecord logLine(const QString& message)
{
    LogRecord r;
    r.level = LogLevel::Info;
    r.message = message;
    r.loggerName = QStringLiteral("Varnhold");
    r.time = std::chrono::system_clock::now();
    return r;
}

} // namespace

TEST(NamedPipes, TheDataFolderFilesReadOrWrittenAtStartRefuseAPipeWithoutWaiting)
{
    // Each case wraps one reader or writer so that its outcome comes back as text, whether it
    // reports by exception, by return value or by callback.
    const struct {
        const char* file;
        // The failure it ends in, or empty for none; "-" when it must fail in any words.
        std::function<QString(const QString& path)> use;
        const char* failure;
    } cases[] = {
        {"preferences.ini",
         [](const QString& path) { return failureOf([&] { PreferenceFile(path).readAll(); }); },
         "could not be read: it is not a regular file"},
        {"preferences.ini (a change)",
         [](const QString& path) {
             // A change reads the present contents before it writes, so it ends in the same read
             // failure as readAll() and the pipe is not replaced.
             return failureOf([&] { PreferenceFile(path).change({{QStringLiteral("theme"), QStringLiteral("dark")}}); });
         },
         "could not be read: it is not a regular file"},
        {".env", [](const QString& path) { return failureOf([&] { run(Env::load(path)); }); },
         "it is not a regular file"},
        {"secure_store.key",
         [](const QString& path) {
             // The store is given the folder, not the file; the pipe lies in it under the name
             // secure_store.key.
             const auto store = std::make_shared<EncryptedFileCredentialStore>(std::make_shared<NoVault>(),
                                                                               QFileInfo(path).absolutePath());
             return failureOf([&] { run(store->read(QStringLiteral("auth_token"))); });
         },
         "it is not a regular file"},
        {"logs/varnhold.log",
         [](const QString& path) {
             // The writer reports through a callback, not an exception. The counter is atomic so
             // that it counts rightly whichever thread calls it.
             std::atomic<int> failures = 0;
             LogFileWriter writer(path, [&] { ++failures; });
             writer.append(logLine(QStringLiteral("started")));
             // Without this wait the counter and isOn() could be looked at before the line was
             // tried.
             writer.waitUntilWritten();
             // One report and a writer turned off give "off". Two reports, or a writer still on,
             // give an empty string, which does not contain "off", and the case fails.
             return failures.load() == 1 && !writer.isOn() ? QStringLiteral("off") : QString();
         },
         "off"},
        {"sync_sent.jsonl",
         [](const QString& path) {
             const auto failed = appendLinesToFile(path, "{\"id\":\"a\"}\n");
             return failed ? failed->message : QString();
         },
         "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh folder for each case: two of them use preferences.ini, and mkfifo fails on a
        // path that exists.
        TempDataDir data;
        // Cuts the note after the first blank: "preferences.ini (a change)" becomes
        // "preferences.ini", while "logs/varnhold.log" stays whole.
        const QString path = data.filePath(QString::fromLatin1(c.file).section(u' ', 0, 0));
        // mkfifo makes no parent folders, and the log file lies in a subfolder.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Set up before the pipe is used, so that a blocked open is released and reported by
        // stop() instead of hanging the test run.
        PipeWatch watch(path);
        const QString failure = c.use(path);
        EXPECT_FALSE(watch.stop()) << "waited on the pipe until it was released";
        EXPECT_TRUE(failure.contains(QString::fromLatin1(c.failure))) << failure.toStdString();
        // The pipe is left where it was.
        EXPECT_FALSE(QFileInfo(path).isFile());
        // isFile() is also false where nothing exists, so this second check tells a pipe left in
        // place from one that was removed.
        EXPECT_TRUE(QFileInfo::exists(path));
    }
}

// The opener itself, for each way it opens: a pipe, a folder and a link to a
// pipe are refused; a regular file and a link to one open.
TEST(NamedPipes, OnlyRegularFilesOpen)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    const QString file = dir.filePath(QStringLiteral("file"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        // The scope closes the file, so the text is on disk before the opens below.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("text\n");
    }
    ASSERT_TRUE(QFile::link(pipe, dir.filePath(QStringLiteral("to-pipe"))));
    ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("to-file"))));
    // "." leads to the temporary folder itself and stands for the folder case.
    const struct {
        const char* name;
        bool opens;
    } targets[] = {{"pipe", false}, {"to-pipe", false}, {".", false}, {"file", true}, {"to-file", true}};
    // None of these modes truncates: WriteOnly alone would empty the file, and the later reads
    // would no longer find "text".
    const QIODevice::OpenMode modes[] = {QIODevice::ReadOnly, QIODevice::WriteOnly | QIODevice::Append,
                                         QIODevice::ReadWrite};
    for (const auto& t : targets) {
        for (const auto mode : modes) {
            SCOPED_TRACE(std::string(t.name) + " " + std::to_string(int(mode)));
            const QString path = dir.filePath(QString::fromLatin1(t.name));
            PipeWatch watch(pipe);
            QFile f(path);
            QString why;
            EXPECT_EQ(openRegularFile(f, mode, &why), t.opens) << why.toStdString();
            EXPECT_FALSE(watch.stop());
            if (t.opens) {
                EXPECT_TRUE(f.isOpen());
                // ReadWrite contains the ReadOnly flag, so the text is checked in two of the three
                // modes.
                if (mode.testFlag(QIODevice::ReadOnly)) {
                    EXPECT_EQ(f.readAll(), QByteArray("text\n"));
                }
            } else {
                EXPECT_FALSE(f.isOpen());
                EXPECT_EQ(why, QStringLiteral("it is not a regular file"));
            }
        }
        // A path with nothing there is not irregular: a file may still be created at it.
        EXPECT_FALSE(isIrregularFile(dir.filePath(QStringLiteral("missing"))));
        EXPECT_EQ(isIrregularFile(dir.filePath(QString::fromLatin1(t.name))), !t.opens);
    }
}
