#include "engine/internal/roster_store.h"

#include "core/atomic_file.h"
#include "gamedata/xml_errors.h"
#include "engine/internal/engine_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace varnhold {

namespace {

// True when `text` is made of `min` to `max` characters that all pass `allowed`.
template <typename Allowed>
bool isRun(QStringView text, qsizetype min, qsizetype max, Allowed allowed)
{
    return text.size() >= min && text.size() <= max && std::all_of(text.begin(), text.end(), allowed);
}

bool isLowerAlphanumeric(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
}

bool isAlphanumeric(QChar c)
{
    return isLowerAlphanumeric(c) || (c >= u'A' && c <= u'Z');
}

} // namespace

// "<1-13>-<2>-<2>" lower-case letters and digits, the shape generateUniqueId gives.
bool isValidRosterId(const QString& id)
{
    const qsizetype last = id.lastIndexOf(u'-');
    const qsizetype middle = last > 0 ? id.lastIndexOf(u'-', last - 1) : -1;
    if (middle < 0) {
        return false;
    }
    const QStringView view(id);
    return isRun(view.left(middle), 1, 13, isLowerAlphanumeric)
           && isRun(view.mid(middle + 1, last - middle - 1), 2, 2, isLowerAlphanumeric)
           && isRun(view.mid(last + 1), 2, 2, isLowerAlphanumeric);
}

std::optional<QString> rosterIdOfFileName(const QString& fileName)
{
    static const QLatin1StringView suffix(".xml");
    if (!fileName.endsWith(suffix)) {
        return std::nullopt;
    }
    QString id = fileName.chopped(suffix.size());
    if (!isValidRosterId(id)) {
        return std::nullopt;
    }
    return id;
}

bool isInterruptedSaveFile(const QString& fileName)
{
    // A save names its file "<target>.XXXXXX" until the rename.
    if (fileName.size() < 7 || fileName.at(fileName.size() - 7) != u'.') {
        return false;
    }
    return isRun(QStringView(fileName).right(6), 6, 6, isAlphanumeric)
           && rosterIdOfFileName(fileName.chopped(7)).has_value();
}

int removeInterruptedSaves(const QString& dir)
{
    int removed = 0;
    for (const QFileInfo& entry : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        if (!isInterruptedSaveFile(entry.fileName())) {
            continue;
        }
        if (QFile::remove(entry.filePath())) {
            ++removed;
        } else {
            kEngineLog.warning(
                QStringLiteral("Could not remove the leftover of an interrupted save: %1").arg(entry.filePath()));
        }
    }
    return removed;
}

int removeInterruptedCopies(const QString& dir)
{
    int removed = 0;
    const QDir folder(QDir(dir).filePath(QStringLiteral("unreadable")));
    for (const QFileInfo& entry : folder.entryInfoList({QStringLiteral("*.xml.??????")}, QDir::Files | QDir::Hidden,
                                                       QDir::Unsorted)) {
        const QString name = entry.fileName();
        if (isRun(QStringView(name).right(6), 6, 6, isAlphanumeric) && QFile::remove(entry.filePath())) {
            ++removed;
        }
    }
    return removed;
}

bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.isSymLink() || info.exists();
}

QFileInfoList rosterFolderEntries(const QString& dir)
{
    // Links of every kind and other non-regular entries are listed, so that they
    // can be set aside; only real folders ("unreadable/") are left out.
    QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    entries.removeIf([](const QFileInfo& entry) { return entry.isDir() && !entry.isSymLink(); });
    return entries;
}

namespace {

// A stored file is read only when it is a regular file of the folder itself: a
// link could lead anywhere outside the data folder.
void requireRegularFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        throw UnreadableRosterFile("the file is a symbolic link", false);
    }
    if (info.exists() && !info.isFile()) {
        throw UnreadableRosterFile("not a regular file", false);
    }
}

// Moves a folder entry itself, a link included (even one that leads nowhere).
bool renameEntry(const QString& from, const QString& to)
{
    std::error_code error;
    std::filesystem::rename(QFileInfo(from).filesystemFilePath(), QFileInfo(to).filesystemFilePath(), error);
    return !error;
}

// True when the file ends with the roster's closing tag (white space may follow):
// a file cut short anywhere lacks it. Only the tail is read.
bool endsWithRosterEnd(QFile& file)
{
    static const QByteArray closing("</roster>");
    constexpr qint64 tail = 4096;
    const qint64 size = file.size();
    if (!file.seek(std::max<qint64>(0, size - tail))) {
        return false;
    }
    QByteArray text = file.read(tail);
    while (!text.isEmpty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.chop(1);
    }
    return text.endsWith(closing);
}

} // namespace

ArmyListMetadata readRosterSummary(const QString& path, ArmyListParser::SummaryForm form)
{
    requireRegularFile(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("Cannot open " + path + ": " + file.errorString()).toStdString());
    }
    if (!endsWithRosterEnd(file)) {
        throw UnreadableRosterFile("the file ends before the roster does", true);
    }
    file.seek(0);
    try {
        return ArmyListParser::readSummary(file, form);
    } catch (const XmlError& e) {
        throw UnreadableRosterFile(e.what(), false);
    } catch (const FormatError& e) {
        throw UnreadableRosterFile(e.what(), false);
    }
}

QString setAsideUnreadable(const QString& path)
{
    const QFileInfo info(path);
    QDir folder(info.dir().filePath(QStringLiteral("unreadable")));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        throw std::runtime_error(("Cannot create " + folder.path()).toStdString());
    }
    QString target = folder.filePath(info.fileName());
    for (int n = 1; entryExists(target); ++n) {
        target = folder.filePath(info.fileName() + QStringLiteral(".%1").arg(n));
    }
    if (!renameEntry(path, target)) {
        throw std::runtime_error(("Cannot move " + path + " to " + target).toStdString());
    }
    return target;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const std::function<void()>& interrupt)
{
    // A link is replaced as an entry by the rename: what it leads to is never written.
    FileWriteOptions options;
    options.midway = interrupt;
    writeFileWholeOrThrow(path, bytes, options);
}

QByteArray readWholeFile(const QString& path)
{
    requireRegularFile(path);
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
    return fromMicrosSinceEpoch(modified.toMSecsSinceEpoch() * 1000);
}

std::optional<QByteArray> readUpToRosterEnd(const QString& path, qsizetype chunkSize)
{
    static const QByteArray closing("</roster>");
    requireRegularFile(path);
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
    m_paths.insert(rosterId, filePath);
}

void RosterFileIndex::forget(const QString& rosterId)
{
    m_paths.remove(rosterId);
}

} // namespace varnhold
