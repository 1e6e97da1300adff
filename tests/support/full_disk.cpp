/*
 * Gives tests a disk that runs out of space, either as a size-limited tmpfs or as a write function
 * with a byte budget. The constructors try the mount and record a failure only in m_mounted. Sizes
 * and the filler file go by the path, whatever file system holds it, so check mounted() before
 * filling.
 */
#include "support/full_disk.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace varnhold::test {

namespace {
const QString kFiller = QStringLiteral(".filler");
}

SmallFileSystem::SmallFileSystem(qint64 sizeBytes)
    : m_path(m_dir.path())
{
    if (m_dir.isValid()) {
        mount(sizeBytes);
    }
}

SmallFileSystem::SmallFileSystem(const QString& at, qint64 sizeBytes)
    : m_path(at)
{
    if (QDir().mkpath(at)) {
        mount(sizeBytes);
    }
}

void SmallFileSystem::mount(qint64 sizeBytes)
{
    const QByteArray options = "size=" + QByteArray::number(sizeBytes) + ",mode=0755";
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    // Runs before m_dir is destroyed, so the temporary folder is uncovered before its removal.
    // MNT_DETACH lets the unmount succeed while files are still open.
    if (m_mounted) {
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
}

QString SmallFileSystem::filePath(const QString& name) const
{
    return QDir(m_path).filePath(name);
}

qint64 SmallFileSystem::available() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(m_path).constData(), &info) != 0) {
        return -1;
    }
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

void SmallFileSystem::fillLeaving(qint64 leaveFree)
{
    // An earlier filler would lower the measured space, so it goes first.
    free();
    const QByteArray path = QFile::encodeName(filePath(kFiller));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return;
    }
    const QByteArray page(4096, 'x');
    const qint64 target = available() - leaveFree;
    qint64 written = 0;
    // Only whole pages are written: with 262144 bytes available and leaveFree 10000, 61 pages fit
    // the target of 252144 and 12288 bytes stay free.
    while (written + page.size() <= target) {
        const ssize_t n = ::write(fd, page.constData(), size_t(page.size()));
        if (n <= 0) {
            break;
        }
        written += n;
    }
    ::close(fd);
}

void SmallFileSystem::free()
{
    QFile::remove(filePath(kFiller));
}

long long DiskThatFillsUp::operator()(int fd, const char* data, long long size)
{
    if (room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    // With room 10 and size 16, this writes at most 10 bytes; once room is 0, the next call fails
    // with ENOSPC.
    const long long n = ::write(fd, data, size_t(std::min(size, room)));
    if (n > 0) {
        room -= n;
    }
    return n;
}

} // namespace varnhold::test
