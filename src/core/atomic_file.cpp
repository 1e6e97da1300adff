/*
 * Replaces or extends files on disk and reports any failure as a kind plus a finished message. Two
 * platform branches, POSIX descriptors on Unix and Qt with std::filesystem elsewhere, each supply
 * writeWhole and appendLines, to which the public functions further down forward. A whole write
 * goes to a randomly named sibling and ends in a rename, while an append touches the file itself
 * and is cut back on error. The clean-up functions recognise leftovers by the name shape that
 * temporaryNameFor builds, so both sides must change together. A temporary file still in use has
 * that same shape, so clean-up has to come before the first write.
 */
#include "core/atomic_file.h"

#include "core/error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnhold {

namespace {

// A name near the system's limit of 255 bytes is shortened, so that the
// suffix of a temporary file still fits.
QString temporaryBaseFor(QString base)
{
    // The 7 is the dot and six ASCII characters, one byte each. The length is measured in encoded
    // bytes: with UTF-8 names, 130 letters of two bytes make 260, and six are dropped to reach
    // 248.
    while (!base.isEmpty() && QFile::encodeName(base).size() > 255 - 7) {
        // A character outside the basic plane is two QChars. Both go together, or half a character
        // would be left at the end of the name.
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return base;
}

// The name is random but not reserved: the callers must create the file exclusively and ask for
// another name when it is taken.
QString temporaryNameFor(const QString& path)
{
    // "<path>.XXXXXX": the shape the roster folder's listing clears as the
    // leftover of an interrupted save.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QFileInfo info(path);
    // The temporary file sits in the target's own folder because a rename cannot replace a file
    // across file systems.
    QString name = QDir(info.path()).filePath(temporaryBaseFor(info.fileName())) + QLatin1Char('.');
    for (int i = 0; i < 6; ++i) {
        // sizeof also counts the closing NUL, so 63 - 1 = 62. bounded() leaves out its upper end,
        // which gives indexes 0 to 61.
        name += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    }
    return name;
}

FileWriteProblem problemOf(int error)
{
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    // A used-up quota is told as a full disk, since freeing space helps in both cases. Not every
    // system defines this code, hence the #ifdef.
    case EDQUOT:
#endif
        return FileWriteProblem::DiskFull;
    case EROFS:
        return FileWriteProblem::ReadOnly;
    case EACCES:
    case EPERM:
        return FileWriteProblem::NoPermission;
    case EFBIG:
        return FileWriteProblem::TooLarge;
    default:
        return FileWriteProblem::Other;
    }
}

FileWriteFailure failure(FileWriteProblem problem, const QString& path, const QString& detail)
{
    return {problem, fileWriteMessage(problem, path, detail)};
}

// Takes the error as a value, so errno must be passed before another call can change it. In a
// return statement the message is built before the locals' destructors close and unlink, so these
// cannot disturb it.
FileWriteFailure failureFromErrno(int error, const QString& path)
{
    return failure(problemOf(error), path, QString::fromLocal8Bit(std::strerror(error)));
}

#ifdef Q_OS_UNIX

// Owns an open descriptor, so that early returns and exceptions close it too. Copying is barred
// because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // The close's own error counts: some file systems report a failed write there.
    int close()
    {
        const int fd = m_fd;
        // Cleared before the close, whatever its result. Otherwise the destructor would close the
        // number again, and by then it might belong to a file opened elsewhere in the process.
        m_fd = -1;
        return ::close(fd);
    }

private:
    int m_fd;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(QString path) : m_path(std::move(path)) {}
    ~TemporaryFile()
    {
        if (!m_kept) {
            ::unlink(QFile::encodeName(m_path).constData());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void keep() { m_kept = true; }

private:
    QString m_path;
    // Stays false on every path that leaves writeWhole before the rename has succeeded, exceptions
    // included.
    bool m_kept = false;
};

// Picks the mode in a fixed order: the permissions asked for, then those of a regular file already
// at the path, then the default for new files.
mode_t modeFor(const QString& path, const FileWriteOptions& options)
{
    if (options.permissions) {
        const int p = *options.permissions;
        mode_t mode = 0;
        // Qt's permission bits have other values than the system's, so they are translated one by
        // one. ReadOwner with WriteOwner becomes 0600.
        if (p & QFileDevice::ReadOwner) mode |= S_IRUSR;
        if (p & QFileDevice::WriteOwner) mode |= S_IWUSR;
        if (p & QFileDevice::ExeOwner) mode |= S_IXUSR;
        if (p & QFileDevice::ReadGroup) mode |= S_IRGRP;
        if (p & QFileDevice::WriteGroup) mode |= S_IWGRP;
        if (p & QFileDevice::ExeGroup) mode |= S_IXGRP;
        if (p & QFileDevice::ReadOther) mode |= S_IROTH;
        if (p & QFileDevice::WriteOther) mode |= S_IWOTH;
        if (p & QFileDevice::ExeOther) mode |= S_IXOTH;
        return mode;
    }
    struct stat old {};
    // lstat: a link is replaced as an entry, so its own target's mode is not copied.
    if (::lstat(QFile::encodeName(path).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
        // becomes 0644.
        return old.st_mode & 07777;
    }
    return 0666; // less the umask, as for any new file
}

// Every byte through `options.write` or ::write(2); 0 or the errno of the failure.
int writeAllTo(int fd, const char* data, qint64 size, const FileWriteOptions& options)
{
    // With a size of zero nothing is called and the result is success, which is how an empty file
    // and the empty first half of a single byte get through.
    while (size > 0) {
        const long long n = options.write ? options.write(fd, data, size) : ::write(fd, data, size_t(size));
        if (n < 0) {
            // A signal arrived before any byte was taken, so the same bytes are offered again.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ENOSPC; // no progress: nothing more fits
        }
        // A write may take only part. If 4 of 10 bytes went in, the next round starts at the fifth
        // with 6 left.
        data += n;
        size -= n;
    }
    return 0;
}

// Cuts an append back to where it began. Should even that fail, the line
// left torn is skipped by the reader and ended by the next append.
void takeBack(int fd, off_t size)
{
    if (::ftruncate(fd, size) != 0) {
        return;
    }
}

// Unlike writeWhole, this works on the file itself. O_APPEND sends each write to the current end,
// and the size noted before the first write is the point a failure cuts back to.
std::optional<FileWriteFailure> appendLines(const QString& path, const QByteArray& lines,
                                            const FileWriteOptions& options)
{
    // Read as well as written: the last byte tells whether the file ends a line.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC,
                          modeFor(path, options));
    if (fd < 0) {
        return failureFromErrno(errno, path);
    }
    // Owned from here on, so the returns below need no close of their own.
    Descriptor file(fd);
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        return failureFromErrno(errno, path);
    }
    // A pipe takes lines until it is full, then blocks for good.
    if (!S_ISREG(before.st_mode)) {
        return failure(FileWriteProblem::Other, path, QStringLiteral("it is not a regular file"));
    }
    QByteArray bytes = lines;
    // Starts as a line end, so an empty file or a failed read adds no extra one.
    char last = '\n';
    // If the file holds "a\nbc", the byte at offset 3 is 'c'. Appending "d\n" then writes "\nd\n",
    // and "bc" remains a separate line.
    if (before.st_size > 0 && ::pread(fd, &last, 1, before.st_size - 1) == 1 && last != '\n') {
        bytes.prepend('\n'); // a line a killed process cut short stays a line of its own
    }
    // The halves exist for the midway hook. Seven bytes are written as 3 and then 4, with or
    // without a hook.
    const qint64 half = bytes.size() / 2;
    int error = writeAllTo(fd, bytes.constData(), half, options);
    if (error == 0 && options.midway) {
        options.midway(); // a throw stands in for a kill: what was written stays
    }
    if (error == 0) {
        error = writeAllTo(fd, bytes.constData() + half, bytes.size() - half, options);
    }
    if (error != 0) {
        // The error is already held in a variable, since ftruncate may overwrite errno.
        takeBack(fd, before.st_size);
        return failureFromErrno(error, path);
    }
    if (file.close() != 0) {
        const int closeError = errno;
        // The first descriptor is gone even when its close failed, so cutting back needs a new
        // one. Without O_CREAT, a file that has vanished meanwhile is not made again.
        const int again = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        if (again >= 0) {
            takeBack(again, before.st_size);
            ::close(again);
        }
        return failureFromErrno(closeError, path);
    }
    return std::nullopt;
}

// The order carries the guarantee: write, sync, compare the size, close, and only then rename.
// Until the rename, each failure leaves the old file untouched.
std::optional<FileWriteFailure> writeWhole(const QString& path, const QByteArray& bytes,
                                           const FileWriteOptions& options)
{
    const mode_t mode = modeFor(path, options);
    QString temporary;
    int fd = -1;
    // O_EXCL fails when the name exists, even as a link, and only that case earns another name.
    // Any other error, such as a missing folder, ends the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(path);
        fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            return failureFromErrno(errno, path);
        }
    }
    if (fd < 0) {
        return failure(FileWriteProblem::Other, path, QStringLiteral("no free temporary name"));
    }
    Descriptor file(fd);
    // Made only after the open succeeded, so it can never delete a file that somebody else created
    // under the name.
    TemporaryFile cleanup(temporary);
    if (options.permissions) {
        ::fchmod(fd, mode); // exactly these, whatever the umask
    }

    const auto writeAll = [&](const char* data, qint64 size) { return writeAllTo(fd, data, size, options); };
    const qint64 half = bytes.size() / 2;
    int error = writeAll(bytes.constData(), half);
    if (error == 0 && options.midway) {
        options.midway(); // may throw: the temporary file goes, the old file stays
    }
    if (error == 0) {
        error = writeAll(bytes.constData() + half, bytes.size() - half);
    }
    if (error != 0) {
        return failureFromErrno(error, path);
    }
    // Must come before the rename. Otherwise a power loss could leave the new name in place with
    // contents that never reached the disk.
    if (::fsync(fd) != 0) {
        return failureFromErrno(errno, path);
    }
    struct stat written {};
    if (::fstat(fd, &written) != 0) {
        return failureFromErrno(errno, path);
    }
    if (written.st_size != bytes.size()) {
        return failure(FileWriteProblem::Other, path,
                       QStringLiteral("%1 of %2 bytes reached the disk").arg(written.st_size).arg(bytes.size()));
    }
    // Closed before the rename, so that an error reported only now still finds the old file in
    // place.
    if (file.close() != 0) {
        return failureFromErrno(errno, path);
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        return failureFromErrno(errno, path);
    }
    // The temporary name no longer belongs to this write, so the destructor must not unlink it.
    cleanup.keep();
    // The rename itself reaches the disk with the folder's entry.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The results are not checked: the new file is already in place, and a returned failure would
    // tell the caller that nothing changed.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

#else

// Follows the same steps through QFile. Each failure here is of kind Other and carries Qt's or the
// library's own text, and options.write is not consulted.
std::optional<FileWriteFailure> writeWhole(const QString& path, const QByteArray& bytes,
                                           const FileWriteOptions& options)
{
    // Unbuffered, so that every write's error is seen where it happens.
    QString temporary;
    QFile file;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryNameFor(path);
        file.setFileName(temporary);
        // NewOnly refuses an existing name. Here every failed open leads to another try, and the
        // error text of the last one is what gets reported.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            break;
        }
    }
    if (!file.isOpen()) {
        return failure(FileWriteProblem::Other, path, file.errorString());
    }
    // The reason is read first because closing clears it. The file is closed before its removal,
    // since an open file can block its own deletion.
    const auto drop = [&](FileWriteProblem problem) {
        const QString reason = file.errorString();
        file.close();
        QFile::remove(temporary);
        return failure(problem, path, reason);
    };
    const qint64 half = bytes.size() / 2;
    if (file.write(bytes.constData(), half) != half) {
        return drop(FileWriteProblem::Other);
    }
    if (options.midway) {
        try {
            options.midway();
        } catch (...) {
            // No guard object cleans up in this branch, so the temporary file is removed by hand
            // before the same exception travels on.
            file.close();
            QFile::remove(temporary);
            throw;
        }
    }
    if (file.write(bytes.constData() + half, bytes.size() - half) != bytes.size() - half || !file.flush()
        || file.size() != bytes.size()) {
        return drop(FileWriteProblem::Other);
    }
    // Set while the file still has its temporary name, so it never appears at the final path with
    // other permissions.
    if (options.permissions) {
        file.setPermissions(QFileDevice::Permissions(*options.permissions));
    }
    file.close();
    // Replaces the old file in one step: removing it first would lose it to a
    // crash before the rename.
    std::error_code renamed;
    // Wide strings keep names outside the local code page intact, and the error_code overload
    // reports failure without throwing.
    std::filesystem::rename(temporary.toStdWString(), path.toStdWString(), renamed);
    if (renamed) {
        QFile::remove(temporary);
        return failure(FileWriteProblem::Other, path, QString::fromStdString(renamed.message()));
    }
    return std::nullopt;
}

std::optional<FileWriteFailure> appendLines(const QString& path, const QByteArray& lines,
                                            const FileWriteOptions& options)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        return failure(FileWriteProblem::Other, path, file.errorString());
    }
    const qint64 before = file.size();
    QByteArray bytes = lines;
    // Reading the last byte moves the position back to the end, where the new lines belong.
    if (before > 0 && file.seek(before - 1) && file.read(1) != "\n") {
        bytes.prepend('\n');
    }
    if (options.midway) {
        options.midway();
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Kept before the resize, which may replace the error text with its own.
        const QString reason = file.errorString();
        file.resize(before);
        return failure(FileWriteProblem::Other, path, reason);
    }
    return std::nullopt;
}

#endif

} // namespace

std::optional<FileWriteFailure> appendLinesToFile(const QString& path, const QByteArray& lines,
                                                  const FileWriteOptions& options)
{
    return appendLines(path, lines, options);
}

// Judges only the shape of the name: "a.json.Xy3kQ9" has 6 + 7 characters and belongs to "a.json".
// The length is compared first, which keeps the index of the dot in range. Names from
// setAsideDamagedFile are too long to match their original.
bool isUnfinishedWriteOf(const QString& fileName, const QString& name)
{
    // Shortened just as when the temporary file was named, or leftovers of very long names would
    // not be recognised.
    const QString base = temporaryBaseFor(name);
    if (fileName.size() != base.size() + 7 || !fileName.startsWith(base) || fileName.at(base.size()) != u'.') {
        return false;
    }
    for (const QChar c : QStringView(fileName).right(6)) {
        // isLetterOrNumber also accepts letters such as 'é', which the alphabet of temporary names
        // does not contain.
        if (c.unicode() > 127 || !c.isLetterOrNumber()) {
            return false;
        }
    }
    return true;
}

int removeUnfinishedWrites(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    int removed = 0;
    // Only a first pass: '?' stands for any character and the folder filter ignores case, so each
    // entry is checked exactly before it is deleted.
    const QStringList pattern{temporaryBaseFor(name) + QStringLiteral(".??????")};
    for (const QFileInfo& entry : QDir(info.path()).entryInfoList(pattern, QDir::Files | QDir::Hidden | QDir::System)) {
        if (isUnfinishedWriteOf(entry.fileName(), name) && QFile::remove(entry.filePath())) {
            ++removed;
        }
    }
    return removed;
}

int removeUnfinishedWritesIn(const QString& folder, const std::function<bool(const QString& name)>& written)
{
    int removed = 0;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList({QStringLiteral("*.??????")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString fileName = entry.fileName();
        const QString name = fileName.chopped(7);
        // A file called ".config" fits the pattern but leaves an empty name, so it is passed over.
        // For a name that temporaryBaseFor shortened, `written` is given the short form. A file
        // that cannot be removed is simply not counted.
        if (!name.isEmpty() && written(name) && isUnfinishedWriteOf(fileName, name) && QFile::remove(entry.filePath())) {
            ++removed;
        }
    }
    return removed;
}

// With the signal ignored, write(2) returns EFBIG, which problemOf turns into TooLarge. The
// setting holds for the whole process, and on other systems the function does nothing.
void refuseTooLargeWrites()
{
#ifdef Q_OS_UNIX
    ::signal(SIGXFSZ, SIG_IGN);
#endif
}

// Only Other shows the detail; the remaining kinds have a fixed sentence of their own.
QString fileWriteMessage(FileWriteProblem problem, const QString& path, const QString& detail)
{
    const QString where = QDir::toNativeSeparators(path);
    switch (problem) {
    case FileWriteProblem::DiskFull:
        return QStringLiteral("The disk is full: %1 could not be saved. Free some space and try again.").arg(where);
    case FileWriteProblem::ReadOnly:
        return QStringLiteral("%1 could not be saved: the disk or folder is read-only.").arg(where);
    case FileWriteProblem::NoPermission:
        return QStringLiteral("%1 could not be saved: permission denied.").arg(where);
    case FileWriteProblem::TooLarge:
        return QStringLiteral("%1 could not be saved: the file is larger than the system allows.").arg(where);
    case FileWriteProblem::Other:
        break;
    }
    // Both values go in with a single arg() call. In chained calls, a "%2" inside the path would
    // be taken for the place of the detail.
    return detail.isEmpty() ? QStringLiteral("%1 could not be saved.").arg(where)
                            : QStringLiteral("%1 could not be saved: %2").arg(where, detail);
}

std::optional<FileWriteFailure> writeFileWhole(const QString& path, const QByteArray& bytes,
                                               const FileWriteOptions& options)
{
    return writeWhole(path, bytes, options);
}

void writeFileWholeOrThrow(const QString& path, const QByteArray& bytes, const FileWriteOptions& options)
{
    // Only the message travels in the exception, so a caller that needs the kind of problem has to
    // use writeFileWhole.
    if (auto failed = writeFileWhole(path, bytes, options)) {
        throw KindedError(failed->message);
    }
}

QString setAsideDamagedFile(const QString& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    // exists() follows links and is false for one that leads nowhere, so links are asked about
    // separately.
    const auto taken = [](const QString& p) { return QFileInfo(p).exists() || QFileInfo(p).isSymLink(); };
    QString aside = base;
    // The time has milliseconds, but two moves can still share one. The names tried are then the
    // base, the base with "-1", and so on up to "-999".
    for (int n = 1; taken(aside) && n < 1000; ++n) {
        aside = base + QLatin1Char('-') + QString::number(n);
    }
    // The entry itself moves: a link (even one that leads nowhere) or a folder
    // in the file's place, as much as the file.
    std::error_code error;
    std::filesystem::rename(QFileInfo(path).filesystemFilePath(), QFileInfo(aside).filesystemFilePath(), error);
    // A path with nothing at it fails the rename as well, and so gives the empty string.
    return error ? QString() : aside;
}

} // namespace varnhold
