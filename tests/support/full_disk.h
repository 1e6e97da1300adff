#pragma once

// A small file system that fills up, for the tests of what a save does when
// the disk is full: a tmpfs of its own where this process may mount one (root,
// as on the build machines), else nothing (`mounted()` false) and the tests
// fall back to a write that fails part-way as a full disk does.

#include <QString>
#include <QTemporaryDir>

namespace varnhold::test {

class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 sizeBytes = 256 * 1024);
    // Mounted over the folder `at` (made when missing), whatever it held
    // hidden until the file system goes.
    SmallFileSystem(const QString& at, qint64 sizeBytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const;

    // Fills the file system up to `leaveFree` bytes (rounded to whole pages,
    // as tmpfs counts them) with a file of its own.
    void fillLeaving(qint64 leaveFree);
    // Gives the space back.
    void free();
    qint64 available() const;

private:
    void mount(qint64 sizeBytes);

    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
};

// How a full disk answers a write: the first `room` bytes go in, then ENOSPC.
// For `FileWriteOptions::write` where no small file system can be mounted.
struct DiskThatFillsUp {
    long long room = 0;
    long long operator()(int fd, const char* data, long long size);
};

} // namespace varnhold::test
