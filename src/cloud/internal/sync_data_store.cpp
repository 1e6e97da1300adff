/*
 * Keeps one sync record in memory and passes it to and from secure storage, with a mutex to put
 * its users in turn. Reads and updates first go through load(), which fills the shared state on
 * first use. Updates alter the record in memory and count the change, and flush() stores it when
 * the counts show something unsaved. stored() goes round the record in memory and asks the storage
 * again.
 */
#include "cloud/internal/sync_data_store.h"

#include "core/secure_storage_service.h"

namespace varnhold {

SyncDataStore::SyncDataStore(std::shared_ptr<SecureStorageService> storage, Account account)
    : m_storage(std::move(storage))
    , m_account(std::move(account))
{
}

// Called with the lock held.
QCoro::Task<> SyncDataStore::load()
{
    // Local copies of the shared pointers keep the state and storage alive across the awaits
    // below.
    auto state = m_state;
    if (state->loaded) {
        co_return;
    }
    auto storage = m_storage;
    QString account;
    if (m_account) {
        auto asking = m_account();
        account = co_await std::move(asking);
    }
    auto task = storage->loadSyncDataFor(account);
    std::optional<Json> stored = co_await std::move(task);
    if (!state->loaded) {
        // When the caller could not name the account, the record's own "account" string does.
        if (account.isEmpty() && stored && stored->is_object()) {
            if (const auto it = stored->find("account"); it != stored->end() && it->is_string()) {
                account = QString::fromStdString(it->get<std::string>());
            }
        }
        state->account = account;
        // A stored value that is not an object still counts as present, but is replaced by an
        // empty object.
        state->present = stored.has_value();
        state->record = stored && stored->is_object() ? std::move(stored) : std::optional<Json>(Json::object());
        state->loaded = true;
    }
}

QCoro::Task<std::optional<Json>> SyncDataStore::read()
{
    auto lock = m_lock;
    auto state = m_state;
    auto locker = co_await lock->lock();
    auto loading = load();
    co_await std::move(loading);
    std::optional<Json> out;
    if (state->present) {
        out = state->record;
    }
    co_return out;
}

QCoro::Task<> SyncDataStore::update(Change change, bool write)
{
    auto lock = m_lock;
    auto state = m_state;
    {
        // The lock ends with this scope because flush() takes the same lock itself.
        auto locker = co_await lock->lock();
        auto loading = load();
        co_await std::move(loading);
        change(*state->record);
        state->present = true;
        ++state->changes;
    }
    if (write) {
        auto writing = flush();
        co_await std::move(writing);
    }
}

QCoro::Task<> SyncDataStore::flush()
{
    auto lock = m_lock;
    auto state = m_state;
    auto storage = m_storage;
    auto locker = co_await lock->lock();
    // Of two queued updates, the first flush may store both: with changes at 2 it sets written to
    // 2, and the second flush returns here.
    if (!state->loaded || state->written == state->changes) {
        co_return;
    }
    const quint64 upTo = state->changes;
    auto saveTask = storage->saveSyncDataFor(state->account, *state->record);
    co_await std::move(saveTask);
    // Reached only when the save did not throw, so a failed save leaves the counts apart and the
    // next flush tries again.
    state->written = std::max(state->written, upTo);
}

QCoro::Task<std::optional<Json>> SyncDataStore::stored()
{
    auto lock = m_lock;
    auto state = m_state;
    auto storage = m_storage;
    auto locker = co_await lock->lock();
    std::optional<Json> record;
    try {
        auto reading = storage->getSyncData();
        record = co_await std::move(reading);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!record || !record->is_object()) {
        co_return Json::object();
    }
    // The accounts are compared only when both are known; a record without an account string is
    // returned as it is.
    if (const auto it = record->find("account"); !state->account.isEmpty() && it != record->end()
        && it->is_string() && QString::fromStdString(it->get<std::string>()) != state->account) {
        co_return Json::object();
    }
    co_return record;
}

} // namespace varnhold
