#include "engine/internal/roster_store.h"

#include "core/atomic_file.h"
#include "gamedata/xml_errors.h"
#include "engine/internal/engine_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    return removed + removeUnfinishedWrites(folder.filePath(kSetAsideRecordName));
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

constexpr qint64 kRosterEndTail = 4096;

// True when the tail of a file, its last kRosterEndTail bytes, ends with the
// roster's closing tag (white space may follow): a file cut short anywhere lacks it.
bool tailEndsWithRosterEnd(QByteArrayView tail)
{
    static const QByteArray closing("</roster>");
    while (!tail.isEmpty() && std::isspace(static_cast<unsigned char>(tail.back()))) {
        tail.chop(1);
    }
    return tail.endsWith(closing);
}

// Only the tail is read.
bool endsWithRosterEnd(QFile& file)
{
    const qint64 size = file.size();
    if (!file.seek(std::max<qint64>(0, size - kRosterEndTail))) {
        return false;
    }
    return tailEndsWithRosterEnd(file.read(kRosterEndTail));
}

bool endsWithRosterEnd(QByteArrayView text)
{
    return tailEndsWithRosterEnd(text.last(std::min<qsizetype>(text.size(), kRosterEndTail)));
}

struct FileContent {
    QByteArray bytes;
    std::optional<TimePoint> modified;
};

#ifdef Q_OS_UNIX

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { ::close(m_fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

private:
    int m_fd;
};

// The whole of a regular file and its modification time, as QFileInfo gives it
// (whole milliseconds), from one open, one fstat and reads to its end.
FileContent readRegularFile(const QString& path)
{
    // Never through a link, and never waiting for a writer of a pipe: what the
    // entry is shows in its fstat.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        requireRegularFile(path); // a link or a socket is refused as ever
        throw std::runtime_error(("Cannot open " + path + ": " + qt_error_string(error)).toStdString());
    }
    const Descriptor file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        throw std::runtime_error(("Cannot open " + path + ": " + qt_error_string(errno)).toStdString());
    }
    if (!S_ISREG(status.st_mode)) {
        throw UnreadableRosterFile("not a regular file", false);
    }
    FileContent content;
    const qint64 millis = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
    content.modified = fromMicrosSinceEpoch(millis * 1000);
    // One byte more than its size: a file grown since is read to its end as well.
    QByteArray& bytes = content.bytes;
    bytes.resize(qsizetype(status.st_size) + 1);
    qsizetype filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; // a failed read keeps what came before it, as QFile::readAll does
        }
        filled += got;
    }
    bytes.truncate(filled);
    return content;
}

#else

FileContent readRegularFile(const QString& path)
{
    requireRegularFile(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("Cannot open " + path + ": " + file.errorString()).toStdString());
    }
    return {file.readAll(), fileModifiedUtc(path)};
}

#endif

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

StoredRosterSummary readStoredRosterSummary(const QString& path)
{
    FileContent content = readRegularFile(path);
    if (!endsWithRosterEnd(QByteArrayView(content.bytes))) {
        throw UnreadableRosterFile("the file ends before the roster does", true);
    }
    try {
        return {ArmyListParser::readSummary(content.bytes, ArmyListParser::SummaryForm::Stored), content.modified};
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
    QByteArray bytes = file.readAll();
    // A read that fails part-way (an I/O error) is no shorter file.
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
    }
    return bytes;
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
