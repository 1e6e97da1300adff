/*
 * Declares a thin forwarding layer between the editor's sync interface and a service it does not
 * own, which may be null.
 */
#pragma once

// The list sync engine as the roster editor sees it.

#include "ui/building/editor_sync.h"

#include <QPointer>

namespace varnhold {

class ListSyncService;

class ListSyncEditorAdapter : public IEditorSync {
    Q_OBJECT

public:
    explicit ListSyncEditorAdapter(ListSyncService* engine, QObject* parent = nullptr);

    ListSyncService* engine() const { return m_engine; }

    void markListBeingEdited(const QString& armyListId) override;
    void unmarkListBeingEdited(const QString& armyListId) override;
    QCoro::Task<SingleListSyncResult> syncSingleListOnly(QString armyListId) override;
    void debouncedSyncSingleList(const QString& armyListId) override;
    bool syncCompleted() const override;
    void setSyncCompleted(bool completed) override;

private:
    // QPointer turns null when the service is destroyed, so engine() can start to return null
    // during the adapter's life.
    QPointer<ListSyncService> m_engine;
};

} // namespace varnhold
