#pragma once

#include "core/async.h"
#include "core/credential_store.h"
#include "core/lifetime.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace varnhold {

// Keeps the one 32-byte key of the encrypted store.
class StoreKeyVault {
public:
    virtual ~StoreKeyVault() = default;
    // The key, or nothing when none is kept; throws when the vault does not answer.
    virtual QCoro::Task<std::optional<QByteArray>> readKey() = 0;
    virtual QCoro::Task<> writeKey(QByteArray key) = 0;
};

// The operating system's credential store, through qtkeychain.
class KeychainKeyVault : public StoreKeyVault {
public:
    QCoro::Task<std::optional<QByteArray>> readKey() override;
    QCoro::Task<> writeKey(QByteArray key) override;
};

// The production credential store: the whole map in one file of the
// application data folder ("secure_store.bin"), encrypted with
// XChaCha20-Poly1305 and replaced atomically on every change. Its key lives in
// the OS credential store; where none answers, in the owner-only file
// "secure_store.key" beside it (a warning is logged once). A file that cannot
// be decrypted or read is renamed "secure_store.bin.damaged-<time>" and the
// store starts empty; a key file open to other users is made owner-only.
class EncryptedFileCredentialStore : public CredentialStore {
public:
    static constexpr int kKeySize = 32;
    static constexpr std::chrono::seconds kVaultTimeLimit { 5 };

    // Without a folder, the application data folder; without a vault, the OS one.
    explicit EncryptedFileCredentialStore(std::shared_ptr<StoreKeyVault> vault = {},
                                          QString folder = {});

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> deleteAll() override;

    static QString dataFileName() { return QStringLiteral("secure_store.bin"); }
    static QString keyFileName() { return QStringLiteral("secure_store.key"); }

private:
    using Values = std::map<QString, QString>;

    QCoro::Task<> ensureOpen();
    QCoro::Task<QByteArray> obtainKey(const QString& folder);
    // An absent file gives an empty map; a damaged one is set aside and gives one too.
    Values load() const;
    // The map sealed in the bytes, or nothing (and what is wrong) when they are damaged.
    std::optional<Values> unseal(const QByteArray& sealed, QString& damage) const;
    void save(const Values& values) const;

    std::shared_ptr<StoreKeyVault> m_vault;
    QString m_folder;
    // Shared with a running open, which may outlive the store.
    std::shared_ptr<AsyncMutex> m_openLock = std::make_shared<AsyncMutex>();
    LifetimeToken m_lifetime;
    QByteArray m_key;
    std::optional<Values> m_values;
};

} // namespace varnhold
