/*
 * Stores credentials as a JSON object sealed in one encrypted file, with the key held in the
 * system credential store or, failing that, in an owner-only file beside it. Each operation first
 * awaits ensureOpen(), which on first use finds the folder, obtains the key and decrypts the file
 * into m_values. Reads are then served from that map, while changes are sealed and written to disk
 * before the map takes them over. Since the store may be destroyed during any wait, the coroutines
 * take a lifetime watch beforehand and check it before touching members again.
 */
#include "core/internal/encrypted_file_credential_store.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/internal/core_log.h"
#include "core/json.h"
#include "core/regular_file.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qt6keychain/keychain.h>
#include <sodium.h>

#include <stdexcept>

namespace varnhold {

namespace {

const QString kKeychainService = QStringLiteral("Varnhold");
const QString kKeychainKey = QStringLiteral("secure-store-key");
// Opens the data file and is also passed to the cipher as additional data, so save() and unseal()
// must use the same bytes. Changing it makes existing files count as damaged.
const QByteArray kMagic = QByteArrayLiteral("VHSS1");
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOpenToOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                               | QFileDevice::WriteOther;

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// An operation whose store was destroyed while it waited ends here.
void failIfClosed(const std::weak_ptr<const void>& alive)
{
    if (alive.expired()) {
        fail(QStringLiteral("The credential store has closed"));
    }
}

void ensureSodium()
{
    // sodium_init() returns 0 on success, 1 if the library was already started and -1 on failure,
    // so only a negative result is an error. The static runs it once, even with several threads
    // calling.
    static const int ready = sodium_init();
    if (ready < 0) {
        fail(QStringLiteral("The encryption library could not start"));
    }
}

// Makes both keys and nonces. ensureOpen() starts the library before any path leads here.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    return bytes;
}

// Writes the file whole and owner-only, or leaves the old one as it was.
void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    FileWriteOptions ownerOnly;
    ownerOnly.permissions = int(kOwnerOnly);
    writeFileWholeOrThrow(path, bytes, ownerOnly);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    QString why;
    if (!openRegularFile(file, QIODevice::ReadOnly, &why)) {
        fail(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), why));
    }
    return file.readAll();
}

QString setAside(const QString& path)
{
    // An empty name means the file could not be moved. Throwing then keeps the caller from
    // starting empty and later writing over it.
    const QString aside = setAsideDamagedFile(path);
    if (aside.isEmpty()) {
        fail(QStringLiteral("The secure store file is damaged and cannot be set aside: %1")
                 .arg(QDir::toNativeSeparators(path)));
    }
    return aside;
}

// The key file must be the owner's alone; a looser one is tightened, never used as it is.
void ensureOwnerOnly(const QString& keyFile)
{
#ifdef Q_OS_UNIX
    if (!(QFileInfo(keyFile).permissions() & kOpenToOthers)) {
        return;
    }
    // The modes are read back after the change, because a file system may accept the call without
    // applying it.
    if (!QFile::setPermissions(keyFile, kOwnerOnly) || (QFileInfo(keyFile).permissions() & kOpenToOthers)) {
        fail(QStringLiteral("The key file of the secure store is open to other users and cannot be made "
                            "owner-only: %1")
                 .arg(QDir::toNativeSeparators(keyFile)));
    }
    kCoreLog.warning(QStringLiteral("The key file of the secure store was open to other users; it was "
                                    "made owner-only: %1")
                         .arg(QDir::toNativeSeparators(keyFile)));
#else
    // Elsewhere the file modes do not tell who may read the file.
    Q_UNUSED(keyFile);
#endif
}

} // namespace

// ---- the OS credential store ----

QCoro::Task<std::optional<QByteArray>> KeychainKeyVault::readKey()
{
    // The coroutine resumes from the job's own finished signal, so the job must not be deleted on
    // the spot; deleteLater leaves that to the event loop. Automatic deletion is switched off
    // because the error and data are read after the signal.
    std::unique_ptr<QKeychain::ReadPasswordJob, void (*)(QObject*)> job(
        new QKeychain::ReadPasswordJob(kKeychainService), [](QObject* o) { o->deleteLater(); });
    job->setAutoDelete(false);
    job->setKey(kKeychainKey);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // A missing entry is an answer, not a failure: obtainKey() creates a key for nullopt but does
    // not replace anything in the vault after an exception.
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        fail(job->errorString());
    }
    co_return job->binaryData();
}

QCoro::Task<> KeychainKeyVault::writeKey(QByteArray key)
{
    std::unique_ptr<QKeychain::WritePasswordJob, void (*)(QObject*)> job(
        new QKeychain::WritePasswordJob(kKeychainService), [](QObject* o) { o->deleteLater(); });
    job->setAutoDelete(false);
    job->setKey(kKeychainKey);
    // The key is raw bytes, so it is stored as binary data, matching binaryData() in readKey().
    job->setBinaryData(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) {
        fail(job->errorString());
    }
}

// ---- the encrypted file ----

EncryptedFileCredentialStore::EncryptedFileCredentialStore(std::shared_ptr<StoreKeyVault> vault,
                                                           QString folder)
    : m_vault(vault ? std::move(vault) : std::make_shared<KeychainKeyVault>())
    , m_folder(std::move(folder))
{
}

QCoro::Task<> EncryptedFileCredentialStore::ensureOpen()
{
    // Both are fetched before the first wait, because after it the store may be gone and its
    // members out of reach.
    const auto openLock = m_openLock;
    const auto alive = m_lifetime.watch();
    // Operations that start together queue here. The first one opens the store, and the others
    // then find m_values filled and return.
    auto locker = co_await openLock->lock();
    failIfClosed(alive);
    if (m_values) {
        co_return;
    }
    ensureSodium();
    if (m_folder.isEmpty()) {
        auto finding = getAppDataDirectory();
        // The answer goes into a local first; writing straight to m_folder would touch a destroyed
        // store if it closed during the wait.
        QString folder = co_await std::move(finding);
        failIfClosed(alive);
        m_folder = std::move(folder);
    }
    if (!QDir().mkpath(m_folder)) {
        fail(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(m_folder)));
    }
    // A write of this store a kill or a limit stopped left its temporary file.
    for (const QString& name : {dataFileName(), keyFileName()}) {
        if (const int removed = removeUnfinishedWrites(QDir(m_folder).filePath(name)); removed > 0) {
            kCoreLog.info(QStringLiteral("Removed %1 unfinished write(s) of %2").arg(removed).arg(name));
        }
    }
    auto obtaining = obtainKey(m_folder);
    QByteArray key = co_await std::move(obtaining);
    failIfClosed(alive);
    // The key must be in place before load(), which decrypts with m_key. m_values is set last and
    // marks the store as open, so an opening that throws is tried again by the next operation.
    m_key = std::move(key);
    m_values = load();
}

// Looks for the key in a fixed order: the key file, then the vault, then a new key offered to the
// vault, and last a new key in the key file. An existing data file stops the search when the vault
// fails to answer, since a new key could not open it.
QCoro::Task<QByteArray> EncryptedFileCredentialStore::obtainKey(const QString& folder)
{
    const auto vault = m_vault; // the store may go while the vault answers
    // Both paths are worked out before the first wait, because folder refers to a member of the
    // store, which may not outlive it.
    const QString keyFile = QDir(folder).filePath(keyFileName());
    const QString dataFile = QDir(folder).filePath(dataFileName());

    // Once the key went to the owner-only file, it stays there.
    if (QFile::exists(keyFile)) {
        ensureOwnerOnly(keyFile);
        const QByteArray key = readFile(keyFile);
        // Throws rather than making a new key, so a data file sealed with the old one is left
        // untouched.
        if (key.size() != kKeySize) {
            fail(QStringLiteral("The key file of the secure store is damaged"));
        }
        co_return key;
    }

    std::optional<QByteArray> stored;
    QString vaultError;
    try {
        auto reading = withTimeout(vault->readKey(), kVaultTimeLimit);
        auto answer = co_await std::move(reading);
        // An empty outer result means the time ran out; a filled one holds the vault's own answer,
        // which may still be nullopt for a missing entry.
        if (answer) {
            stored = *answer;
        } else {
            vaultError = QStringLiteral("no answer within %1 s").arg(kVaultTimeLimit.count());
        }
    } catch (const std::exception& e) {
        vaultError = QString::fromUtf8(e.what());
    }

    // An empty vaultError means that the vault did answer, with or without a key.
    if (vaultError.isEmpty()) {
        // A stored key of the wrong length is treated like a missing one, as the cipher needs
        // exactly kKeySize bytes.
        if (stored && stored->size() == kKeySize) {
            co_return *stored;
        }
        if (QFile::exists(dataFile)) {
            // The key is gone, so is the way to read the old file: keep it aside, start again.
            const QString aside = dataFile + QStringLiteral(".unreadable");
            // QFile::rename does not overwrite, so an older set-aside file has to go first; only
            // the latest is kept.
            QFile::remove(aside);
            QFile::rename(dataFile, aside);
            kCoreLog.warning(QStringLiteral(
                "The secure store's key is missing; its old contents cannot be read and were set aside"));
        }
        const QByteArray key = randomBytes(kKeySize);
        bool written = false;
        try {
            auto writing = withTimeout(vault->writeKey(key), kVaultTimeLimit);
            written = co_await std::move(writing);
            if (!written) {
                vaultError = QStringLiteral("no answer within %1 s").arg(kVaultTimeLimit.count());
            }
        } catch (const std::exception& e) {
            vaultError = QString::fromUtf8(e.what());
        }
        // The key is used only once the vault has confirmed it. Otherwise control falls through to
        // the key file, with vaultError giving the reason for the log.
        if (written) {
            co_return key;
        }
    } else if (QFile::exists(dataFile)) {
        // The data was sealed with a key in the vault: wait for the vault
        // rather than replace the key and lose the data.
        fail(QStringLiteral("The system credential store does not answer: ") + vaultError);
    }

    kCoreLog.warning(
        QStringLiteral("No system credential store answered (%1); the secure store's key is kept in "
                       "an owner-only file")
            .arg(vaultError));
    // A fresh key, not the one offered to the vault. Should a write that timed out still arrive
    // there, it changes nothing, because later openings look at the key file first.
    const QByteArray key = randomBytes(kKeySize);
    // Written before it is returned, so no data is sealed with a key that is not yet on disk.
    writeFileAtomically(keyFile, key);
    co_return key;
}

EncryptedFileCredentialStore::Values EncryptedFileCredentialStore::load() const
{
    const QString path = QDir(m_folder).filePath(dataFileName());
    // No data file simply means an empty store, as on first use or after deleteAll().
    if (!QFile::exists(path)) {
        return {};
    }
    QString damage;
    // A file that cannot be read at all makes readFile() throw and stays where it is; only
    // contents that fail to unseal are set aside below.
    auto values = unseal(readFile(path), damage);
    if (values) {
        return std::move(*values);
    }
    // A damaged file would fail every later read and write: keep it aside and start again.
    const QString aside = setAside(path);
    kCoreLog.warning(QStringLiteral("The secure store file %1; it was set aside as %2 and the store "
                                    "starts empty")
                         .arg(damage, QFileInfo(aside).fileName()));
    return {};
}

std::optional<EncryptedFileCredentialStore::Values>
EncryptedFileCredentialStore::unseal(const QByteArray& sealed, QString& damage) const
{
    // The layout is magic, nonce, then ciphertext with its tag. With 5, 24 and 16 bytes, header is
    // 29 and minimum 45, so a store holding just {} takes 47 bytes.
    const int header = kMagic.size() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    const int minimum = header + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (sealed.size() < minimum || !sealed.startsWith(kMagic)) {
        damage = QStringLiteral("is damaged");
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData() + kMagic.size());
    const auto* cipher = reinterpret_cast<const unsigned char*>(sealed.constData() + header);
    const auto cipherSize = static_cast<unsigned long long>(sealed.size() - header);

    // What remains without magic, nonce and tag is exactly the length of the plain text.
    QByteArray plain(sealed.size() - minimum, Qt::Uninitialized);
    unsigned long long plainSize = 0;
    // Decryption also verifies the tag, so a wrong key, a changed byte or a different magic all
    // end here instead of yielding altered text.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr, cipher, cipherSize,
            reinterpret_cast<const unsigned char*>(kMagic.constData()), kMagic.size(), nonce,
            reinterpret_cast<const unsigned char*>(m_key.constData()))
        != 0) {
        damage = QStringLiteral("cannot be decrypted");
        return std::nullopt;
    }
    plain.resize(static_cast<qsizetype>(plainSize));

    // With exceptions switched off, bad JSON gives a discarded value, which is not an object and
    // so fails the check below.
    const Json document = Json::parse(plain.toStdString(), nullptr, false);
    // Wiped before the check, so that the early return clears this buffer as well.
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    if (!document.is_object()) {
        damage = QStringLiteral("is damaged");
        return std::nullopt;
    }
    Values values;
    for (auto it = document.begin(); it != document.end(); ++it) {
        // Values that are not strings are skipped, and the next save() leaves them out of the
        // file.
        if (it->is_string()) {
            values[QString::fromStdString(it.key())] = QString::fromStdString(it->get<std::string>());
        }
    }
    return values;
}

// Seals the whole map anew each time; there are no partial updates. Needs m_key, so the store must
// be open, and throws if the file cannot be written.
void EncryptedFileCredentialStore::save(const Values& values) const
{
    Json document = Json::object();
    for (const auto& [key, value] : values) {
        document[key.toStdString()] = value.toStdString();
    }
    std::string plain = document.dump();

    // Every save uses the same key, so each needs its own nonce; repeating one would break the
    // encryption. At 24 bytes, random nonces are long enough not to repeat in practice.
    const QByteArray nonce = randomBytes(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    QByteArray sealed = kMagic + nonce;
    const int header = sealed.size();
    // Leaves room for the tag that the cipher appends: the 9 bytes of {"a":"b"} need 29 + 9 + 16 =
    // 54.
    sealed.resize(header + static_cast<qsizetype>(plain.size()) + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long cipherSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(sealed.data() + header), &cipherSize,
        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(kMagic.constData()), kMagic.size(), nullptr,
        reinterpret_cast<const unsigned char*>(nonce.constData()),
        reinterpret_cast<const unsigned char*>(m_key.constData()));
    sodium_memzero(plain.data(), plain.size());
    sealed.resize(header + static_cast<qsizetype>(cipherSize));
    writeFileAtomically(QDir(m_folder).filePath(dataFileName()), sealed);
}

QCoro::Task<std::optional<QString>> EncryptedFileCredentialStore::read(QString key)
{
    const auto alive = m_lifetime.watch();
    auto opening = ensureOpen();
    co_await std::move(opening);
    failIfClosed(alive);
    auto it = m_values->find(key);
    // nullopt means that the key is not stored, which differs from a stored empty string.
    co_return it == m_values->end() ? std::nullopt : std::optional<QString>(it->second);
}

QCoro::Task<> EncryptedFileCredentialStore::write(QString key, QString value)
{
    const auto alive = m_lifetime.watch();
    auto opening = ensureOpen();
    co_await std::move(opening);
    failIfClosed(alive);
    // Works on a copy so that m_values stays as it was if save() throws. No wait lies between the
    // copy and the assignment, so two writes on one thread cannot lose each other's change.
    Values next = *m_values;
    next[key] = value;
    save(next); // the file first: a failed write changes nothing
    m_values = std::move(next);
}

QCoro::Task<> EncryptedFileCredentialStore::remove(QString key)
{
    const auto alive = m_lifetime.watch();
    auto opening = ensureOpen();
    co_await std::move(opening);
    failIfClosed(alive);
    // Removing an unknown key succeeds without rewriting the file.
    if (m_values->count(key) == 0) {
        co_return;
    }
    Values next = *m_values;
    next.erase(key);
    save(next);
    m_values = std::move(next);
}

QCoro::Task<> EncryptedFileCredentialStore::deleteAll()
{
    const auto alive = m_lifetime.watch();
    auto opening = ensureOpen();
    co_await std::move(opening);
    failIfClosed(alive);
    const QString path = QDir(m_folder).filePath(dataFileName());
    // The file goes first: if it cannot be deleted, the values in memory still match it.
    if (QFile::exists(path) && !QFile::remove(path)) {
        fail(QStringLiteral("Cannot delete %1").arg(QDir::toNativeSeparators(path)));
    }
    // An empty map, not an unset one, so the store stays open and the next write seals a new file
    // with the same key.
    m_values = Values();
}

} // namespace varnhold
