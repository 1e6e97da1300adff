#pragma once

// Opening a file of the data folder only when it is a regular file (or a link
// to one): opening a named pipe waits for a writer, or a reader, that may never
// come, and a device may never end. A start must not hang on either.

#include <QFile>
#include <QString>

namespace varnhold {

// Opens `file` (named already) in `mode`; false when it cannot be opened or is
// not a regular file, with the reason in `why` when given. The open never waits.
bool openRegularFile(QFile& file, QIODevice::OpenMode mode, QString* why = nullptr);

// Something is at the path and it is not a regular file (a pipe, a device, a
// socket, a folder, or a link to one). A missing path is not.
bool isIrregularFile(const QString& path);

} // namespace varnhold
