/*
 * Turns roster data into forms that can leave the program: file names, a temporary folder, a
 * Base64 payload, a zip archive and a QR image. The payload runs from text to UTF-8, through
 * rawDeflate and gzipMemberOf to Base64, and decodeUriPayload undoes these steps, checking length
 * and CRC. The zip functions throw std::runtime_error when an archive cannot be made or opened,
 * while decodeUriPayload and qrImage answer bad input with an empty result.
 */
#include "exchange/export_files.h"

#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <qrencode.h>
#include <zip.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace varnhold {

namespace {

bool isReservedDeviceName(const QString& name)
{
    static const QRegularExpression reserved(
        QStringLiteral(R"(^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³]|CONIN\$|CONOUT\$)$)"),
        QRegularExpression::CaseInsensitiveOption);
    // Windows ignores what follows the first dot.
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed();
    // The whole base has to match, in either case: "con.army" is reserved, "console" is not.
    return reserved.match(base).hasMatch();
}

} // namespace

QString sanitizeFilename(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Each such character becomes one underscore, so "My List: v2" turns into "My_List__v2".
        const bool forbidden = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == u'\\' || u == u'/'
                               || u == u':' || u == u'*' || u == u'?' || u == u'"' || u == u'<' || u == u'>'
                               || u == u'|' || u == u' ' || u == 0x2028 || u == 0x2029;
        out += forbidden ? QChar(u'_') : c;
    }
    // Trailing dots and blanks vanish on Windows; a name of dots only is a path.
    while (out.endsWith(u'.')) {
        out.chop(1);
    }
    while (out.startsWith(u'.')) {
        out.remove(0, 1);
    }
    if (out.isEmpty() || out.count(u'_') == out.size()) {
        return QStringLiteral("roster");
    }
    // Checked on the stripped text, because stripping can create a reserved name: ".con" becomes
    // "con" and then "_con".
    if (isReservedDeviceName(out)) {
        out.prepend(u'_');
    }
    return out;
}

QString exportFileName(const QString& name, const QString& extension)
{
    constexpr qsizetype kMaxBytes = 255;
    QString stem = sanitizeFilename(name);
    // The extension is charged first, so it is never cut. With ".xml" 251 bytes remain: 83
    // characters of three bytes fit, for 253 in total, and the 84th would make 256.
    qsizetype bytes = extension.toUtf8().size();
    qsizetype end = 0;
    while (end < stem.size()) {
        // Whole code points only: a surrogate pair is one character of four bytes.
        const bool pair = stem.at(end).isHighSurrogate() && end + 1 < stem.size() && stem.at(end + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(stem.at(end), stem.at(end + 1)) : stem.at(end).unicode();
        const qsizetype size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + size > kMaxBytes) {
            break;
        }
        bytes += size;
        end += pair ? 2 : 1;
    }
    stem.truncate(end);
    while (stem.endsWith(u'.')) {
        stem.chop(1); // a cut may leave a trailing dot, which Windows drops
    }
    if (stem.isEmpty()) {
        stem = QStringLiteral("roster");
    }
    return stem + extension;
}

QString freshExportFolder()
{
    // A new UUID per call keeps two exports with the same file name apart.
    const QString path = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("varnhold-export-")
                                       + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(path)) {
        throw std::runtime_error("Cannot create the temporary folder");
    }
    return path;
}

quint32 crc32Of(const QByteArray& bytes)
{
    return quint32(::crc32(::crc32(0L, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                           uInt(bytes.size())));
}

QByteArray rawDeflate(const QByteArray& bytes, int level)
{
    z_stream stream{};
    // Negative window bits ask zlib for bare deflate data without its own header and checksum;
    // gzipMemberOf adds the gzip ones.
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("Cannot start the compressor");
    }
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room to
    // complete.
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    // Released before the result is checked, so that the throw below does not leak the
    // compressor's state.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("Compression failed");
    }
    out.truncate(int(written));
    return out;
}

// `deflated` must be the raw deflate form of `raw`; a mismatch is not noticed here, only when the
// member is unpacked. The trailer holds the CRC and then the length, low byte first: a length of
// 300 is written as 2c 01 00 00.
QByteArray gzipMemberOf(const QByteArray& raw, const QByteArray& deflated)
{
    static const char header[] = {'\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, '\x03'};
    QByteArray member(header, sizeof header);
    member += deflated;
    auto appendLe = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) {
            member += char((v >> (8 * i)) & 0xff);
        }
    };
    appendLe(crc32Of(raw));
    appendLe(quint32(quint64(raw.size()) & 0xffffffffu));
    return member;
}

QString compressToEncodedURIComponent(const QString& text)
{
    // Empty text gives an empty payload, which decodeUriPayload refuses rather than turning back
    // into empty text.
    if (text.isEmpty()) {
        return {};
    }
    const QByteArray raw = text.toUtf8();
    return QString::fromLatin1(gzipMemberOf(raw, rawDeflate(raw, 6)).toBase64());
}

std::optional<QString> decodeUriPayload(const QString& payload)
{
    // A character outside Latin-1 becomes '?', which the strict Base64 decoding then rejects.
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Ten header bytes and eight trailer bytes make 18 the least possible length.
    if (!decoded || decoded.decoded.size() < 18 || !decoded.decoded.startsWith("\x1f\x8b\x08")) {
        return std::nullopt;
    }
    const QByteArray& member = decoded.decoded;
    auto readLe = [&](qsizetype at) {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i) {
            // Without the quint8 cast, a byte of 0x80 or more would be sign-extended where char is
            // signed and spill into the higher bytes.
            v |= quint32(quint8(member[at + i])) << (8 * i);
        }
        return v;
    };
    const quint32 crc = readLe(member.size() - 8);
    const quint32 size = readLe(member.size() - 4);
    // The declared size bounds the output: a small payload cannot claim gigabytes.
    if (size > 64u * 1024u * 1024u) {
        return std::nullopt;
    }
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    // The buffer has exactly the declared size. Data that unpacks to more cannot reach
    // Z_STREAM_END, and data that unpacks to less fails the check on produced.
    QByteArray out(int(size), Qt::Uninitialized);
    // The compressed data is taken to start at byte 10, as gzipMemberOf writes it; optional gzip
    // header fields are not parsed.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.constData() + 10));
    stream.avail_in = uInt(member.size() - 18);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = inflate(&stream, Z_FINISH);
    const auto produced = stream.total_out;
    inflateEnd(&stream);
    if (rc != Z_STREAM_END || produced != size) {
        return std::nullopt;
    }
    // Catches changed content that still has the declared length.
    if (crc32Of(out) != crc) {
        return std::nullopt;
    }
    return QString::fromUtf8(out);
}

QByteArray zipSingleEntry(const QString& entryName, const QByteArray& content)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        throw std::runtime_error("Cannot create the archive");
    }
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        throw std::runtime_error("Cannot create the archive");
    }
    // zip_close and zip_discard drop the archive's reference to the buffer. This extra one keeps
    // the finished bytes readable afterwards, and each path below has to free it.
    zip_source_keep(buffer);
    const QByteArray name = entryName.toUtf8();
    // libzip does not copy the content here but reads it during zip_close, so it must stay alive
    // until then.
    zip_source_t* data = zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
    const zip_int64_t index = data ? zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8) : -1;
    // The archive owns the data source only once zip_file_add succeeds; before that it has to be
    // freed here.
    if (index < 0) {
        if (data) {
            zip_source_free(data);
        }
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("Cannot add the roster to the archive");
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("Cannot write the archive");
    }
    QByteArray out;
    if (zip_source_open(buffer) == 0) {
        char chunk[8192];
        zip_int64_t n;
        while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) {
            out.append(chunk, qsizetype(n));
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    // This also covers a buffer that could not be opened for reading.
    if (out.isEmpty()) {
        throw std::runtime_error("Cannot write the archive");
    }
    return out;
}

QList<QPair<QString, QByteArray>> readZipEntries(const QByteArray& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        throw std::runtime_error("Cannot read the archive");
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    // Until the open succeeds the source belongs to this function; afterwards closing the archive
    // releases it.
    if (!archive) {
        zip_source_free(source);
        throw std::runtime_error("Not a zip archive");
    }
    QList<QPair<QString, QByteArray>> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        // An entry that cannot be described or opened is skipped, so the list can be shorter than
        // count.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) {
            continue;
        }
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file) {
            continue;
        }
        QByteArray content;
        char chunk[8192];
        zip_int64_t n;
        while ((n = zip_fread(file, chunk, sizeof chunk)) > 0) {
            content.append(chunk, qsizetype(n));
        }
        zip_fclose(file);
        // The name points into the archive's memory and is copied before zip_close.
        entries.append({QString::fromUtf8(stat.name), content});
    }
    zip_close(archive);
    return entries;
}

QImage qrImage(const QString& text, int size)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets libqrencode pick the smallest symbol that holds the bytes at this correction
    // level. Empty or too long text yields null, and so a null image.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_H),
        QRcode_free);
    if (!code) {
        return {};
    }
    constexpr int kQuiet = 4;
    const int modules = code->width + 2 * kQuiet;
    // A symbol that, with its quiet border on both sides, would get less than one pixel per module
    // is refused.
    if (modules > size) {
        return {};
    }
    QImage symbol(modules, modules, QImage::Format_Mono);
    symbol.setColor(0, qRgb(255, 255, 255));
    symbol.setColor(1, qRgb(0, 0, 0));
    symbol.fill(0);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit tells dark from light; the others describe the module's role in
            // the symbol.
            if (code->data[y * code->width + x] & 1) {
                symbol.setPixel(x + kQuiet, y + kQuiet, 1);
            }
        }
    }
    // Nearest-neighbour keeps the modules sharp; the rest of the square is white.
    QImage out(size, size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // A whole-number scale gives the modules equal width. For size 300 and a symbol 25 wide,
    // modules is 33, scale 9, drawn 297 and offset 1.
    const int scale = std::max(1, size / modules);
    const int drawn = scale * modules;
    const int offset = (size - drawn) / 2;
    painter.drawImage(QRect(offset, offset, drawn, drawn), symbol);
    painter.end();
    return out;
}

} // namespace varnhold
