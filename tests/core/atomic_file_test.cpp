#include "support/qt_printers.h"
#include "core/atomic_file.h"
#include "core/internal/encrypted_file_credential_store.h"
#include "support/full_disk.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <cstdio>
#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

using namespace varnhold;
using varnhold::test::DiskThatFillsUp;
using varnhold::test::run;
using varnhold::test::SmallFileSystem;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray rosterLike(qsizetype size, char fill)
{
    QByteArray bytes = "<roster id=\"r\">";
    bytes += QByteArray(std::max<qsizetype>(0, size - bytes.size() - 9), fill);
    return bytes + "</roster>";
}

QStringList entriesOf(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

// What a save on a full disk must leave: the old file whole, nothing beside it,
// and a failure that says the disk is full.
void expectRefusedAndOldFileKept(const std::optional<FileWriteFailure>& failed, const QString& path,
                                 const QByteArray& old)
{
    ASSERT_TRUE(failed.has_value()) << "a write that did not fit was reported as done";
    EXPECT_EQ(failed->problem, FileWriteProblem::DiskFull);
    EXPECT_TRUE(failed->message.contains(QStringLiteral("disk is full"))) << failed->message.toStdString();
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(entriesOf(QFileInfo(path).path()), QStringList{QFileInfo(path).fileName()});
}

// Stands in for the system's credential store, which holds the store's key.
class KeptKey : public StoreKeyVault {
public:
    std::optional<QByteArray> key;
    QCoro::Task<std::optional<QByteArray>> readKey() override { co_return std::optional<QByteArray>(key); }
    QCoro::Task<> writeKey(QByteArray k) override
    {
        key = k;
        co_return;
    }
};

// No system credential store answers: the key goes to the owner-only file beside the store.
class NoVault : public StoreKeyVault {
public:
    QCoro::Task<std::optional<QByteArray>> readKey() override
    {
        throw std::runtime_error("no credential store");
        co_return std::nullopt;
    }
    QCoro::Task<> writeKey(QByteArray) override
    {
        throw std::runtime_error("no credential store");
        co_return;
    }
};

// The folder of a death test. The child process runs the test again from its
// start up to the statement that dies, and finds the parent's folder here.
class SharedFolder {
public:
    SharedFolder()
    {
        if (qEnvironmentVariableIsSet(kName)) {
            m_path = qEnvironmentVariable(kName);
            m_child = true;
        } else {
            m_dir.emplace();
            m_path = m_dir->path();
            qputenv(kName, m_path.toUtf8());
        }
    }
    ~SharedFolder()
    {
        if (!m_child) {
            qunsetenv(kName);
        }
    }
    bool inChild() const { return m_child; }
    QString path() const { return m_path; }

private:
    static constexpr const char* kName = "VARNHOLD_DEATH_TEST_FOLDER";
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
    bool m_child = false;
};

// In a child process: a store write of 40 KB under a file-size limit of 16 KiB.
[[noreturn]] void writeTheStoreOverTheLimit(const QString& folder)
{
    const rlimit limit{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    EncryptedFileCredentialStore store(std::make_shared<NoVault>(), folder);
    try {
        run(store.write(QStringLiteral("sync_data"), QString(40 * 1024, QLatin1Char('s'))));
        std::fputs("saved\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    std::_Exit(0);
}

} // namespace

// Sizes below and above the 16 KB that QSaveFile keeps in its buffer: the
// short saves were the ones cut short and reported as done.
class WriteOnAFullDisk : public ::testing::TestWithParam<qsizetype> {};

TEST_P(WriteOnAFullDisk, LeavesTheOldFileWholeAndSaysTheDiskIsFull)
{
    const qsizetype size = GetParam();
    SmallFileSystem disk(256 * 1024);
    QTemporaryDir fallback;
    const QString folder = disk.mounted() ? disk.path() : fallback.path();
    const QString path = QDir(folder).filePath(QStringLiteral("list.xml"));
    const QByteArray old = rosterLike(2000, 'o');
    ASSERT_FALSE(writeFileWhole(path, old).has_value());

    const QByteArray next = rosterLike(size, 'n');
    FileWriteOptions options;
    if (disk.mounted()) {
        disk.fillLeaving(4096); // one page: room for the start of the new file only
        ASSERT_LT(disk.available(), size);
    } else {
        options.write = DiskThatFillsUp{4096};
    }
    expectRefusedAndOldFileKept(writeFileWhole(path, next, options), path, old);

    // Space again: the same save goes through whole.
    disk.free();
    options.write = nullptr;
    ASSERT_FALSE(writeFileWhole(path, next, options).has_value());
    EXPECT_EQ(readAll(path), next);
}

INSTANTIATE_TEST_SUITE_P(SmallAndLarge, WriteOnAFullDisk,
                         ::testing::Values(qsizetype(6 * 1024), qsizetype(15 * 1024), qsizetype(16 * 1024 + 1),
                                           qsizetype(64 * 1024)));

TEST(AtomicFile, AWriteStoppedHalfwayLeavesTheOldFileAndNoLeftover)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("folders.json"));
    ASSERT_FALSE(writeFileWhole(path, "old").has_value());
    FileWriteOptions options;
    options.midway = [] { throw std::runtime_error("killed"); };
    EXPECT_THROW(writeFileWhole(path, QByteArray(40000, 'n'), options), std::runtime_error);
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("folders.json")});
}

TEST(AtomicFile, KeepsTheModeOfTheFileItReplacesOrTheOneAskedFor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther;
    FileWriteOptions options;
    options.permissions = int(ownerOnly);
    ASSERT_FALSE(writeFileWhole(path, "a", options).has_value());
    EXPECT_EQ(QFileInfo(path).permissions() & (ownerOnly | others), ownerOnly);
    ASSERT_FALSE(writeFileWhole(path, "b").has_value());
    EXPECT_EQ(QFileInfo(path).permissions() & (ownerOnly | others), ownerOnly);
    EXPECT_EQ(readAll(path), "b");
}

TEST(AtomicFile, ALinkIsReplacedAsAnEntryAndWhatItLeadsToIsUntouched)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const QString link = dir.filePath(QStringLiteral("list.xml"));
    ASSERT_FALSE(writeFileWhole(target, "outside").has_value());
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_FALSE(writeFileWhole(link, "inside").has_value());
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(link), "inside");
    EXPECT_EQ(readAll(target), "outside");
}

TEST(AtomicFile, AReadOnlyFolderIsSaidAndNothingChanges)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    ASSERT_FALSE(writeFileWhole(path, "old").has_value());
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto failed = writeFileWhole(path, "new");
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->problem, FileWriteProblem::NoPermission);
    EXPECT_EQ(readAll(path), "old");
}

// The secure store holds the sign-in and every unsynced mark: a store cut
// short was set aside at the next start, signing the player out.
class SecureStoreOnAFullDisk : public ::testing::TestWithParam<qsizetype> {};

TEST_P(SecureStoreOnAFullDisk, AWriteThatDoesNotFitFailsAndTheStoreStaysReadable)
{
    SmallFileSystem disk(512 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here (the writer's own test covers the fallback)";
    }
    const QString folder = disk.path();
    const auto vault = std::make_shared<KeptKey>();
    {
        EncryptedFileCredentialStore store(vault, folder);
        run(store.write(QStringLiteral("auth_token"), QStringLiteral("kept")));
    }
    disk.fillLeaving(4096);
    {
        EncryptedFileCredentialStore store(vault, folder);
        EXPECT_THROW(run(store.write(QStringLiteral("sync_data"), QString(GetParam(), QLatin1Char('s')))),
                     std::exception);
    }
    disk.free();
    EncryptedFileCredentialStore reopened(vault, folder);
    EXPECT_EQ(run(reopened.read(QStringLiteral("auth_token"))), std::optional<QString>(QStringLiteral("kept")));
    const QStringList aside = QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
    EXPECT_TRUE(aside.isEmpty()) << aside.join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(SmallAndLarge, SecureStoreOnAFullDisk,
                         ::testing::Values(qsizetype(8 * 1024), qsizetype(40 * 1024)));

// A store write a kill stopped (here the file-size limit's signal) leaves its
// temporary file; the next start removes it and reads the store as it was.
TEST(AtomicFileDeathTest, AStoreTemporaryLeftByAKilledWriteIsRemovedAtTheNextStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedFolder dir;
    if (!dir.inChild()) {
        EncryptedFileCredentialStore store(std::make_shared<NoVault>(), dir.path());
        run(store.write(QStringLiteral("auth_token"), QStringLiteral("kept")));
    }
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_DFL);
            writeTheStoreOverTheLimit(dir.path());
        },
        testing::KilledBySignal(SIGXFSZ), "");
    const QStringList temporaries = QDir(dir.path()).entryList({QStringLiteral("secure_store.bin.*")}, QDir::Files);
    ASSERT_EQ(temporaries.size(), 1) << temporaries.join(u' ').toStdString();

    EncryptedFileCredentialStore reopened(std::make_shared<NoVault>(), dir.path());
    EXPECT_EQ(run(reopened.read(QStringLiteral("auth_token"))), std::optional<QString>(QStringLiteral("kept")));
    EXPECT_EQ(entriesOf(dir.path()),
              QStringList({QStringLiteral("secure_store.bin"), QStringLiteral("secure_store.key")}));
}

// With the signal refused as the app does at start, a write past the
// file-size limit is a refused save with its message, not a dead process.
TEST(AtomicFileDeathTest, ASaveOverTheFileSizeLimitIsRefusedWithItsMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedFolder dir;
    if (!dir.inChild()) {
        EncryptedFileCredentialStore store(std::make_shared<NoVault>(), dir.path());
        run(store.write(QStringLiteral("auth_token"), QStringLiteral("kept")));
    }
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_DFL);
            refuseTooLargeWrites();
            writeTheStoreOverTheLimit(dir.path());
        },
        testing::ExitedWithCode(0), "secure_store.bin could not be saved: the file is larger than the system allows");
    EXPECT_EQ(entriesOf(dir.path()),
              QStringList({QStringLiteral("secure_store.bin"), QStringLiteral("secure_store.key")}));
    EncryptedFileCredentialStore reopened(std::make_shared<NoVault>(), dir.path());
    EXPECT_EQ(run(reopened.read(QStringLiteral("auth_token"))), std::optional<QString>(QStringLiteral("kept")));
}
