#include "cloud/internal/sync_data_store.h"

#include "core/secure_storage_service.h"

namespace varnhold {

SyncDataStore::SyncDataStore(std::shared_ptr<SecureStorageService> storage)
    : m_storage(std::move(storage))
{
}

QCoro::Task<std::optional<Json>> SyncDataStore::read()
{
    auto lock = m_lock;
    auto storage = m_storage;
    auto locker = co_await lock->lock();
    auto task = storage->getSyncData();
    std::optional<Json> data = co_await std::move(task);
    co_return data;
}

QCoro::Task<> SyncDataStore::update(Change change)
{
    auto lock = m_lock;
    auto storage = m_storage;
    auto locker = co_await lock->lock();
    auto readTask = storage->getSyncData();
    std::optional<Json> stored = co_await std::move(readTask);
    Json record = stored && stored->is_object() ? std::move(*stored) : Json::object();
    change(record);
    auto saveTask = storage->saveSyncData(std::move(record));
    co_await std::move(saveTask);
}

} // namespace varnhold
