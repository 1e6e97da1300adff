#include "core/atomic_file.h"

#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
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

QString temporaryNameFor(const QString& path)
{
    // "<path>.XXXXXX": the shape the roster folder's listing clears as the
    // leftover of an interrupted save. A name near the system's limit of 255
    // bytes is shortened first, so the suffix still fits.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QFileInfo info(path);
    QString base = info.fileName();
    while (!base.isEmpty() && QFile::encodeName(base).size() > 255 - 7) {
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    QString name = QDir(info.path()).filePath(base) + QLatin1Char('.');
    for (int i = 0; i < 6; ++i) {
        name += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    }
    return name;
}

FileWriteProblem problemOf(int error)
{
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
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

FileWriteFailure failureFromErrno(int error, const QString& path)
{
    return failure(problemOf(error), path, QString::fromLocal8Bit(std::strerror(error)));
}

#ifdef Q_OS_UNIX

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
    bool m_kept = false;
};

mode_t modeFor(const QString& path, const FileWriteOptions& options)
{
    if (options.permissions) {
        const int p = *options.permissions;
        mode_t mode = 0;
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
        return old.st_mode & 07777;
    }
    return 0666; // less the umask, as for any new file
}

std::optional<FileWriteFailure> writeWhole(const QString& path, const QByteArray& bytes,
                                           const FileWriteOptions& options)
{
    const mode_t mode = modeFor(path, options);
    QString temporary;
    int fd = -1;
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
    TemporaryFile cleanup(temporary);
    if (options.permissions) {
        ::fchmod(fd, mode); // exactly these, whatever the umask
    }

    const auto writeAll = [&](const char* data, qint64 size) -> int {
        while (size > 0) {
            const long long n = options.write ? options.write(fd, data, size) : ::write(fd, data, size_t(size));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            if (n == 0) {
                return ENOSPC; // no progress: nothing more fits
            }
            data += n;
            size -= n;
        }
        return 0;
    };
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
    if (file.close() != 0) {
        return failureFromErrno(errno, path);
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        return failureFromErrno(errno, path);
    }
    cleanup.keep();
    // The rename itself reaches the disk with the folder's entry.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

#else

std::optional<FileWriteFailure> writeWhole(const QString& path, const QByteArray& bytes,
                                           const FileWriteOptions& options)
{
    // Unbuffered, so that every write's error is seen where it happens.
    QString temporary;
    QFile file;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryNameFor(path);
        file.setFileName(temporary);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            break;
        }
    }
    if (!file.isOpen()) {
        return failure(FileWriteProblem::Other, path, file.errorString());
    }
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
            file.close();
            QFile::remove(temporary);
            throw;
        }
    }
    if (file.write(bytes.constData() + half, bytes.size() - half) != bytes.size() - half || !file.flush()
        || file.size() != bytes.size()) {
        return drop(FileWriteProblem::Other);
    }
    if (options.permissions) {
        file.setPermissions(QFileDevice::Permissions(*options.permissions));
    }
    file.close();
    // Replaces the old file in one step: removing it first would lose it to a
    // crash before the rename.
    std::error_code renamed;
    std::filesystem::rename(temporary.toStdWString(), path.toStdWString(), renamed);
    if (renamed) {
        QFile::remove(temporary);
        return failure(FileWriteProblem::Other, path, QString::fromStdString(renamed.message()));
    }
    return std::nullopt;
}

#endif

} // namespace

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
    if (auto failed = writeFileWhole(path, bytes, options)) {
        throw KindedError(failed->message);
    }
}

} // namespace varnhold
