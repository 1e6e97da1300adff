#pragma once

#include "core/async.h"
#include "core/credential_store.h"
#include "core/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

// The system's small persistent state (tokens, identity, sync state, the
// per-device settings map "device_settings", calculator data, public-profile
// bookkeeping, the library's sort key) in the secure credential store.
// Every operation but init() runs its body under one FIFO lock, with up to
// three attempts 500 ms and 1000 ms apart; after the third failure the caller
// gets the last error.
class SecureStorageService : public QObject {
    Q_OBJECT
public:
    // Waits between attempts; tests may replace it to see or shorten the waits.
    using RetryWait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    static constexpr int kMaxAttempts = 3;

    // Without a store, the encrypted file store of the application data folder.
    explicit SecureStorageService(std::shared_ptr<CredentialStore> storage = {},
                                  QObject* parent = nullptr);
    ~SecureStorageService() override;

    // Probes the store (write, read back, delete "_test_key"); never fails.
    QCoro::Task<SecureStorageService*> init();

    QCoro::Task<> saveAuthToken(QString token);
    QCoro::Task<std::optional<QString>> getAuthToken();
    QCoro::Task<> saveRefreshToken(QString token);
    QCoro::Task<std::optional<QString>> getRefreshToken();
    QCoro::Task<> saveUserEmail(QString email);
    QCoro::Task<std::optional<QString>> getUserEmail();
    QCoro::Task<> saveUserUsername(QString username);
    QCoro::Task<std::optional<QString>> getUserUsername();
    // Deletes the two tokens, the e-mail address and the user name.
    QCoro::Task<> clearAuthData();

    QCoro::Task<> saveSyncData(Json data);
    QCoro::Task<std::optional<Json>> getSyncData();
    QCoro::Task<> clearSyncData();

    // Sync state belongs to the account that made it (its "account" member).
    // The record of the account signed in now is "sync_data"; the others wait
    // in "sync_data_accounts" until their account signs in again.
    // The record of `account`: "sync_data" when it is this account's (or has
    // none yet, and then becomes it); else the other account's record is put
    // aside and this one's taken back. An empty `account` takes the record as it is.
    QCoro::Task<std::optional<Json>> loadSyncDataFor(QString account);
    // Stores `record` as `account`'s: as "sync_data" unless that now belongs to
    // another account, or the account signed out since (a late write of an
    // engine that was replaced).
    QCoro::Task<> saveSyncDataFor(QString account, Json record);
    // At sign-out: the record is put aside for its account, not thrown away.
    QCoro::Task<> stashSyncData();
    // The records put aside, by account; an empty object when none.
    QCoro::Task<Json> getStashedSyncData();
    // Rosters saved while no account was signed in: the next sync engine sends them.
    QCoro::Task<> addSignedOutEdit(QString armyListId);
    QCoro::Task<QStringList> getSignedOutEdits();
    QCoro::Task<> clearSignedOutEdits();

    // Sets one member of "device_settings", keeping the others.
    QCoro::Task<> saveDeviceSetting(QString key, Json value);
    // The member's value; null when it or the map is absent.
    QCoro::Task<Json> getDeviceSetting(QString key);
    // The 21 calculator settings in their fixed order (null when missing);
    // an empty object when there is no map at all.
    QCoro::Task<Json> getDeviceSettings();
    static const QStringList& calculatorSettingKeys();

    QCoro::Task<> saveZidarevuzoData(Json selection, Json weaponProfiles, Json profileCounts);
    QCoro::Task<std::optional<Json>> loadZidarevuzoData();
    QCoro::Task<> clearZidarevuzoData();

    QCoro::Task<> saveCustomTargetsData(Json targets);
    // Always an array of objects; a single stored object gives an array of one.
    QCoro::Task<Json> getCustomTargetsData();

    QCoro::Task<> setPublicProfileListIds(QStringList ids);
    // Never fails on a bad value: anything but a JSON array gives an empty list.
    QCoro::Task<QStringList> getPublicProfileListIds();
    QCoro::Task<> setPublicProfileListCaptions(Json captions);
    // An object of texts; anything but a JSON object gives an empty object.
    QCoro::Task<Json> getPublicProfileListCaptions();
    QCoro::Task<> setProfileShareCache(Json cache);
    // Roster id → {shareId, contentHash}; one bad member drops the whole cache.
    QCoro::Task<Json> getProfileShareCache();

    QCoro::Task<> saveAllListsSortBy(QString sortBy);
    QCoro::Task<std::optional<QString>> getAllListsSortBy();

    // Empties the whole store, device settings included.
    QCoro::Task<> deleteAll();

    void setRetryWait(RetryWait wait) { m_retryWait = std::move(wait); }

private:
    template <typename T>
    QCoro::Task<T> withStorageLock(std::function<QCoro::Task<T>()> body);
    QCoro::Task<> withStorageLock(std::function<QCoro::Task<>()> body);
    QCoro::Task<> writeText(QString key, QString value);
    QCoro::Task<std::optional<QString>> readText(QString key);
    QCoro::Task<> removeKey(QString key);
    QCoro::Task<bool> probeOnce(int attempt);

    std::shared_ptr<CredentialStore> m_storage;
    bool m_initialized = false;
    AsyncMutex m_lock;
    RetryWait m_retryWait;
};

} // namespace varnhold
