#include "cloud/internal/upload_journal.h"

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/regular_file.h"

#include <QFile>

#include <zlib.h>

namespace varnhold {

namespace {

// Past this size the file is written again with one line per list.
constexpr qint64 kCompactAbove = 512 * 1024;

QByteArray lineOf(const SentUpload& s)
{
    return QByteArray::fromStdString(Json{{"id", s.id.toStdString()}, {"base", s.base}, {"content", s.content}}.dump()) + '\n';
}

} // namespace

std::string UploadJournal::hashOf(QByteArrayView utf8)
{
    // Tells this device's own content from another's, not an attacker's:
    // two checksums and the length, cheap beside the upload itself.
    const auto* bytes = reinterpret_cast<const Bytef*>(utf8.data());
    const auto size = uInt(utf8.size());
    const uLong crc = ::crc32(::crc32(0L, nullptr, 0), bytes, size);
    const uLong adler = ::adler32(::adler32(0L, nullptr, 0), bytes, size);
    return QStringLiteral("%1-%2-%3").arg(crc, 8, 16, QLatin1Char('0')).arg(adler, 8, 16, QLatin1Char('0'))
        .arg(utf8.size()).toStdString();
}

void UploadJournal::load()
{
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    // A compaction a kill stopped left its temporary file; the journal is whole.
    removeUnfinishedWrites(m_path);
    QFile file(m_path);
    if (!openRegularFile(file, QIODevice::ReadOnly)) {
        return;
    }
    const qint64 size = file.size();
    // A line cut short by a kill reads as nothing and is skipped; the append
    // after it starts a line of its own.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const Json entry = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) {
            continue;
        }
        const QString id = QString::fromStdString(entry["id"].get<std::string>());
        if (entry.value("forget", false)) {
            m_sent.remove(id);
        } else if (entry.contains("base") && entry["base"].is_number_integer() && entry.contains("content")
                   && entry["content"].is_string()) {
            m_sent.insert(id, SentUpload{id, entry["base"].get<qint64>(), entry["content"].get<std::string>()});
        }
    }
    file.close();
    if (size > kCompactAbove) {
        QByteArray all;
        for (const SentUpload& s : std::as_const(m_sent)) {
            all += lineOf(s);
        }
        // Whole or not at all: a failed compaction leaves the longer journal.
        writeFileWhole(m_path, all);
    }
}

bool UploadJournal::append(const QByteArray& lines)
{
    const auto failure = appendLinesToFile(m_path, lines, m_writeOptions);
    m_refusal = failure ? failure->message : QString();
    return !failure;
}

bool UploadJournal::record(const std::vector<SentUpload>& entries)
{
    load();
    QByteArray lines;
    for (const SentUpload& s : entries) {
        lines += lineOf(s);
    }
    if (!append(lines)) {
        return false;
    }
    for (const SentUpload& s : entries) {
        m_sent.insert(s.id, s);
    }
    return true;
}

bool UploadJournal::isOwn(const QString& id, qint64 serverVersion, QByteArrayView serverUtf8)
{
    load();
    const auto it = m_sent.constFind(id);
    // Only the very version the upload made, with the very content it sent.
    return it != m_sent.constEnd() && it->base + 1 == serverVersion && it->content == hashOf(serverUtf8);
}

void UploadJournal::forget(const QStringList& ids)
{
    load();
    QByteArray lines;
    for (const QString& id : ids) {
        if (m_sent.remove(id)) {
            lines += QByteArray::fromStdString(Json{{"id", id.toStdString()}, {"forget", true}}.dump()) + '\n';
        }
    }
    if (!lines.isEmpty()) {
        append(lines);
    }
}

} // namespace varnhold
