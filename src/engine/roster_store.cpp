/*
 * Reads and writes whole roster files and maps roster ids to their paths. Writes go through
 * QSaveFile, so the target holds either its old content or the complete new one. RosterFileIndex
 * answers from the paths given to remember() first, and builds a file name from the id itself only
 * after isValidRosterId has accepted it. A file that cannot be opened or written raises
 * std::runtime_error with Qt's error text, a refused id std::invalid_argument.
 */
#include "engine/roster_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <stdexcept>

namespace varnhold {

bool isValidRosterId(const QString& id)
{
    // "m3k9-0a-zz" matches, while "M3K9-0a-zz" and "../x" do not: capitals, dots and slashes are
    // outside the classes.
    static const QRegularExpression shape(QStringLiteral("^[0-9a-z]{1,13}-[0-9a-z]{2}-[0-9a-z]{2}$"));
    return shape.match(id).hasMatch();
}

void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const std::function<void()>& interrupt)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error(("Cannot open " + path + ": " + file.errorString()).toStdString());
    }
    const qsizetype half = bytes.size() / 2;
    if (interrupt) {
        file.write(bytes.constData(), half);
        interrupt(); // throws: the save file is dropped without being committed
        file.write(bytes.constData() + half, bytes.size() - half);
    } else if (file.write(bytes) != bytes.size()) {
        // A short write must not replace the old file: after cancelWriting, commit() returns false
        // and the throw below reports it.
        file.cancelWriting();
    }
    if (!file.commit()) {
        throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
    }
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("Cannot open " + path + ": " + file.errorString()).toStdString());
    }
    return file.readAll();
}

std::optional<TimePoint> fileModifiedUtc(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
    if (!modified.isValid()) {
        return std::nullopt;
    }
    // The file time comes in milliseconds, so 1500 becomes 1500000 microseconds.
    return fromMicrosSinceEpoch(modified.toMSecsSinceEpoch() * 1000);
}

std::optional<QByteArray> readUpToRosterEnd(const QString& path, qsizetype chunkSize)
{
    static const QByteArray closing("</roster>");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("Cannot open " + path + ": " + file.errorString()).toStdString());
    }
    QByteArray text;
    while (true) {
        const QByteArray chunk = file.read(chunkSize);
        if (chunk.isEmpty()) {
            return std::nullopt;
        }
        // The tag may straddle two chunks: search from just before the new one.
        const qsizetype from = std::max<qsizetype>(0, text.size() - (closing.size() - 1));
        text.append(chunk);
        // With 100 bytes held that end in "</ros", the search starts at 92 and finds the tag at
        // 95, so 104 bytes are kept.
        const qsizetype at = text.indexOf(closing, from);
        if (at >= 0) {
            text.truncate(at + closing.size());
            return text;
        }
    }
}

QString RosterFileIndex::armyListsDir(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("army_lists"));
}

QString RosterFileIndex::pathFor(const QString& dataDir, const QString& rosterId) const
{
    // A remembered path is used without checking the id's shape.
    if (auto it = m_paths.constFind(rosterId); it != m_paths.constEnd()) {
        return *it;
    }
    if (!isValidRosterId(rosterId)) {
        throw std::invalid_argument(("Not a roster id: " + rosterId).toStdString());
    }
    return QDir(armyListsDir(dataDir)).filePath(rosterId + QStringLiteral(".xml"));
}

void RosterFileIndex::remember(const QString& rosterId, const QString& filePath)
{
    // A second call for the same id replaces the earlier path.
    m_paths.insert(rosterId, filePath);
}

void RosterFileIndex::forget(const QString& rosterId)
{
    m_paths.remove(rosterId);
}

} // namespace varnhold
