/*
 * Opens a path only when it leads to a regular file, and tells irregular paths from missing ones.
 * On Unix the file is opened with a raw non-blocking call, its descriptor is checked, and the
 * QFile then takes that descriptor over; elsewhere the path is checked first and Qt opens it by
 * name.
 */
#include "core/regular_file.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnhold {

namespace {

const QString kNotRegular = QStringLiteral("it is not a regular file");

} // namespace

bool isIrregularFile(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone is caught only by isSymLink(). It
    // counts as irregular, while a path with nothing at it does not.
    return (info.exists() || info.isSymLink()) && !info.isFile();
}

bool openRegularFile(QFile& file, QIODevice::OpenMode mode, QString* why)
{
    const auto fail = [why](const QString& reason) {
        if (why) {
            *why = reason;
        }
        return false;
    };
#ifdef Q_OS_UNIX
    // Opened without waiting and checked on the open descriptor, so a pipe put
    // there after a look at the path is refused too.
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (mode.testFlag(QIODevice::ReadOnly) && mode.testFlag(QIODevice::WriteOnly)) {
        flags |= O_RDWR;
    } else if (mode.testFlag(QIODevice::WriteOnly)) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (mode.testFlag(QIODevice::WriteOnly)) {
        flags |= O_CREAT;
        // Append wins over truncation. Plain WriteOnly empties the file, while ReadWrite keeps the
        // contents unless Truncate is given.
        if (mode.testFlag(QIODevice::Append)) {
            flags |= O_APPEND;
        } else if (mode.testFlag(QIODevice::Truncate) || !mode.testFlag(QIODevice::ReadOnly)) {
            flags |= O_TRUNC;
        }
    }
    const QByteArray path = QFile::encodeName(file.fileName());
    const int fd = ::open(path.constData(), flags, 0666);
    if (fd < 0) {
        // A pipe opened for writing without a reader says ENXIO, a folder EISDIR.
        const int error = errno;
        return fail(error == ENXIO || error == EISDIR ? kNotRegular : QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(kNotRegular);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // AutoCloseHandle makes the QFile own the descriptor once this succeeds; on failure it still
    // has to be closed by hand.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
#else
    if (isIrregularFile(file.fileName())) {
        return fail(kNotRegular);
    }
    if (!file.open(mode)) {
        return fail(file.errorString());
    }
    return true;
#endif
}

} // namespace varnhold
