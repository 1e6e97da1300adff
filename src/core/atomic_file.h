#pragma once

// The one way a file we replace is written: whole or not at all.
//
// The bytes go to "<path>.XXXXXX" beside the file, every write and the sync to
// disk are checked, the size on disk is compared with what was meant, and only
// then is the new file renamed over the old one. Any failure removes the
// temporary file and leaves the old one as it was. (QSaveFile is not used: in
// the Qt we build on it loses the error of its final buffered write, so a
// disk that fills up during a small save yields a file cut short that it then
// renames over the good one.)

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace varnhold {

enum class FileWriteProblem {
    DiskFull,     // no space left (or the quota is used up)
    ReadOnly,     // the file system or the file cannot be written
    NoPermission, // the folder or the file belongs to someone else
    TooLarge,     // larger than the system lets one file be
    Other,
};

struct FileWriteOptions {
    // Permissions of a new file (as QFileDevice::Permissions bits); none: those
    // of the file replaced, or the default for new files.
    std::optional<int> permissions;
    // Tests: runs after half of the bytes are written (a throw stands in for a
    // process killed mid-write), and how bytes reach the file descriptor (a
    // stand-in for a file system that fills up). The write returns what
    // ::write(2) would, with errno set on failure.
    std::function<void()> midway;
    std::function<long long(int fd, const char* data, long long size)> write;
};

struct FileWriteFailure {
    FileWriteProblem problem = FileWriteProblem::Other;
    QString message; // for the player: what happened and to which file
};

// Empty when the whole file is in place; else why nothing changed.
std::optional<FileWriteFailure> writeFileWhole(const QString& path, const QByteArray& bytes,
                                               const FileWriteOptions& options = {});

// The same, throwing KindedError with the failure's message.
void writeFileWholeOrThrow(const QString& path, const QByteArray& bytes, const FileWriteOptions& options = {});

// Appends whole lines to `path` (made when missing): all of `lines` or none
// of it. A failed write takes back what it wrote, and a last line left cut
// short by a killed process is ended first, so what follows is never glued to
// it. Not synced to the disk. Empty when the lines are in.
std::optional<FileWriteFailure> appendLinesToFile(const QString& path, const QByteArray& lines,
                                                  const FileWriteOptions& options = {});

// Removes the temporary files of writes of `path` that never finished (a
// killed process leaves them beside the file). Only for a file no write of
// this process is busy with: at start, before its first write. Returns how
// many went.
int removeUnfinishedWrites(const QString& path);

// The same for a whole folder: every "<name>.XXXXXX" whose `name` is one the
// folder's writers write (`written(name)`). Only for a folder no write of this
// process is busy with.
int removeUnfinishedWritesIn(const QString& folder, const std::function<bool(const QString& name)>& written);

// "<name>.XXXXXX" of a write of the file `name`.
bool isUnfinishedWriteOf(const QString& fileName, const QString& name);

// Makes a write that passes the system's file-size limit fail with EFBIG
// (said as "larger than the system allows") instead of the signal that ends
// the process. Once, first thing in main().
void refuseTooLargeWrites();

// Moves a damaged file to "<path>.damaged-<time>" beside it (never deleting
// it, so whatever can still be recovered stays) and returns the new path;
// empty when it could not be moved.
QString setAsideDamagedFile(const QString& path);

// The player's words for a failed write of `path`.
QString fileWriteMessage(FileWriteProblem problem, const QString& path, const QString& detail = {});

} // namespace varnhold
