#pragma once

// What the roster editor needs of the list sync engine: marking the roster as
// being edited, the single-list sync and its debounced form, and the engine's
// sync-completed flag. The cloud layer fills it for a signed-in user.

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace varnhold {

enum class SingleListSyncResult { LocalUploaded, RemoteDownloaded, CreatedRemote, NoChange, Failed };

QString singleListSyncResultName(SingleListSyncResult result);

class IEditorSync : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void markListBeingEdited(const QString& armyListId) = 0;
    virtual void unmarkListBeingEdited(const QString& armyListId) = 0;
    virtual QCoro::Task<SingleListSyncResult> syncSingleListOnly(QString armyListId) = 0;
    virtual void debouncedSyncSingleList(const QString& armyListId) = 0;
    // Set by the engine after a sync that changed something; whoever shows it sets it back.
    virtual bool syncCompleted() const = 0;
    virtual void setSyncCompleted(bool completed) = 0;

signals:
    void syncCompletedChanged(bool completed);
    // A sync wrote the server's copy of the roster over its file: an editor
    // showing it follows the file (a replaced local edit was kept as a copy).
    void listFileReplaced(const QString& armyListId);
    // Another device deleted the roster and sync removed its file, with no edit
    // of this device to keep: an editor showing it closes and says so.
    void listFileRemoved(const QString& armyListId);
};

} // namespace varnhold
