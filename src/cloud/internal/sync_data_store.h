#pragma once

// The one owner of the stored sync state ("sync_data"). The record is read
// once and then held in memory: changes apply there, and a write stores the
// whole record. Writes run one after another, so no write ever stores a
// record older than one already stored.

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
    // The account the state belongs to; empty when it cannot be told (the
    // record is then taken as it is).
    using Account = std::function<QCoro::Task<QString>()>;

    explicit SyncDataStore(std::shared_ptr<SecureStorageService> storage, Account account = {});

    // Absent until the first save. Waits for writes already queued.
    QCoro::Task<std::optional<Json>> read();
    // Applies `change` to the record (an empty object when none) and, with
    // `write`, stores it; storage failures reach the caller and the change
    // stays for the next write.
    QCoro::Task<> update(Change change, bool write = true);
    // Stores the record when it changed since it was last stored.
    QCoro::Task<> flush();
    // The record as the store holds it now, past the one in memory: an empty
    // object when there is none (or it is another account's); none when it
    // cannot be read.
    QCoro::Task<std::optional<Json>> stored();
    // Whose record it is, once read; empty before or when it cannot be told.
    QString account() const { return m_state->account; }

private:
    QCoro::Task<> load();

    struct State {
        std::optional<Json> record; // as last read or changed
        bool loaded = false;
        bool present = false;       // stored or changed since
        quint64 changes = 0;
        quint64 written = 0;
        QString account;            // whose record this is
    };
    std::shared_ptr<SecureStorageService> m_storage;
    Account m_account;
    std::shared_ptr<AsyncMutex> m_lock = std::make_shared<AsyncMutex>();
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace varnhold
