/*
 * Tests an encrypted store of named values whose key is held by a separate vault, or by a file
 * beside the data when the vault throws. The fixture gives each test a temporary data folder and
 * one FakeVault shared by the stores it opens, so a further open() stands for a restart: only the
 * files and the vault's key carry over. The tests write through one store, change the vault or the
 * files behind its back, then read through a new store and check values, file contents,
 * permissions and log lines.
 */
#include "support/qt_printers.h"
#include "core/internal/encrypted_file_credential_store.h"
#include "core/secure_storage_service.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace varnhold;
using namespace std::chrono_literals;
using varnhold::test::LogCapture;
using varnhold::test::run;
using varnhold::test::TempDataDir;

namespace {

// Stands in for the operating system's credential store.
class FakeVault : public StoreKeyVault {
public:
    // Empty until a store hands over its first key, so a test can see whether the key arrived
    // here.
    std::optional<QByteArray> key;
    // When false, both calls throw. That is a different answer from an empty key, which only says
    // that none has been stored yet.
    bool answering = true;
    // Counts the calls that go on to throw as well, so an unchanged number shows that the vault
    // was not asked at all.
    int reads = 0;

    QCoro::Task<std::optional<QByteArray>> readKey() override
    {
        // Suspends once, so the answer comes back through the event loop and the store has to cope
        // with a vault that does not reply at once.
        co_await QCoro::sleepFor(0ms);
        ++reads;
        if (!answering) {
            throw std::runtime_error("No keychain service available");
        }
        // A copy: g++ 12 moves from a member named in co_return.
        co_return std::optional<QByteArray>(key);
    }
    QCoro::Task<> writeKey(QByteArray k) override
    {
        co_await QCoro::sleepFor(0ms);
        if (!answering) {
            throw std::runtime_error("No keychain service available");
        }
        key = k;
    }
};

// A file that cannot be opened reads as empty. A check that some text is absent would then pass by
// itself, so check first that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the task to its end and returns the text of the std::exception it threw. An empty string
// means that it finished; its result is dropped.
template <typename T>
QString failureOf(QCoro::Task<T>&& task)
{
    try {
        run(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

class EncryptedStoreTest : public ::testing::Test {
protected:
    TempDataDir data;
    std::shared_ptr<FakeVault> vault = std::make_shared<FakeVault>();

    std::shared_ptr<EncryptedFileCredentialStore> open() const
    {
        return std::make_shared<EncryptedFileCredentialStore>(vault);
    }
    QString dataFile() const { return data.filePath(EncryptedFileCredentialStore::dataFileName()); }
    QString keyFile() const { return data.filePath(EncryptedFileCredentialStore::keyFileName()); }
};

} // namespace

TEST_F(EncryptedStoreTest, ValuesSurviveAReopenAndNeverStandInTheFile)
{
    {
        // This store is gone at the end of the block, so the checks after it see what was left on
        // disk.
        auto store = open();
        run(store->write("auth_token", "very-secret-token"));
        run(store->write("user_email", "ana@example.org"));
        run(store->write("gone", "x"));
        run(store->remove("gone"));
        // Removing a name that was never stored has to finish quietly: an exception would come out
        // of run and fail the test.
        run(store->remove("never-there"));
    }
    ASSERT_TRUE(QFile::exists(dataFile()));
    EXPECT_FALSE(readAll(dataFile()).contains("very-secret-token"));
    // The names of the entries are hidden as well, not only their values.
    EXPECT_FALSE(readAll(dataFile()).contains("auth_token"));
    EXPECT_FALSE(QFile::exists(keyFile())); // the key went to the vault
    ASSERT_TRUE(vault->key);
    EXPECT_EQ(vault->key->size(), 32);
    EXPECT_EQ(QFileInfo(dataFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    auto reopened = open();
    EXPECT_EQ(run(reopened->read("auth_token")), "very-secret-token");
    EXPECT_EQ(run(reopened->read("user_email")), "ana@example.org");
    EXPECT_FALSE(run(reopened->read("gone")));

    run(reopened->deleteAll());
    EXPECT_FALSE(run(reopened->read("auth_token")));
    // A new store is asked here, to show that the deletion reached the disk and not just the
    // memory of the store that did it.
    EXPECT_FALSE(run(open()->read("user_email")));
    run(reopened->write("after", "1"));
    EXPECT_EQ(run(open()->read("after")), "1");
}

TEST_F(EncryptedStoreTest, WithoutAnOsStoreTheKeyGoesToAnOwnerOnlyFile)
{
    vault->answering = false;
    LogCapture capture;
    {
        auto store = open();
        run(store->write("refresh_token", "r-123"));
    }
    ASSERT_TRUE(QFile::exists(keyFile()));
    EXPECT_EQ(QFileInfo(keyFile()).size(), 32);
    // Qt also reports the current user's own rights as ReadUser and WriteUser, so these are
    // allowed next to the owner's. Any other bit fails the check.
    EXPECT_EQ(QFileInfo(keyFile()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    // The fallback is worth exactly one warning, and the stored value must not show up in the log.
    ASSERT_EQ(capture.count(LogLevel::Warning), 1);
    EXPECT_TRUE(capture.messages(LogLevel::Warning)[0].contains("owner-only file"));
    EXPECT_FALSE(capture.contains("r-123"));

    // Once in the file, the key stays there even when the OS store comes back.
    vault->answering = true;
    const int readsBefore = vault->reads;
    EXPECT_EQ(run(open()->read("refresh_token")), "r-123");
    // The vault would answer now but holds no key, because its writes threw. The value can only
    // have been decrypted with the key from the file.
    EXPECT_EQ(vault->reads, readsBefore);
}

// The data is encrypted with a key that only the vault holds. A new key made while the vault is
// silent could not decrypt it, so the read has to fail and leave the data file as it was, with no
// key file beside it.
TEST_F(EncryptedStoreTest, AnUnansweringVaultNeverReplacesTheKeyOfExistingData)
{
    run(open()->write("sync_data", "{}"));
    const QByteArray before = readAll(dataFile());

    vault->answering = false;
    auto store = open();
    EXPECT_TRUE(failureOf(store->read("sync_data")).contains("does not answer"));
    EXPECT_FALSE(QFile::exists(keyFile()));
    EXPECT_EQ(readAll(dataFile()), before);

    vault->answering = true;
    EXPECT_EQ(run(open()->read("sync_data")), "{}");
}

// Whatever broke the file, the store sets it aside untouched and starts empty:
// a damaged file never locks the user out of later reads and writes.
TEST_F(EncryptedStoreTest, ADamagedFileIsSetAsideAndTheStoreStartsEmpty)
{
    // The damages below aim at this layout: header in bytes 0 to 4, nonce in bytes 5 to 28,
    // ciphertext from byte 29. So kHeader + 3 hits byte 8, inside the nonce, and kHeader + kNonce
    // + 2 hits byte 31.
    constexpr int kHeader = 5; // "VHSS1"
    constexpr int kNonce = 24;
    // Each function takes the intact file by value and returns the damaged bytes. The flipped bits
    // and the garbage keep the file's length, so a check of the size alone would not find them.
    const QList<std::pair<const char*, std::function<QByteArray(QByteArray)>>> damages = {
        {"empty", [](QByteArray) { return QByteArray(); }},
        {"truncated", [](QByteArray b) { return b.left(b.size() / 2); }},
        {"cut to the header", [](QByteArray b) { return b.left(kHeader + kNonce); }},
        {"nonce bit", [](QByteArray b) { b[kHeader + 3] = static_cast<char>(b[kHeader + 3] ^ 0x10); return b; }},
        {"ciphertext bit", [](QByteArray b) { b[kHeader + kNonce + 2] = static_cast<char>(b[kHeader + kNonce + 2] ^ 0x01); return b; }},
        {"tag bit", [](QByteArray b) { b[b.size() - 1] = static_cast<char>(b[b.size() - 1] ^ 0x80); return b; }},
        {"garbage", [](QByteArray b) { return QByteArray(b.size(), '\x5a'); }},
    };
    for (const auto& [kind, damage] : damages) {
        SCOPED_TRACE(kind);
        // Removes the copy set aside in the round before, since exactly one is expected below. The
        // folder goes with it and has to be made again.
        QDir(data.path()).removeRecursively();
        QDir().mkpath(data.path());
        run(open()->write("auth_token", "very-secret-token"));
        const QByteArray damaged = damage(readAll(dataFile()));
        {
            QFile f(dataFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(damaged);
        }

        // Capturing starts only now, so the warning count covers just the opening of the damaged
        // file.
        LogCapture capture;
        auto store = open();
        // The answer is an empty optional, not an exception.
        EXPECT_FALSE(run(store->read("auth_token")));
        const QStringList aside = QDir(data.path()).entryList({"secure_store.bin.damaged-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(data.filePath(aside.first())), damaged);
        ASSERT_EQ(capture.count(LogLevel::Warning), 1);
        EXPECT_TRUE(capture.messages(LogLevel::Warning)[0].contains("set aside"));
        EXPECT_FALSE(capture.contains("very-secret-token"));

        run(store->write("refresh_token", "r-1"));
        EXPECT_EQ(run(open()->read("refresh_token")), "r-1");
        // The list is unchanged, so the file written after the damage was not itself taken for a
        // damaged one.
        EXPECT_EQ(QDir(data.path()).entryList({"secure_store.bin.damaged-*"}, QDir::Files), aside);
    }
}

// Two damaged files in a row keep both copies: setting aside never overwrites.
TEST_F(EncryptedStoreTest, EachDamagedFileKeepsItsOwnCopy)
{
    run(open()->write("k", "v"));
    for (const QByteArray& junk : {QByteArray("first"), QByteArray("second")}) {
        QFile f(dataFile());
        // WriteOnly creates the file again if the round before moved it away.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(junk);
        // The QFile lives until the end of the round, so it is closed by hand to get its buffered
        // bytes to disk before the store reads them.
        f.close();
        EXPECT_FALSE(run(open()->read("k")));
    }
    EXPECT_EQ(QDir(data.path()).entryList({"secure_store.bin.damaged-*"}, QDir::Files).size(), 2);
}

#ifdef Q_OS_UNIX
TEST_F(EncryptedStoreTest, AKeyFileOpenToOthersIsTightenedToOwnerOnly)
{
    vault->answering = false;
    run(open()->write("refresh_token", "r-123"));
    ASSERT_TRUE(QFile::exists(keyFile()));
    const QByteArray key = readAll(keyFile());
    const auto loose = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                       | QFile::ReadGroup | QFile::ReadOther; // 0644
    ASSERT_TRUE(QFile::setPermissions(keyFile(), loose));

    LogCapture capture;
    EXPECT_EQ(run(open()->read("refresh_token")), "r-123");
    EXPECT_EQ(QFileInfo(keyFile()).permissions()
                  & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo(keyFile()).permissions().testFlag(QFile::ReadOwner));
    ASSERT_EQ(capture.count(LogLevel::Warning), 1);
    EXPECT_TRUE(capture.messages(LogLevel::Warning)[0].contains("owner-only"));
    // The key is looked for as raw bytes, as hex and as base64, because a log line could carry it
    // in any of these forms.
    for (const QString& line : capture.lines()) {
        EXPECT_FALSE(line.toUtf8().contains(key));
        EXPECT_FALSE(line.contains(QString::fromLatin1(key.toHex())));
        EXPECT_FALSE(line.contains(QString::fromLatin1(key.toBase64())));
        EXPECT_FALSE(line.contains("r-123"));
    }

    capture.clear();
    run(open()->read("refresh_token"));
    EXPECT_EQ(capture.count(LogLevel::Warning), 0); // once tightened, nothing more to say
}
#endif

TEST_F(EncryptedStoreTest, TheServiceRunsOverIt)
{
    SecureStorageService service(open());
    LogCapture capture;
    run(service.init());
    EXPECT_EQ(capture.count(LogLevel::Warning), 0);
    EXPECT_EQ(capture.count(LogLevel::Severe), 0);
    // Both saves are started before either is waited for, so they can overlap. Neither may lose
    // the other's entry, which the reopened service checks.
    auto a = service.saveDeviceSetting("playerName", "Ana");
    auto b = service.saveDeviceSetting("teamName", "Reds");
    run(std::move(a));
    run(std::move(b));

    SecureStorageService reopened(open());
    EXPECT_EQ(run(reopened.getDeviceSetting("playerName")), "Ana");
    EXPECT_EQ(run(reopened.getDeviceSetting("teamName")), "Reds");
    // No entry of this name may be left behind once the service has been started and used.
    EXPECT_FALSE(run(open()->read("_test_key")));
}
