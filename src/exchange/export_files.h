#pragma once

// File names, archives, the compressed address payload and QR images of the exports.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace varnhold {

// A roster name made safe as one file name in one folder: separators, "..",
// characters Windows forbids, control characters and blanks become "_",
// reserved device names get a "_" in front, trailing dots and blanks go;
// "roster" when nothing is left.
QString sanitizeFilename(const QString& name);
// The sanitised name with its extension (".json", with the dot), the name cut
// on a character boundary so that the whole is at most 255 bytes of UTF-8,
// the longest file name the usual file systems take.
QString exportFileName(const QString& name, const QString& extension);

// A fresh folder under the system's temporary folder for one export's files;
// throws std::runtime_error when it cannot be made.
QString freshExportFolder();

// Raw deflate (level 6) in a hand-built gzip member, then Base64; empty text: empty.
QString compressToEncodedURIComponent(const QString& text);
// The text back; none when the payload is not such a member or its CRC or size differs.
std::optional<QString> decodeUriPayload(const QString& payload);
quint32 crc32Of(const QByteArray& bytes);
QByteArray gzipMemberOf(const QByteArray& raw, const QByteArray& rawDeflate);
QByteArray rawDeflate(const QByteArray& bytes, int level = 6);

// A zip archive of one deflated entry; throws std::runtime_error on failure.
QByteArray zipSingleEntry(const QString& entryName, const QByteArray& content);
// The entries' names and contents; throws std::runtime_error on an archive it cannot read.
QList<QPair<QString, QByteArray>> readZipEntries(const QByteArray& archive);

// A QR code of the text at level H, black on white with a four-module quiet
// zone, scaled to size × size pixels; a null image when the text does not fit.
QImage qrImage(const QString& text, int size = 200);

} // namespace varnhold
