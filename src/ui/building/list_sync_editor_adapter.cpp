/*
 * Connects a list sync service to the editor's interface by forwarding calls and relaying signals.
 * The service may be absent from the start or be destroyed later: then marks, debounced syncs and
 * flag changes do nothing, syncCompleted() gives false and a single sync gives Failed.
 */
#include "ui/building/list_sync_editor_adapter.h"

#include "cloud/list_sync_service.h"

namespace varnhold {

namespace {

SingleListSyncResult editorResult(SyncResult result)
{
    switch (result) {
    case SyncResult::localUploaded:
        return SingleListSyncResult::LocalUploaded;
    case SyncResult::remoteDownloaded:
        return SingleListSyncResult::RemoteDownloaded;
    case SyncResult::createdRemote:
        return SingleListSyncResult::CreatedRemote;
    case SyncResult::noChange:
        return SingleListSyncResult::NoChange;
    // Leaving the switch here sends this case, and a value without a case, to the final return.
    case SyncResult::failed:
        break;
    }
    return SingleListSyncResult::Failed;
}

} // namespace

ListSyncEditorAdapter::ListSyncEditorAdapter(ListSyncService* engine, QObject* parent)
    : IEditorSync(parent)
    , m_engine(engine)
{
    if (engine) {
        connect(engine, &ListSyncService::syncCompletedChanged, this, &IEditorSync::syncCompletedChanged);
        connect(engine, &ListSyncService::listFileReplaced, this, &IEditorSync::listFileReplaced);
        connect(engine, &ListSyncService::listFileRemoved, this, &IEditorSync::listFileRemoved);
    }
}

void ListSyncEditorAdapter::markListBeingEdited(const QString& armyListId)
{
    if (m_engine) {
        m_engine->markListBeingEdited(armyListId);
    }
}

void ListSyncEditorAdapter::unmarkListBeingEdited(const QString& armyListId)
{
    if (m_engine) {
        m_engine->unmarkListBeingEdited(armyListId);
    }
}

QCoro::Task<SingleListSyncResult> ListSyncEditorAdapter::syncSingleListOnly(QString armyListId)
{
    // The coroutine may be suspended for a while. The id is taken by value so that it lives in the
    // coroutine frame, and after the await only the local result is read, neither the adapter nor
    // the engine.
    QPointer<ListSyncService> engine = m_engine;
    if (!engine) {
        co_return SingleListSyncResult::Failed;
    }
    auto sync = engine->syncSingleListOnly(armyListId);
    const SyncResult result = co_await std::move(sync);
    co_return editorResult(result);
}

void ListSyncEditorAdapter::debouncedSyncSingleList(const QString& armyListId)
{
    if (m_engine) {
        m_engine->debouncedSyncSingleList(armyListId);
    }
}

bool ListSyncEditorAdapter::syncCompleted() const { return m_engine && m_engine->syncCompleted(); }

void ListSyncEditorAdapter::setSyncCompleted(bool completed)
{
    if (m_engine) {
        m_engine->setSyncCompleted(completed);
    }
}

} // namespace varnhold
