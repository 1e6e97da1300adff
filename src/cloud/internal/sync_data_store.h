#pragma once

// The one owner of the stored sync state ("sync_data"). Every change is a
// read-modify-write of the whole record; they run one after another here, so
// no save ever writes back a record read before another save changed it.

#include "core/async.h"
#include "core/json.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class SecureStorageService;

class SyncDataStore {
public:
    using Change = std::function<void(Json& record)>;

    explicit SyncDataStore(std::shared_ptr<SecureStorageService> storage);

    // Absent until the first save. Waits for changes already queued.
    QCoro::Task<std::optional<Json>> read();
    // Applies `change` to the stored record (an empty object when none) and
    // stores it; storage failures reach the caller.
    QCoro::Task<> update(Change change);

private:
    std::shared_ptr<SecureStorageService> m_storage;
    std::shared_ptr<AsyncMutex> m_lock = std::make_shared<AsyncMutex>();
};

} // namespace varnhold
