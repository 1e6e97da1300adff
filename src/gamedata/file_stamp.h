#pragma once

// What tells a game-data file unchanged since it was read: its size and the time
// it was last written.

#include <QDateTime>
#include <QFileInfo>
#include <QString>

namespace varnhold {

struct FileStamp {
    qint64 size = -1;
    QDateTime modified;

    static FileStamp of(const QString& path)
    {
        const QFileInfo info(path);
        return FileStamp{info.size(), info.lastModified()};
    }
    static FileStamp of(const QFileInfo& info) { return FileStamp{info.size(), info.lastModified()}; }

    // A file whose time cannot be read is never taken as unchanged.
    bool operator==(const FileStamp& o) const { return modified.isValid() && size == o.size && modified == o.modified; }
};

} // namespace varnhold
