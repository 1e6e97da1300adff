/*
 * Stores preferences as INI text in the dialect of QSettings, with values held as plain strings.
 * Reading cuts the bytes into logical lines, follows the current section and decodes key and value
 * by separate rules; writing escapes whatever those rules would otherwise misread. A change reads
 * the file, applies the edits to a copy and replaces the whole file if the two differ. The values
 * are not cached between calls, so each read parses the file afresh.
 */
#include "core/preference_file.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>

namespace varnhold {

namespace {

// ---- Reading ------------------------------------------------------------------------------

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Gives -1 for anything else, since 0 is a digit's real value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int octValue(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

struct Line {
    QByteArrayView text;
    // The first "=" outside quotes, or -1 when there is none, in which case the parser skips the
    // line.
    qsizetype equals = -1; // within text
};

// The next logical line from `pos`: it ends at a line break or a ";" outside
// quotes, a backslash takes the next byte with it, and a ";" that starts a
// line makes it a comment. Nothing when only blanks and comments are left.
std::optional<Line> nextLine(QByteArrayView data, qsizetype& pos)
{
    const qsizetype size = data.size();
    qsizetype start = pos;
    while (start < size && isSpace(data[start])) {
        ++start;
    }
    qsizetype equals = -1;
    bool inQuotes = false;
    qsizetype i = start;
    while (i < size) {
        const char c = data[i++];
        if (c == '=') {
            // Later ones belong to the value: "a=b=c" is key "a" with value "b=c".
            if (!inQuotes && equals < 0) {
                equals = i - 1;
            }
        } else if (c == '\n' || c == '\r') {
            if (!inQuotes) {
                // Steps back so the break stays out of the line's text; the next call skips it as
                // leading space.
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char next = data[i++];
                // CR and LF together count as one break, so a backslash before them continues the
                // line past both.
                if (i < size && ((next == '\n' && data[i] == '\r') || (next == '\r' && data[i] == '\n'))) {
                    ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            // The comment is skipped within the same call: start moves to the next text, where
            // another ";" is again first in its line.
            if (i == start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r') {
                    ++i;
                }
                while (i < size && isSpace(data[i])) {
                    ++i;
                }
                start = i;
                equals = -1;
                inQuotes = false;
            } else if (!inQuotes) {
                // Left for the next call, which finds the ";" at its start and takes the rest as a
                // comment. "a=1;b=2" therefore gives just a=1.
                --i;
                break;
            }
        }
    }
    pos = i;
    if (i <= start) {
        return std::nullopt;
    }
    // The position is turned from an offset in data into one in the line: for "  a=1" start is 2
    // and equals is 3, which gives 1.
    return Line{data.sliced(start, i - start), equals < 0 ? -1 : equals - start};
}

// "%XX" and "%UXXXX" are characters, a backslash is "/".
QString unescapedKey(QByteArrayView bytes)
{
    const QString decoded = QString::fromUtf8(bytes);
    QString key;
    key.reserve(decoded.size());
    const qsizetype size = decoded.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = decoded.at(i);
        if (c == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        // A "%" at the very end has no digits after it and stands for itself, as in "100%".
        if (c != u'%' || i == size - 1) {
            key += c;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (decoded.at(first) == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        // "%2F" gives "/" and "%U4E2D" gives U+4E2D. With too few characters left, or with ones
        // that are not hex, ok stays false and the "%" is kept as text.
        const ushort code = first + digits <= size ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            key += u'%';
            ++i;
            continue;
        }
        key += QChar(code);
        i = first + digits;
    }
    return key;
}

// Text before the limit came from quotes or escapes and was meant, so its blanks stay.
void chopTrailingBlanks(QString& text, qsizetype limit)
{
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t')) {
        text.chop(1);
    }
}

// A value's text: quotes, C escapes, and commas outside quotes that make a
// list (its items joined again by ",").
QString unescapedValue(QByteArrayView bytes, bool& isList)
{
    static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                           {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    // Each run of bytes on its own; a U+FEFF within a value is kept, not taken for a byte order mark.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QStringList items;
    QString text;
    bool inQuotes = false;
    bool quoted = false;
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < size && (bytes[i] == ' ' || bytes[i] == '\t')) {
            ++i;
        }
    };
    skipBlanks();
    // Length of the text up to the last quote or escape. In "a\x20" followed by two blanks it is
    // 2, so the escaped blank stays and the two plain ones go.
    qsizetype chopLimit = 0;
    while (i < size) {
        const char c = bytes[i];
        if (c == '\\') {
            ++i;
            if (i >= size) {
                break;
            }
            const char e = bytes[i++];
            bool known = false;
            for (const auto& escape : kEscapes) {
                if (e == escape[0]) {
                    text += QLatin1Char(escape[1]);
                    known = true;
                    break;
                }
            }
            if (!known) {
                const bool hex = e == 'x';
                const int base = hex ? 16 : 8;
                // An octal escape has its first digit in e itself, while after "\x" the first
                // digit is still to come. Without one, nothing is added.
                const int firstDigit = hex ? (i < size ? hexValue(bytes[i]) : -1) : octValue(e);
                if (firstDigit >= 0) {
                    char16_t code = hex ? 0 : char16_t(firstDigit);
                    while (i < size) {
                        const int digit = hex ? hexValue(bytes[i]) : octValue(bytes[i]);
                        if (digit < 0) {
                            break;
                        }
                        // "\x41" goes 4, then 4*16+1 = 65, and "\101" goes 1, 8, then 65: both are
                        // "A". The digits have no fixed count, which is why escapedValue() must
                        // guard a hex digit that follows an escape.
                        code = char16_t(code * base + digit);
                        ++i;
                    }
                    text += QChar(code);
                } else if (e == '\n' || e == '\r') {
                    // A backslash before a line break joins the lines without adding a character;
                    // the other half of a CR LF pair is skipped as well.
                    if (i < size && (bytes[i] == '\n' || bytes[i] == '\r') && bytes[i] != e) {
                        ++i;
                    }
                }
                // Any other escaped character is dropped.
            }
            chopLimit = text.size();
        } else if (c == '"') {
            ++i;
            // Once an item has had quotes, its trailing blanks are not chopped; those right after
            // the closing quote are skipped below instead.
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
            }
            chopLimit = text.size();
        } else if (c == ',' && !inQuotes) {
            // "a, b" becomes the items "a" and "b", then "a,b" when joined, so blanks around an
            // unquoted comma are lost.
            if (!quoted) {
                chopTrailingBlanks(text, chopLimit);
            }
            items.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
        } else {
            // Starts at i + 1 because a comma within quotes lands here too; a run stopping at its
            // own first byte would be empty and the loop would not advance.
            qsizetype j = i + 1;
            while (j < size && bytes[j] != '\\' && bytes[j] != '"' && bytes[j] != ',') {
                ++j;
            }
            // Runs end at ASCII bytes, which do not occur inside a multi-byte UTF-8 character, so
            // decoding run by run splits none.
            text += utf8(bytes.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted) {
        chopTrailingBlanks(text, chopLimit);
    }
    // Tells the parser to leave a leading "@" alone. One comma is enough: "a," is a list of "a"
    // and an empty item.
    isList = !items.isEmpty();
    if (isList) {
        items.append(text);
        return items.join(u',');
    }
    return text;
}

// ---- Writing ------------------------------------------------------------------------------

void appendHex(QByteArray& out, uint code)
{
    out += "\\x" + QByteArray::number(code, 16);
}

// The key's own "/" is written as "%2F": a backslash, this format's other
// spelling of it, would take a following "=" with it.
QByteArray escapedKey(const QString& key)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    QByteArray out;
    for (const QChar qc : key) {
        const ushort c = qc.unicode();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                   || c == '.') {
            // Written as it is; a blank becomes "%20" and U+4E2D becomes "%U4E2D". Characters
            // beyond U+FFFF are two code units and so two "%U" groups, which unescapedKey() puts
            // together again.
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hexDigits[c / 16];
            out += hexDigits[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += hexDigits[(c >> shift) & 0xF];
            }
        }
    }
    return out;
}

QByteArray escapedValue(const QString& value)
{
    // A leading "@" marks a typed value in this format.
    const QString text = value.startsWith(u'@') ? u'@' + value : value;
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextHexDigit = false; // after \x.. or \0 a digit would be read as part of it
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar qc = text.at(i);
        const ushort c = qc.unicode();
        // Without quotes a ";" would end the line and a "," would turn the value into a list.
        if (c == ';' || c == ',' || c == '=') {
            needsQuotes = true;
        }
        // U+0001 followed by "b" is written "\x1\x62", as "\x1b" would read back as a single code.
        // The flag stays set here, because the digit was itself written as an open-ended escape.
        if (escapeNextHexDigit && c < 0x80 && hexValue(char(c)) >= 0) {
            appendHex(out, c);
            continue;
        }
        escapeNextHexDigit = false;
        switch (c) {
        case '\0': out += "\\0"; escapeNextHexDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F) {
                appendHex(out, c);
                escapeNextHexDigit = true;
            } else if (c < 0x80) {
                out += char(c);
            } else if (qc.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                // Both halves are encoded together as one character, and the extra step passes
                // over the low one.
                out += QStringView(text).sliced(i, 2).toUtf8();
                ++i;
            } else if (qc.isSurrogate()) {
                // Half a pair has no UTF-8 form: written as its code.
                appendHex(out, c);
                escapeNextHexDigit = true;
            } else {
                out += QStringView(&qc, 1).toUtf8();
            }
        }
    }
    // The reader drops plain blanks at either end of a value. Tabs need no test, since they are
    // written as "\t".
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' ')) {
        out = '"' + out + '"';
    }
    return out;
}

// ---- The file -----------------------------------------------------------------------------

// A write of the file a kill stopped left its temporary beside it; removed
// before the first read of this process (every change reads first).
void removeLeftoversOnce(const QString& path)
{
    static QMutex mutex;
    static QSet<QString> done;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Held during the removal too, so another thread's first read waits until the cleaning is
    // done.
    const QMutexLocker lock(&mutex);
    if (!done.contains(absolute)) {
        done.insert(absolute);
        removeUnfinishedWrites(absolute);
    }
}

} // namespace

PreferenceValues parsePreferenceIni(QByteArrayView bytes)
{
    PreferenceValues values;
    // A UTF-8 byte order mark is three bytes; left in, it would become part of the first line's
    // text.
    qsizetype pos = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QString section;
    while (const std::optional<Line> line = nextLine(bytes, pos)) {
        const QByteArrayView text = line->text;
        if (text.startsWith('[')) {
            const qsizetype end = text.indexOf(']');
            // For "[window]" the bracket is at 7, so the six characters after the first are the
            // name. Without a "]" the rest of the line is taken.
            const QByteArrayView name = (end < 0 ? text.sliced(1) : text.sliced(1, end - 1)).trimmed();
            // The default section adds no prefix to its keys. "%General" is a group that really
            // has that name: the "%" goes, and the keys start with "General/".
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else if (name.compare("%general", Qt::CaseInsensitive) == 0) {
                section = QString::fromLatin1(name.sliced(1)) + u'/';
            } else {
                section = unescapedKey(name) + u'/';
            }
            continue;
        }
        if (line->equals < 0) {
            continue;
        }
        const QString key = unescapedKey(text.first(line->equals).trimmed());
        if (key.isEmpty()) {
            continue;
        }
        bool isList = false;
        QString value = unescapedValue(text.sliced(line->equals + 1), isList);
        // A leading "@" marks a type, so the doubled one in "@@home" stands for the text "@home".
        // Forms not matched below are kept as they are.
        if (!isList && value.startsWith(u'@')) {
            if (value.startsWith(QLatin1String("@@"))) {
                value.remove(0, 1);
            } else if (value == QLatin1String("@Invalid()")) {
                // Counts as not set, and so also drops a value that an earlier line gave the same
                // key.
                values.remove(section + key);
                continue;
            } else if (value.startsWith(QLatin1String("@ByteArray(")) && value.endsWith(u')')) {
                // The prefix is 11 characters and the bracket one more: "@ByteArray(abc)" has 15,
                // and 15 - 12 leaves the 3 of "abc".
                value = value.sliced(11, value.size() - 12);
            } else if (value.startsWith(QLatin1String("@String(")) && value.endsWith(u')')) {
                value = value.sliced(8, value.size() - 9); // how QSettings writes a text holding a NUL
            }
        }
        // When a key occurs twice, the later line wins.
        values.insert(section + key, value);
    }
    return values;
}

QByteArray formatPreferenceIni(const PreferenceValues& values)
{
    // "group/key" under [group], as QSettings looks it up; every other key,
    // its "/" written within the name, under [General], first.
    QByteArray general;
    QMap<QString, QByteArray> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString& key = it.key();
        const qsizetype slash = key.indexOf(u'/');
        const QByteArray value = escapedValue(it.value());
        // Covers keys with no slash (-1), a leading one or a trailing one, which would leave the
        // group or the name empty. "a/" becomes "a%2F" under [General], while "a/b/c" becomes
        // "b%2Fc" under [a]; both read back unchanged.
        if (slash <= 0 || slash == key.size() - 1) {
            general += escapedKey(key) + '=' + value + '\n';
        } else {
            sections[key.first(slash)] += escapedKey(key.sliced(slash + 1)) + '=' + value + '\n';
        }
    }
    QByteArray out;
    if (!general.isEmpty()) {
        out += "[General]\n" + general;
    }
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        // A group named like the default section is marked as QSettings marks it.
        const QByteArray name = it.key().compare(QLatin1String("general"), Qt::CaseInsensitive) == 0
                                    ? '%' + it.key().toLatin1()
                                    : escapedKey(it.key());
        if (!out.isEmpty()) {
            out += '\n';
        }
        out += '[' + name + "]\n" + it.value();
    }
    return out;
}

PreferenceFile::PreferenceFile(QString path)
    : m_path(std::move(path))
{
}

PreferenceValues PreferenceFile::readAll() const
{
    removeLeftoversOnce(m_path);
    QFile file(m_path);
    // A missing file means no preferences yet. A link whose target is missing does not count as
    // that and goes on to the open below.
    if (!file.exists() && !QFileInfo(m_path).isSymLink()) {
        return {};
    }
    QString why;
    if (!openRegularFile(file, QIODevice::ReadOnly, &why)) {
        throw KindedError(QStringLiteral("%1 could not be read: %2").arg(QDir::toNativeSeparators(m_path), why));
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even after an error. Unchecked, a partial read would pass for
    // the full set, and change() would write back the shortened one.
    if (file.error() != QFileDevice::NoError) {
        throw KindedError(QStringLiteral("%1 could not be read: %2")
                              .arg(QDir::toNativeSeparators(m_path), file.errorString()));
    }
    return parsePreferenceIni(bytes);
}

std::optional<QString> PreferenceFile::read(const QString& key) const
{
    const PreferenceValues values = readAll();
    const auto found = values.constFind(key);
    // A key stored with an empty value is found and gives an empty string, not nullopt.
    if (found == values.cend()) {
        return std::nullopt;
    }
    return *found;
}

void PreferenceFile::change(const PreferenceValues& set, const QStringList& removed) const
{
    // If this throws, nothing is written, so an unreadable file is not replaced by one that holds
    // just the new keys.
    const PreferenceValues before = readAll();
    PreferenceValues values = before;
    for (const QString& key : removed) {
        values.remove(key);
    }
    // Applied after the removals, so a key in both lists ends up set.
    for (auto it = set.cbegin(); it != set.cend(); ++it) {
        values.insert(it.key(), it.value());
    }
    // Nothing to write: a full disk then refuses nothing.
    if (values == before) {
        return;
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw KindedError(fileWriteMessage(FileWriteProblem::Other, m_path, QStringLiteral("its folder cannot be made")));
    }
    // A result here means failure; success gives an empty optional.
    if (const auto failed = writeFileWhole(m_path, formatPreferenceIni(values))) {
        throw KindedError(failed->message);
    }
}

} // namespace varnhold
