/*
 * Keeps tokens, sync records, settings and caches as texts in a credential store, with structured
 * values encoded as JSON. Apart from the start-up probe, store access goes through
 * withStorageLock, which runs a body under one lock and runs it again after a growing wait when it
 * throws. A method that reads, alters and writes back does so in one body, so that no other locked
 * operation comes between. Sync state lies under two keys: the current record, and a stash of
 * records by account that the load, save and stash methods move records into.
 */
#include "core/secure_storage_service.h"

#include "core/internal/core_log.h"
#include "core/internal/encrypted_file_credential_store.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace varnhold {

namespace {

// These texts are the keys the values lie under in the store. Changing one makes whatever was
// saved under the old text unreachable.
const QString kAuthToken = QStringLiteral("auth_token");
const QString kRefreshToken = QStringLiteral("refresh_token");
const QString kUserEmail = QStringLiteral("user_email");
const QString kUserUsername = QStringLiteral("user_username");
const QString kSyncData = QStringLiteral("sync_data");
// Holds one JSON object whose member names are accounts and whose values are their sync records,
// set aside while "sync_data" belongs to someone else or to nobody.
const QString kSyncDataAccounts = QStringLiteral("sync_data_accounts");
const QString kSignedOutEdits = QStringLiteral("signed_out_edits");
const QString kDeviceSettings = QStringLiteral("device_settings");
const QString kZidarevuzoData = QStringLiteral("zidarevuzo_data");
const QString kCustomTargetData = QStringLiteral("custom_target_data");
const QString kPublicProfileListIds = QStringLiteral("public_profile_list_ids");
const QString kPublicProfileListCaptions = QStringLiteral("public_profile_list_captions");
const QString kProfileShareCache = QStringLiteral("profile_share_cache");
const QString kAllListsSortBy = QStringLiteral("all_lists_sort_by");
// probeOnce overwrites and then removes this key, so no real value may be kept under it.
const QString kTestKey = QStringLiteral("_test_key");
const QString kTestValue = QStringLiteral("test");

// Waits on a precise timer: the retry waits are part of the behaviour.
QCoro::Task<> preciseWait(std::chrono::milliseconds delay)
{
    // The timer is a local of the coroutine, so it lives in the suspended frame until it fires and
    // does not depend on the service still being there.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

std::chrono::milliseconds retryDelay(int failedAttempt)
{
    // The wait grows with the number of failures: 500 ms after the first failed attempt, 1000 ms
    // after the second.
    return std::chrono::milliseconds(500 * failedAttempt);
}

// Decoding errors name the key, never the stored text: values may be secret.
Json decode(const QString& key, const QString& text)
{
    try {
        return Json::parse(text.toStdString());
    } catch (const Json::exception&) {
        throw std::runtime_error(QStringLiteral("The stored value of %1 is not valid JSON")
                                     .arg(key)
                                     .toStdString());
    }
}

// Parses the text and insists on one JSON kind, so callers can use find(), [] or iteration without
// checking again. Called inside a locked body, its error counts as a failed attempt: a damaged
// text is read again after each wait before the caller hears of it.
Json decodeAs(const QString& key, const QString& text, Json::value_t kind, const char* kindName)
{
    Json value = decode(key, text);
    if (value.type() != kind) {
        throw std::runtime_error(QStringLiteral("The stored value of %1 is not a JSON %2")
                                     .arg(key, QLatin1String(kindName))
                                     .toStdString());
    }
    return value;
}

// dump() writes compact JSON and throws when a text inside the value is not valid UTF-8.
QString encode(const Json& value)
{
    return QString::fromStdString(value.dump());
}

// The text form of a JSON value: a text as it is, anything else as JSON.
QString textForm(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : encode(value);
}

} // namespace

// With no store given, the service makes its own encrypted file store, so m_storage is never null
// after construction.
SecureStorageService::SecureStorageService(std::shared_ptr<CredentialStore> storage, QObject* parent)
    : QObject(parent)
    , m_storage(storage ? std::move(storage) : std::make_shared<EncryptedFileCredentialStore>())
    , m_retryWait(&preciseWait)
{
}

SecureStorageService::~SecureStorageService() = default;

// The names under which calculator settings lie inside the "device_settings" object.
// getDeviceSettings returns just these, while saveDeviceSetting accepts any name, so a new
// calculator setting has to be added here before it shows up in that result. The list is built
// once, on the first call.
const QStringList& SecureStorageService::calculatorSettingKeys()
{
    static const QStringList keys = {
        QStringLiteral("zidarevuzo_hitModifier"),
        QStringLiteral("zidarevuzo_woundModifier"),
        QStringLiteral("zidarevuzo_apModifier"),
        QStringLiteral("zidarevuzo_damageModifier"),
        QStringLiteral("zidarevuzo_attacksModifier"),
        QStringLiteral("zidarevuzo_skillModifier"),
        QStringLiteral("zidarevuzo_strengthModifier"),
        QStringLiteral("zidarevuzo_hitRerollLevel"),
        QStringLiteral("zidarevuzo_woundRerollLevel"),
        QStringLiteral("zidarevuzo_damageReroll"),
        QStringLiteral("zidarevuzo_attackReroll"),
        QStringLiteral("zidarevuzo_cover"),
        QStringLiteral("zidarevuzo_withinHalfRange"),
        QStringLiteral("zidarevuzo_stationary"),
        QStringLiteral("zidarevuzo_devastatingWounds"),
        QStringLiteral("zidarevuzo_lethalHits"),
        QStringLiteral("zidarevuzo_overwatch"),
        QStringLiteral("zidarevuzo_sustainedHits"),
        QStringLiteral("zidarevuzo_criticalHitOn"),
        QStringLiteral("zidarevuzo_criticalWoundOn"),
        QStringLiteral("zidarevuzo_charged"),
    };
    return keys;
}

// ---- the lock and its retries ----

template <typename T>
QCoro::Task<T> SecureStorageService::withStorageLock(std::function<QCoro::Task<T>()> body)
{
    // The coroutine can outlast the service while it waits for the lock or for the retry delay.
    // The guarded pointer is looked at after both waits, before any member is used again.
    QPointer<SecureStorageService> self(this);
    std::exception_ptr lastError;
    QString lastText;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        {
            auto locker = co_await m_lock.lock();
            if (!self) {
                throw std::runtime_error("The secure store has closed");
            }
            // T may itself be an optional. A missing key then gives an outer optional that holds
            // an empty inner one, which counts as success and is returned at once rather than
            // retried.
            std::optional<T> result;
            try {
                // The body is called afresh on each attempt and so starts again from its first
                // read. Its coroutine reaches its captures through the lambda object, which stays
                // alive in this frame as the parameter `body`. Bodies talk to m_storage directly,
                // not through readText or writeText, which would ask for the lock again while it
                // is held.
                auto attemptTask = body();
                result = co_await std::move(attemptTask);
            } catch (const std::exception& e) {
                // co_await is not allowed inside a catch handler, so the error is only kept here;
                // the log and the wait follow once the handler and the lock's scope have ended. An
                // exception not derived from std::exception is not caught and ends the operation
                // without a retry.
                lastError = std::current_exception();
                lastText = QString::fromUtf8(e.what());
            }
            if (result) {
                co_return std::move(*result);
            }
        } // the lock is free between attempts
        kCoreLog.error(QStringLiteral("Storage operation failed: ") + lastText);
        // No wait follows the last attempt, since nothing would come after it.
        if (attempt < kMaxAttempts) {
            auto wait = m_retryWait(retryDelay(attempt));
            co_await std::move(wait);
            if (!self) {
                throw std::runtime_error("The secure store has closed");
            }
        }
    }
    kCoreLog.error(QStringLiteral("Storage operation failed after %1 attempts: %2")
                       .arg(kMaxAttempts)
                       .arg(lastText));
    // Reached only when every attempt threw. The caller gets the last attempt's exception with its
    // own type; this relies on kMaxAttempts being at least 1, as lastError would otherwise be
    // null.
    std::rethrow_exception(lastError);
}

QCoro::Task<> SecureStorageService::withStorageLock(std::function<QCoro::Task<>()> body)
{
    // The template keeps its result in an optional, which cannot hold void, so a body without a
    // result is wrapped to give true. T cannot be deduced from a lambda: calls without a template
    // argument therefore land in this overload, and bodies that return a value have to name their
    // type.
    std::function<QCoro::Task<bool>()> wrapped = [body = std::move(body)]() -> QCoro::Task<bool> {
        auto task = body();
        co_await std::move(task);
        co_return true;
    };
    auto task = withStorageLock<bool>(std::move(wrapped));
    co_await std::move(task);
}

QCoro::Task<> SecureStorageService::writeText(QString key, QString value)
{
    // Key and value are captured by copy, because the body may run long after this function has
    // returned and may run more than once.
    return withStorageLock([this, key, value]() -> QCoro::Task<> {
        auto op = m_storage->write(key, value);
        co_await std::move(op);
    });
}

QCoro::Task<std::optional<QString>> SecureStorageService::readText(QString key)
{
    return withStorageLock<std::optional<QString>>(
        [this, key]() -> QCoro::Task<std::optional<QString>> {
            auto op = m_storage->read(key);
            co_return co_await std::move(op);
        });
}

QCoro::Task<> SecureStorageService::removeKey(QString key)
{
    return withStorageLock([this, key]() -> QCoro::Task<> {
        auto op = m_storage->remove(key);
        co_await std::move(op);
    });
}

// ---- the start-up probe ----

QCoro::Task<bool> SecureStorageService::probeOnce(int)
{
    const auto storage = m_storage; // the service may go while the store answers
    auto writing = storage->write(kTestKey, kTestValue);
    co_await std::move(writing);
    auto reading = storage->read(kTestKey);
    const auto readBack = co_await std::move(reading);
    // A missing value compares unequal too, so a store that accepts the write and then finds
    // nothing fails the probe. The test key is removed after a mismatch as well.
    const bool passed = readBack == kTestValue;
    if (!passed) {
        kCoreLog.warning(QStringLiteral("Secure storage test failed - value mismatch"));
    }
    auto removing = storage->remove(kTestKey);
    co_await std::move(removing);
    co_return passed;
}

// Tries the probe up to kMaxAttempts times, then gives back the service whether or not the store
// passed, so a failing store does not stop the start. The result is null only when the service was
// destroyed during one of the waits.
QCoro::Task<SecureStorageService*> SecureStorageService::init()
{
    Q_ASSERT_X(!m_initialized, "SecureStorageService::init", "initialised twice");
    kCoreLog.info(QStringLiteral("Initializing secure storage service"));
    m_initialized = true;

    // Runs before the service is registered, so nothing else can reach the
    // store yet: the probe does not take the lock.
    QPointer<SecureStorageService> self(this);
    bool passed = false;
    for (int attempt = 1; attempt <= kMaxAttempts && !passed; ++attempt) {
        // Tells the two ways to fail apart. A probe that throws sets this and is followed by a
        // growing wait; a mere mismatch leaves it empty, and the next attempt starts at once.
        std::optional<QString> failure;
        try {
            auto probe = probeOnce(attempt);
            passed = co_await std::move(probe);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // Checked before anything else after the probe: m_retryWait below is a member and must not
        // be touched once the service is gone.
        if (!self) {
            co_return nullptr;
        }
        if (failure) {
            kCoreLog.error(QStringLiteral("Error testing secure storage (attempt %1)").arg(attempt),
                           *failure);
            if (attempt < kMaxAttempts) {
                auto wait = m_retryWait(retryDelay(attempt));
                co_await std::move(wait);
                if (!self) {
                    co_return nullptr;
                }
            }
        }
    }
    if (!passed) {
        kCoreLog.warning(QStringLiteral("Secure storage initialization failed, but continuing"));
    }
    co_return this;
}

// ---- identity ----

QCoro::Task<> SecureStorageService::saveAuthToken(QString token) { return writeText(kAuthToken, token); }
QCoro::Task<std::optional<QString>> SecureStorageService::getAuthToken() { return readText(kAuthToken); }
QCoro::Task<> SecureStorageService::saveRefreshToken(QString token) { return writeText(kRefreshToken, token); }
QCoro::Task<std::optional<QString>> SecureStorageService::getRefreshToken() { return readText(kRefreshToken); }
QCoro::Task<> SecureStorageService::saveUserEmail(QString email) { return writeText(kUserEmail, email); }
QCoro::Task<std::optional<QString>> SecureStorageService::getUserEmail() { return readText(kUserEmail); }
QCoro::Task<> SecureStorageService::saveUserUsername(QString username) { return writeText(kUserUsername, username); }
QCoro::Task<std::optional<QString>> SecureStorageService::getUserUsername() { return readText(kUserUsername); }

// Removes the whole identity under one hold of the lock, so no other locked read sees the token
// gone and the email still there between two removals. If one removal throws, the next attempt
// starts again from the first key.
QCoro::Task<> SecureStorageService::clearAuthData()
{
    return withStorageLock([this]() -> QCoro::Task<> {
        static const QStringList keys = { kAuthToken, kRefreshToken, kUserEmail, kUserUsername };
        for (const QString& key : keys) {
            auto op = m_storage->remove(key);
            co_await std::move(op);
        }
    });
}

// ---- sync state ----

QCoro::Task<> SecureStorageService::saveSyncData(Json data)
{
    return withStorageLock([this, data = std::move(data)]() -> QCoro::Task<> {
        auto op = m_storage->write(kSyncData, encode(data));
        co_await std::move(op);
    });
}

QCoro::Task<std::optional<Json>> SecureStorageService::getSyncData()
{
    return withStorageLock<std::optional<Json>>([this]() -> QCoro::Task<std::optional<Json>> {
        auto storedOp = m_storage->read(kSyncData);
        const auto stored = co_await std::move(storedOp);
        if (!stored) {
            co_return std::nullopt;
        }
        // Anything but an object throws; only a missing key gives an empty result.
        co_return decodeAs(kSyncData, *stored, Json::value_t::object, "object");
    });
}

QCoro::Task<> SecureStorageService::clearSyncData() { return removeKey(kSyncData); }

namespace {

// The account a sync record belongs to. The result is empty when "account" is missing or is not a
// text, and the callers treat such a record as belonging to nobody yet.
QString accountOf(const Json& record)
{
    const auto it = record.find("account");
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// Makes "sync_data" the record of the given account and returns it. If it holds the record of "a"
// and "b" is asked for, the record of "a" goes into the stash under "a", and the one stashed under
// "b" becomes current. If "b" has none, "sync_data" is removed and the result is empty.
QCoro::Task<std::optional<Json>> SecureStorageService::loadSyncDataFor(QString account)
{
    return withStorageLock<std::optional<Json>>([this, account]() -> QCoro::Task<std::optional<Json>> {
        auto currentOp = m_storage->read(kSyncData);
        const auto currentText = co_await std::move(currentOp);
        std::optional<Json> current;
        if (currentText) {
            current = decodeAs(kSyncData, *currentText, Json::value_t::object, "object");
        }
        // Without an account there is nobody to match or to claim for, so the current record is
        // returned whoever owns it, and nothing is written.
        if (account.isEmpty()) {
            co_return current;
        }
        const QString owner = current ? accountOf(*current) : QString();
        if (current && (owner.isEmpty() || owner == account)) {
            // A record that belongs to nobody is claimed by the first account that loads it. The
            // claim is written back so that a later load for another account stashes it rather
            // than taking it over.
            if (owner.isEmpty()) {
                (*current)["account"] = account.toStdString();
                auto write = m_storage->write(kSyncData, encode(*current));
                co_await std::move(write);
            }
            co_return current;
        }
        auto stashOp = m_storage->read(kSyncDataAccounts);
        const auto stashText = co_await std::move(stashOp);
        Json stash = stashText ? decodeAs(kSyncDataAccounts, *stashText, Json::value_t::object, "object")
                               : Json::object();
        if (current) {
            // The owner is not empty here: a current record without one was claimed and returned
            // above.
            stash[owner.toStdString()] = std::move(*current);
        }
        std::optional<Json> mine;
        // A stashed entry that is not an object is left in the stash and treated as if the account
        // had none.
        if (const auto it = stash.find(account.toStdString()); it != stash.end() && it->is_object()) {
            mine = std::move(*it);
            stash.erase(account.toStdString());
        }
        // The other account's record is safe in the stash before "sync_data" changes hands.
        auto writeStash = m_storage->write(kSyncDataAccounts, encode(stash));
        co_await std::move(writeStash);
        if (mine) {
            auto write = m_storage->write(kSyncData, encode(*mine));
            co_await std::move(write);
        } else {
            auto remove = m_storage->remove(kSyncData);
            co_await std::move(remove);
        }
        co_return mine;
    });
}

// Saves a record for an account without overwriting one that names a different account. If
// "sync_data" belongs to "a" and a late save for "b" arrives, it goes into the stash under "b" and
// the record of "a" stays current. A current record that names nobody is replaced.
QCoro::Task<> SecureStorageService::saveSyncDataFor(QString account, Json record)
{
    return withStorageLock([this, account, record = std::move(record)]() mutable -> QCoro::Task<> {
        // With an empty account the record is written as it stands, with no owner set and no look
        // at who owns the current one.
        if (!account.isEmpty()) {
            record["account"] = account.toStdString();
            auto currentOp = m_storage->read(kSyncData);
            const auto currentText = co_await std::move(currentOp);
            const QString owner = currentText
                ? accountOf(decodeAs(kSyncData, *currentText, Json::value_t::object, "object")) : QString();
            bool signedOut = false;
            // A missing current record has two readings: nothing was saved yet, or the account has
            // signed out. The auth token decides. Only its presence counts, and it is read only in
            // this case.
            if (!currentText) {
                auto tokenOp = m_storage->read(kAuthToken);
                signedOut = !(co_await std::move(tokenOp));
            }
            // Another account's now, or this one signed out since: kept aside for it.
            if ((!owner.isEmpty() && owner != account) || signedOut) {
                auto stashOp = m_storage->read(kSyncDataAccounts);
                const auto stashText = co_await std::move(stashOp);
                Json stash = stashText ? decodeAs(kSyncDataAccounts, *stashText, Json::value_t::object, "object")
                                       : Json::object();
                stash[account.toStdString()] = std::move(record);
                auto write = m_storage->write(kSyncDataAccounts, encode(stash));
                co_await std::move(write);
                co_return;
            }
        }
        auto write = m_storage->write(kSyncData, encode(record));
        co_await std::move(write);
    });
}

// Sets the current record aside under its own account and empties "sync_data". The stash is
// written before the removal, so a failure between the two leaves the record in both places, and
// the next attempt repeats the same steps with the same result. An earlier stashed record of that
// account is replaced.
QCoro::Task<> SecureStorageService::stashSyncData()
{
    return withStorageLock([this]() -> QCoro::Task<> {
        auto currentOp = m_storage->read(kSyncData);
        const auto currentText = co_await std::move(currentOp);
        if (!currentText) {
            co_return;
        }
        Json current = decodeAs(kSyncData, *currentText, Json::value_t::object, "object");
        const QString owner = accountOf(current);
        // A record that names no account has no key to be stashed under, so for it only the
        // removal below takes place.
        if (!owner.isEmpty()) {
            auto stashOp = m_storage->read(kSyncDataAccounts);
            const auto stashText = co_await std::move(stashOp);
            Json stash = stashText ? decodeAs(kSyncDataAccounts, *stashText, Json::value_t::object, "object")
                                   : Json::object();
            stash[owner.toStdString()] = std::move(current);
            auto write = m_storage->write(kSyncDataAccounts, encode(stash));
            co_await std::move(write);
        }
        auto remove = m_storage->remove(kSyncData);
        co_await std::move(remove);
    });
}

// Gives the whole stash as an object keyed by account, empty when nothing was ever set aside. It
// only reads; the stashed records stay where they are.
QCoro::Task<Json> SecureStorageService::getStashedSyncData()
{
    return withStorageLock<Json>([this]() -> QCoro::Task<Json> {
        auto readOp = m_storage->read(kSyncDataAccounts);
        const auto text = co_await std::move(readOp);
        co_return text ? decodeAs(kSyncDataAccounts, *text, Json::value_t::object, "object") : Json::object();
    });
}

QCoro::Task<> SecureStorageService::addSignedOutEdit(QString armyListId)
{
    return withStorageLock([this, armyListId]() -> QCoro::Task<> {
        auto readOp = m_storage->read(kSignedOutEdits);
        const auto text = co_await std::move(readOp);
        Json ids = text ? decodeAs(kSignedOutEdits, *text, Json::value_t::array, "array") : Json::array();
        const std::string id = armyListId.toStdString();
        // Each id is kept once, in the order of first arrival. Adding one that is already there
        // ends without a write.
        if (std::find(ids.begin(), ids.end(), Json(id)) != ids.end()) {
            co_return;
        }
        ids.push_back(id);
        auto write = m_storage->write(kSignedOutEdits, encode(ids));
        co_await std::move(write);
    });
}

QCoro::Task<QStringList> SecureStorageService::getSignedOutEdits()
{
    return withStorageLock<QStringList>([this]() -> QCoro::Task<QStringList> {
        auto readOp = m_storage->read(kSignedOutEdits);
        const auto text = co_await std::move(readOp);
        QStringList out;
        if (text) {
            for (const Json& id : decodeAs(kSignedOutEdits, *text, Json::value_t::array, "array")) {
                // Members that are not texts are passed over, while a stored value that is not an
                // array throws.
                if (id.is_string()) {
                    out.append(QString::fromStdString(id.get<std::string>()));
                }
            }
        }
        co_return out;
    });
}

QCoro::Task<> SecureStorageService::clearSignedOutEdits() { return removeKey(kSignedOutEdits); }

// ---- device settings ----

QCoro::Task<> SecureStorageService::saveDeviceSetting(QString key, Json value)
{
    // The whole read-modify-write holds the lock, so concurrent saves of
    // different settings never undo each other.
    return withStorageLock([this, key, value = std::move(value)]() -> QCoro::Task<> {
        auto storedOp = m_storage->read(kDeviceSettings);
        const auto stored = co_await std::move(storedOp);
        // The first save finds no stored text and starts from an empty object.
        Json settings = decodeAs(kDeviceSettings, stored.value_or(QStringLiteral("{}")),
                                 Json::value_t::object, "object");
        settings[key.toStdString()] = value;
        auto op = m_storage->write(kDeviceSettings, encode(settings));
        co_await std::move(op);
    });
}

// Gives JSON null both when the setting is missing and when null was saved for it, so a caller
// cannot tell the two apart.
QCoro::Task<Json> SecureStorageService::getDeviceSetting(QString key)
{
    return withStorageLock<Json>([this, key]() -> QCoro::Task<Json> {
        auto storedOp = m_storage->read(kDeviceSettings);
        const auto stored = co_await std::move(storedOp);
        if (!stored) {
            co_return Json();
        }
        const Json settings = decodeAs(kDeviceSettings, *stored, Json::value_t::object, "object");
        auto it = settings.find(key.toStdString());
        co_return it == settings.end() ? Json() : *it;
    });
}

// With nothing stored the result is an empty object. Once any device setting is stored, it has a
// member for every calculator key, null for those never saved, and settings outside that list are
// left out.
QCoro::Task<Json> SecureStorageService::getDeviceSettings()
{
    return withStorageLock<Json>([this]() -> QCoro::Task<Json> {
        auto storedOp = m_storage->read(kDeviceSettings);
        const auto stored = co_await std::move(storedOp);
        if (!stored) {
            co_return Json::object();
        }
        const Json settings = decodeAs(kDeviceSettings, *stored, Json::value_t::object, "object");
        Json result = Json::object();
        for (const QString& name : calculatorSettingKeys()) {
            auto it = settings.find(name.toStdString());
            result[name.toStdString()] = it == settings.end() ? Json() : *it;
        }
        co_return result;
    });
}

// ---- damage calculator ----

QCoro::Task<> SecureStorageService::saveZidarevuzoData(Json selection, Json weaponProfiles, Json profileCounts)
{
    return withStorageLock([this, selection = std::move(selection),
                              weaponProfiles = std::move(weaponProfiles),
                              profileCounts = std::move(profileCounts)]() -> QCoro::Task<> {
        Json data = Json::object();
        data["selection"] = selection;
        data["weaponProfiles"] = weaponProfiles;
        data["profileCounts"] = profileCounts;
        // Milliseconds since 1970 in UTC, taken anew if a failed write is retried.
        // loadZidarevuzoData returns it with the rest of the object.
        data["timestamp"] = QDateTime::currentMSecsSinceEpoch();
        auto op = m_storage->write(kZidarevuzoData, encode(data));
        co_await std::move(op);
    });
}

QCoro::Task<std::optional<Json>> SecureStorageService::loadZidarevuzoData()
{
    return withStorageLock<std::optional<Json>>([this]() -> QCoro::Task<std::optional<Json>> {
        auto storedOp = m_storage->read(kZidarevuzoData);
        const auto stored = co_await std::move(storedOp);
        // An empty text counts as nothing stored; without this test it would reach the parser and
        // throw.
        if (!stored || stored->isEmpty()) {
            co_return std::nullopt;
        }
        co_return decodeAs(kZidarevuzoData, *stored, Json::value_t::object, "object");
    });
}

QCoro::Task<> SecureStorageService::clearZidarevuzoData() { return removeKey(kZidarevuzoData); }

QCoro::Task<> SecureStorageService::saveCustomTargetsData(Json targets)
{
    return withStorageLock([this, targets = std::move(targets)]() -> QCoro::Task<> {
        auto op = m_storage->write(kCustomTargetData, encode(targets));
        co_await std::move(op);
    });
}

// Gives an array whichever form was stored. An array comes back as it is, provided each element is
// an object, and one bad element throws. A single object such as {"name":"x"} comes back as
// [{"name":"x"}], and any other valid JSON value as an empty array.
QCoro::Task<Json> SecureStorageService::getCustomTargetsData()
{
    return withStorageLock<Json>([this]() -> QCoro::Task<Json> {
        auto storedOp = m_storage->read(kCustomTargetData);
        const auto stored = co_await std::move(storedOp);
        if (!stored) {
            co_return Json::array();
        }
        const Json value = decode(kCustomTargetData, *stored);
        if (value.is_array()) {
            for (const auto& element : value) {
                if (!element.is_object()) {
                    throw std::runtime_error("A stored custom target is not a JSON object");
                }
            }
            co_return value;
        }
        if (value.is_object()) {
            co_return Json::array({ value });
        }
        co_return Json::array();
    });
}

// ---- public profile bookkeeping ----

QCoro::Task<> SecureStorageService::setPublicProfileListIds(QStringList ids)
{
    Json array = Json::array();
    for (const QString& id : ids) {
        array.push_back(id.toStdString());
    }
    // The array is encoded before the lock is asked for, as it needs nothing from the store.
    return writeText(kPublicProfileListIds, encode(array));
}

QCoro::Task<QStringList> SecureStorageService::getPublicProfileListIds()
{
    return withStorageLock<QStringList>([this]() -> QCoro::Task<QStringList> {
        auto storedOp = m_storage->read(kPublicProfileListIds);
        const auto stored = co_await std::move(storedOp);
        QStringList ids;
        if (!stored || stored->isEmpty()) {
            co_return ids;
        }
        // With exceptions turned off, a text that does not parse gives a discarded value, which is
        // not an array, so the test below covers broken JSON and a wrong kind alike. No error is
        // thrown, and so no retry is spent on it.
        const Json value = Json::parse(stored->toStdString(), nullptr, false);
        if (!value.is_array()) {
            co_return ids; // a bad value gives an empty list, not an error
        }
        for (const auto& element : value) {
            // Elements that are not texts are kept in their JSON form: ["a", 7] gives "a" and "7".
            ids.append(textForm(element));
        }
        co_return ids;
    });
}

QCoro::Task<> SecureStorageService::setPublicProfileListCaptions(Json captions)
{
    return withStorageLock([this, captions = std::move(captions)]() -> QCoro::Task<> {
        auto op = m_storage->write(kPublicProfileListCaptions, encode(captions));
        co_await std::move(op);
    });
}

QCoro::Task<Json> SecureStorageService::getPublicProfileListCaptions()
{
    return withStorageLock<Json>([this]() -> QCoro::Task<Json> {
        auto storedOp = m_storage->read(kPublicProfileListCaptions);
        const auto stored = co_await std::move(storedOp);
        Json captions = Json::object();
        if (!stored || stored->isEmpty()) {
            co_return captions;
        }
        const Json value = Json::parse(stored->toStdString(), nullptr, false);
        if (!value.is_object()) {
            co_return captions;
        }
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Every caption leaves here as a text. {"x":null,"y":3} becomes {"x":"","y":"3"}; null
            // needs its own case because textForm would turn it into the word null.
            captions[it.key()] = it->is_null() ? std::string() : textForm(*it).toStdString();
        }
        co_return captions;
    });
}

QCoro::Task<> SecureStorageService::setProfileShareCache(Json cache)
{
    return withStorageLock([this, cache = std::move(cache)]() -> QCoro::Task<> {
        auto op = m_storage->write(kProfileShareCache, encode(cache));
        co_await std::move(op);
    });
}

// Rebuilds the cache so that each entry has just the texts "shareId" and "contentHash". A text
// that is missing, empty, broken or not an object gives an empty cache rather than an error.
QCoro::Task<Json> SecureStorageService::getProfileShareCache()
{
    return withStorageLock<Json>([this]() -> QCoro::Task<Json> {
        auto storedOp = m_storage->read(kProfileShareCache);
        const auto stored = co_await std::move(storedOp);
        if (!stored || stored->isEmpty()) {
            co_return Json::object();
        }
        const Json value = Json::parse(stored->toStdString(), nullptr, false);
        if (!value.is_object()) {
            co_return Json::object();
        }
        // A missing or null field reads as an empty text and any other value in its text form. An
        // entry {"shareId":12} thus becomes {"shareId":"12","contentHash":""}.
        const auto field = [](const Json& entry, const char* name) {
            auto it = entry.find(name);
            return it == entry.end() || it->is_null() ? std::string() : textForm(*it).toStdString();
        };
        Json cache = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!it->is_object()) {
                co_return Json::object(); // one bad member drops the whole cache
            }
            // A braced list of pairs that each start with a text is built as a JSON object, not as
            // an array. Fields other than these two are dropped.
            cache[it.key()] = Json { { "shareId", field(*it, "shareId") },
                                     { "contentHash", field(*it, "contentHash") } };
        }
        co_return cache;
    });
}

// ---- roster library ----

QCoro::Task<> SecureStorageService::saveAllListsSortBy(QString sortBy) { return writeText(kAllListsSortBy, sortBy); }
QCoro::Task<std::optional<QString>> SecureStorageService::getAllListsSortBy() { return readText(kAllListsSortBy); }

// Leaves the clearing to the store itself but takes the same lock, so it cannot fall between the
// read and the write of another locked method, which would then bring its old data back.
QCoro::Task<> SecureStorageService::deleteAll()
{
    return withStorageLock([this]() -> QCoro::Task<> {
        auto op = m_storage->deleteAll();
        co_await std::move(op);
    });
}

} // namespace varnhold
