#pragma once

// What this device sent to the server, recorded before it is sent: the list,
// the version it was sent on and the hash of its content. A later sync that
// finds the server exactly one version on with exactly that content knows the
// version as its own, even when the answer or the state write that followed
// it was lost. Kept in one file of lines, appended to and not synced to the
// disk: it must outlive a killed process, and after a power loss the worst
// case is a copy of a roster kept needlessly.

#include "core/atomic_file.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace varnhold {

struct SentUpload {
    QString id;
    qint64 base = 0;
    std::string content; // hashOf what was sent
};

class UploadJournal {
public:

    explicit UploadJournal(QString path) : m_path(std::move(path)) {}

    static std::string hashOf(QByteArrayView utf8);

    // False when the entries could not be stored; then nothing may be sent.
    bool record(const std::vector<SentUpload>& entries);
    // Why the last write was refused, in the disk's words; empty when it was not.
    const QString& refusal() const { return m_refusal; }
    bool isOwn(const QString& id, qint64 serverVersion, QByteArrayView serverUtf8);
    void forget(const QStringList& ids);

    // Tests: how the appends reach the file.
    void setWriteOptions(FileWriteOptions options) { m_writeOptions = std::move(options); }

private:
    void load();
    bool append(const QByteArray& lines);

    QString m_path;
    bool m_loaded = false;
    QHash<QString, SentUpload> m_sent;
    FileWriteOptions m_writeOptions;
    QString m_refusal;
};

} // namespace varnhold
