#pragma once

// The one writer of roster files (see engine/iroster_files.h): decisions on the
// UI thread, the writes themselves made in order by one worker.

#include "engine/internal/roster_writer.h"
#include "engine/iroster_files.h"

#include <QFuture>
#include <QHash>

#include <memory>

namespace varnhold {

class RosterFiles : public IRosterFiles {
public:
    RosterFiles();
    ~RosterFiles() override;
    RosterFiles(const RosterFiles&) = delete;
    RosterFiles& operator=(const RosterFiles&) = delete;

    Counts counts(const QString& id) const override;
    bool holds(const QString& id, const QByteArray& bytes) const override;
    QCoro::Task<Answer> apply(Change change) override;
    QCoro::Task<std::optional<QByteArray>> read(QString id, QString path) override;
    QCoro::Task<> settled(QString path) override;
    void setKeptCopy(const QString& id, const QString& copyId, quint64 basedOnSync) override;
    std::optional<QString> keptCopyOf(const QString& id, quint64 basedOnSync) const override;
    void flush() override;

    // Tests: how a file is written (default: writeFileAtomically), and the
    // waits between tries of a failed write.
    void setWriteFunction(RosterFileWriter::WriteFunction write) { m_write = std::move(write); }
    void setRetryBaseDelayMs(int ms) { m_retryBaseDelayMs = ms; }
    // Writes made so far, failed tries included.
    int writesMade() const { return m_worker->writesMade(); }

private:
    struct Roster {
        Counts counts;
        quint64 accepted = 0; // changes accepted, of both writers
        // What the file holds once the accepted changes are made; none: not known.
        std::optional<QByteArray> content;
        bool removed = false;
        QString path;
        // The last accepted change's write, while it may still be on its way
        // (waiting for its mark to be stored included).
        std::optional<QFuture<QString>> lastWrite;
        // Finished once the last accepted change went to the worker (or was
        // refused): the next one goes after it, so the file's writes keep the
        // order they were accepted in.
        std::optional<QFuture<void>> handedOver;
        std::optional<QString> keptCopy;
        quint64 keptCopyBase = 0;
    };

    // Gone with the object: a change waiting for its mark stops there.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    RosterFileWriter::WriteFunction m_write;
    int m_retryBaseDelayMs = 100;
    QHash<QString, Roster> m_rosters;
    // Last: destroyed first, writing what is still queued while the rest stands.
    std::unique_ptr<RosterFileWriter> m_worker = std::make_unique<RosterFileWriter>();
};

} // namespace varnhold
