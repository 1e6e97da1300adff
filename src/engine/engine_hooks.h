#pragma once

// What the roster engine asks of the layers above it (cloud, social, the
// roster editor). The composition root hands in whichever exist; every one may
// be missing, and the engine then does the harmless default.

#include "gamedata/army_list.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace varnhold {

class IListSyncNotifier;

// Builds the list sync engine for a signed-in user (the cloud layer's).
class ISyncEngineFactory {
public:
    virtual ~ISyncEngineFactory() = default;
    virtual std::shared_ptr<IListSyncNotifier> createSyncEngine() = 0;
    // Keeps a roster saved while no engine runs for the next one.
    virtual QCoro::Task<> recordEditWithoutSync(QString armyListId)
    {
        Q_UNUSED(armyListId);
        co_return;
    }
};

// Opens the roster's list-notes editor for the force (the roster editor's).
class IListNotesEditor {
public:
    virtual ~IListNotesEditor() = default;
    virtual void showListNotes(ForcePtr force) = 0;
};

// The roster XML of a shared roster, none when unknown (the cloud layer's).
class ISharedListSource {
public:
    virtual ~ISharedListSource() = default;
    virtual QCoro::Task<std::optional<QString>> fetchSharedList(QString shareId) = 0;
};

// Told after a roster was deleted, so that tournament submissions made from
// it go (the social layer's); may throw.
class IRosterDeletionListener {
public:
    virtual ~IRosterDeletionListener() = default;
    virtual void rosterDeleted(QString armyListId) = 0;
};

// Checked a moment after a return to the foreground: the screen stack is
// sound (the shell's).
class INavigationGuard {
public:
    virtual ~INavigationGuard() = default;
    virtual void checkNavigationSafety() = 0;
};

} // namespace varnhold
