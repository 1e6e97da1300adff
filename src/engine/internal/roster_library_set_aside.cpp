// Roster files set aside while no sync engine had started (the start-up's
// listing runs before it) are kept in a record beside them until an engine is
// told of them: its first sync then restores them from the server, also after
// a restart in between.

#include "engine/internal/roster_library.h"

#include "core/async.h"
#include "core/error.h"
#include "engine/iapplifecycle.h"
#include "engine/ilistsyncnotifier.h"
#include "engine/internal/engine_log.h"
#include "engine/internal/roster_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <stdexcept>

namespace varnhold {

namespace {

QString recordPath(const QString& unreadableDir) { return QDir(unreadableDir).filePath(kSetAsideRecordName); }

// Roster id to where its file went; a record that does not read counts as empty.
QHash<QString, QString> readRecord(const QString& unreadableDir)
{
    QHash<QString, QString> untold;
    const QString path = recordPath(unreadableDir);
    if (!entryExists(path)) {
        return untold;
    }
    try {
        const QJsonObject record = QJsonDocument::fromJson(readWholeFile(path)).object();
        for (auto it = record.begin(); it != record.end(); ++it) {
            if (!it.key().isEmpty() && it.value().isString()) {
                untold.insert(it.key(), it.value().toString());
            }
        }
    } catch (const std::exception& e) {
        kEngineLog.warning(QStringLiteral("Could not read %1: %2").arg(path, errorText(e)));
    }
    return untold;
}

void writeRecord(const QString& unreadableDir, const QHash<QString, QString>& untold)
{
    const QString path = recordPath(unreadableDir);
    try {
        if (untold.isEmpty()) {
            if (entryExists(path) && !QFile::remove(path)) {
                throw std::runtime_error("it cannot be removed");
            }
            return;
        }
        QJsonObject record;
        for (auto it = untold.cbegin(); it != untold.cend(); ++it) {
            record.insert(it.key(), it.value());
        }
        writeFileAtomically(path, QJsonDocument(record).toJson(QJsonDocument::Compact));
    } catch (const std::exception& e) {
        kEngineLog.warning(QStringLiteral("Could not write %1: %2").arg(path, errorText(e)));
    }
}

} // namespace

IListSyncNotifier* RosterLibrary::startedSync() const
{
    return m_services.syncSource ? m_services.syncSource->startedSyncService() : nullptr;
}

void RosterLibrary::recordSetAside(const QString& id, const QString& movedTo)
{
    const QString folder = QFileInfo(movedTo).absolutePath();
    QHash<QString, QString> untold = readRecord(folder);
    untold.insert(id, movedTo);
    writeRecord(folder, untold);
    kEngineLog.info(QStringLiteral("Roster %1 set aside before sync started; its server copy is taken once it has").arg(id));
}

QCoro::Task<> RosterLibrary::tellSyncOfSetAsideLists()
{
    QPointer<RosterLibrary> self(this);
    const QString lists = co_await armyListsDir();
    if (!self) {
        co_return;
    }
    const QString folder = QDir(lists).filePath(QStringLiteral("unreadable"));
    const QHash<QString, QString> untold = readRecord(folder);
    for (auto it = untold.cbegin(); it != untold.cend(); ++it) {
        IListSyncNotifier* engine = startedSync();
        if (!engine) {
            co_return; // kept for the next engine
        }
        // Told once: a second telling after its restore would forget the restored copy.
        if (m_tellingSync.contains(it.key())) {
            continue;
        }
        m_tellingSync.insert(it.key());
        auto telling = engine->listSetAside(it.key(), it.value());
        const auto told = co_await detail::settle(telling);
        if (!self) {
            co_return;
        }
        m_tellingSync.remove(it.key());
        if (told.error) {
            kEngineLog.warning(QStringLiteral("Could not tell sync that roster %1 was set aside: %2")
                                   .arg(it.key(), errorText(told.error)));
            continue;
        }
        QHash<QString, QString> left = readRecord(folder);
        if (left.value(it.key()) == it.value()) {
            left.remove(it.key());
            writeRecord(folder, left);
        }
    }
}

} // namespace varnhold
