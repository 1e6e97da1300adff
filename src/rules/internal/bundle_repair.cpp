/*
 * Turns a data object written as script source into JSON. decodeBundle runs the whole path over
 * raw bytes: it checks the encoding, finds the version marker and the first brace after it, cuts
 * and repairs the object, parses it and adds the version number. The functions on QString do
 * single steps on characters, such as cutting the object out, quoting keys or escaping stray
 * marks, and each returns its result as a new text. findBundleReference and resolveBundleAddress
 * lead from a page to the script's address, and cleanText turns escaped marks into plain text.
 */
#include "rules/internal/bundle_repair.h"

#include "rules/internal/rules_log.h"
#include "rules/internal/rules_rows.h"
#include "rules/internal/bundle_repair_bytes.h"

#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace varnhold::rules {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The characters that "\w" stands for in a script pattern; accented letters and digits of other
// scripts do not count.
bool isWordChar(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// The four characters at which "." stops in a script pattern; quoteTokens needs them after a
// backslash inside a text.
bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// Builds a changed copy of a text: stretches left as they are go over in one
// piece, so each pass costs about one copy of the text.
class Splicer {
public:
    // The source is held by reference and has to outlive the Splicer. Positions must be passed in
    // rising order, because text already copied is not taken back. `extra` only reserves room for
    // growth.
    explicit Splicer(const QString& source, qsizetype extra = 0)
        : m_source(source)
    {
        m_out.reserve(source.size() + extra);
    }
    // Takes the source over unchanged up to `end`.
    void keepUpTo(qsizetype end)
    {
        if (end > m_kept) {
            m_out.append(QStringView(m_source).mid(m_kept, end - m_kept));
            m_kept = end;
        }
    }
    // Puts `text` in place of the source's [at, at + length).
    void replace(qsizetype at, qsizetype length, QStringView text)
    {
        keepUpTo(at);
        m_out.append(text);
        m_kept = at + length;
    }
    // Appends after the source up to `at`, which stays to be kept.
    QString& insertAt(qsizetype at)
    {
        keepUpTo(at);
        return m_out;
    }
    // Used after insertAt: the source up to `end` counts as handled, so what was appended stands
    // in its place.
    void skipTo(qsizetype end) { m_kept = end; }
    QString finish()
    {
        // Both tests are needed: dropping four characters at the start leaves m_out empty but
        // m_kept at 4, while inserting at 0 leaves m_kept at 0 but m_out filled.
        if (m_kept == 0 && m_out.isEmpty()) {
            return m_source; // nothing changed: share the text
        }
        keepUpTo(m_source.size());
        return std::move(m_out);
    }

private:
    const QString& m_source;
    QString m_out;
    // Source index up to which the text has been copied, replaced or skipped.
    qsizetype m_kept = 0;
};

// Removes "\x" escapes of two hex digits that stand alone (not glued to a word
// before, no third hex digit after). Lookbehind reads the original text.
QString dropStrayHexEscapes(const QString& s)
{
    Splicer out(s);
    const qsizetype n = s.size();
    for (qsizetype i = s.indexOf(u'\\'); i >= 0 && i < n; i = s.indexOf(u'\\', i + 1)) {
        // "\x41\x42" loses only its first escape, since the second has the word character "1"
        // before it in the source. "\x414" stays whole because of its third hex digit.
        if (i + 3 < n && s[i + 1] == u'x' && isHexDigit(s[i + 2]) && isHexDigit(s[i + 3])
            && !(i + 4 < n && isHexDigit(s[i + 4])) && !(i > 0 && isWordChar(s[i - 1]))) {
            out.replace(i, 4, {});
            i += 3;
        }
    }
    return out.finish();
}

// Runs of three or more line breaks become two.
QString collapseLineBreaks(const QString& s)
{
    Splicer out(s);
    const qsizetype n = s.size();
    qsizetype i = s.indexOf(u'\n');
    while (i >= 0 && i < n) {
        qsizetype j = i;
        while (j < n && s[j] == u'\n') {
            ++j;
        }
        // One or two breaks stay, and any other character between breaks, even a blank, ends the
        // run.
        if (j - i >= 3) {
            out.replace(i, j - i, u"\n\n");
        }
        i = s.indexOf(u'\n', j);
    }
    return out.finish();
}

// QString::trimmed would not do here: it leaves 0xFEFF in place, which isScriptSpace counts as
// blank.
QString trimScriptSpace(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isScriptSpace(s[begin])) {
        ++begin;
    }
    while (end > begin && isScriptSpace(s[end - 1])) {
        --end;
    }
    return s.mid(begin, end - begin);
}

// Appends a text literal's content as a JSON text: backslashes doubled
// (single-quoted and backquoted texts only), bare double quotes escaped, curly
// quotes made plain. A quote counts as escaped when the character before it
// (after doubling) is a backslash, that is when the content's previous
// character is one.
void appendRequoted(QString& out, QStringView content, bool doubleBackslashes)
{
    out.append(u'"');
    // Start of the content not yet copied. Setting it to i + 1 drops the character at i; leaving
    // it at i lets that character follow what was inserted, so say "hi" comes out as "say \"hi\"".
    qsizetype kept = 0;
    const auto keepUpTo = [&](qsizetype end) {
        out.append(content.mid(kept, end - kept));
        kept = end;
    };
    for (qsizetype i = 0; i < content.size(); ++i) {
        const QChar c = content[i];
        if (c == u'\\') {
            if (doubleBackslashes) {
                keepUpTo(i);
                out.append(c); // the kept one follows with the next stretch
            }
        } else if (c == u'"' && !(i > 0 && content[i - 1] == u'\\')) {
            keepUpTo(i);
            out.append(u'\\');
        } else if (c == QChar(0x2018) || c == QChar(0x2019)) {
            keepUpTo(i);
            out.append(u'\'');
            kept = i + 1;
        } else if (c == QChar(0x201C) || c == QChar(0x201D)) {
            keepUpTo(i);
            out.append(u'"');
            kept = i + 1;
        }
    }
    keepUpTo(content.size());
    out.append(u'"');
}

const QString& kPrefix = rules::kLogPrefix;

std::runtime_error failure(const QString& message)
{
    return std::runtime_error(message.toStdString());
}

using rules::messageOf;

// Records that help find the fault when the repaired text is no JSON.
void logParseErrorContext(const QString& text, const QByteArray& utf8, std::size_t byte)
{
    // The parser counts bytes from 1, so byte 7 means offset 6. Decoding the bytes before it gives
    // the character offset: {"é": is 6 bytes but 5 characters, so the offset becomes 5.
    const qsizetype byteOffset = byte > 0 ? qsizetype(byte - 1) : 0;
    const qsizetype offset =
        QString::fromUtf8(utf8.first(std::min<qsizetype>(byteOffset, utf8.size()))).size();
    const auto window = [&text](qsizetype from, qsizetype to) {
        from = std::clamp<qsizetype>(from, 0, text.size());
        to = std::clamp<qsizetype>(to, 0, text.size());
        return text.mid(from, to - from);
    };
    kRulesLog.error(kPrefix + QStringLiteral("JSON parse error at position %1").arg(offset));
    kRulesLog.error(kPrefix + QStringLiteral("Context: ...") + window(offset - 100, offset + 100)
                    + QStringLiteral("..."));
    if (offset >= 0 && offset < text.size()) {
        kRulesLog.error(kPrefix + QStringLiteral("Character at error: \"%1\" (code: %2)")
                                      .arg(text[offset])
                                      .arg(text[offset].unicode()));
    }
    // Clamped as `window` clamps its start, so that a match's place in `detail` plus detailStart
    // is its place in `text`.
    const qsizetype detailStart = std::clamp<qsizetype>(offset - 200, 0, text.size());
    const QString detail = window(offset - 200, offset + 200);
    kRulesLog.error(kPrefix + QStringLiteral("Detailed context (400 chars): ") + detail);
    // Finds quotes with no backslash before them and no comma, closing bracket, closing brace or
    // blank after them. Ordinary opening quotes and those before a colon fit too, so the hits are
    // only hints.
    static const QRegularExpression unescapedQuote(QStringLiteral(R"re((?<!\\)"(?![,}\]\s]))re"));
    QList<qsizetype> positions;
    for (auto it = unescapedQuote.globalMatch(detail); it.hasNext();) {
        positions.append(detailStart + it.next().capturedStart());
    }
    if (positions.isEmpty()) {
        return;
    }
    kRulesLog.error(kPrefix + QStringLiteral("Found %1 potentially unescaped quotes in error region")
                                  .arg(positions.size()));
    for (qsizetype i = 0; i < std::min<qsizetype>(5, positions.size()); ++i) {
        const qsizetype p = positions[i];
        kRulesLog.error(kPrefix + QStringLiteral("Unescaped quote at position %1: ...%2...")
                                      .arg(p)
                                      .arg(window(p - 30, p + 30)));
    }
}

} // namespace

bool isScriptSpace(QChar c)
{
    // 0x85 and 0x200B do not count as space; trimScriptSpace and quoteTokens both depend on this
    // set.
    switch (c.unicode()) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c.unicode() >= 0x2000 && c.unicode() <= 0x200A;
    }
}

QString cleanText(const QString& text)
{
    // One scan for the escaped line breaks and tabs, "/n", "&#x20;" and the
    // asterisks: no replacement can form another match, so the order of the
    // separate replacements is kept.
    Splicer out(text);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'*') {
            out.replace(i, 1, {});
        } else if (c == u'\\' && i + 3 < n && text[i + 1] == u'r' && text[i + 2] == u'\\'
                   && text[i + 3] == u'n') {
            // The four characters are taken as one unit; otherwise the next branch would replace
            // the "\n" and leave the "\r" in the text.
            out.replace(i, 4, u"\n");
            i += 3;
        } else if (c == u'\\' && i + 1 < n && text[i + 1] == u'n') {
            out.replace(i, 2, u"\n");
            ++i;
        } else if (c == u'\\' && i + 1 < n && text[i + 1] == u't') {
            out.replace(i, 2, u" ");
            ++i;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'n') {
            out.replace(i, 2, u"\n");
            ++i;
        } else if (c == u'&' && QStringView(text).mid(i, 6) == u"&#x20;") {
            out.replace(i, 6, u" ");
            i += 5;
        }
    }
    // Hex escapes go first, because dropping one can bring line breaks together: two breaks,
    // "\x41" and another break make a run of three, which then becomes two.
    QString s = collapseLineBreaks(dropStrayHexEscapes(out.finish()));
    qsizetype end = s.size();
    while (end > 0 && s[end - 1] == u'\n') {
        --end;
    }
    s.truncate(end);
    return trimScriptSpace(s);
}

std::optional<DataVersionMarker> findDataVersion(const QString& text, bool quotedKey)
{
    // Searched over the bytes; offsets are turned back into characters.
    const QByteArray utf8 = text.toUtf8();
    const auto marker = bytes::findDataVersion(std::string_view(utf8.constData(), std::size_t(utf8.size())), quotedKey);
    if (!marker) {
        return std::nullopt;
    }
    // Decodes the bytes before an offset and counts the result: with a single "é" ahead of the
    // marker, byte offset 2 becomes character offset 1.
    const auto characters = [&utf8](std::size_t bytes) {
        return QString::fromUtf8(utf8.constData(), qsizetype(bytes)).size();
    };
    return DataVersionMarker{characters(marker->start), characters(marker->end),
                             QString::fromLatin1(marker->digits.data(), qsizetype(marker->digits.size()))};
}

std::optional<QString> cutDataObject(const QString& text, qsizetype markerEnd)
{
    // The search begins one past markerEnd, so the character at markerEnd itself is not taken as
    // the opening brace.
    const qsizetype start = text.indexOf(u'{', markerEnd + 1);
    if (start < 0) {
        return std::nullopt;
    }
    int depth = 1;
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            // At depth 1 this brace closes the object: "{a:{b:1}},c" gives "{a:{b:1}}".
            if (depth == 1) {
                return text.mid(start, i - start + 1);
            }
            --depth;
        }
    }
    // Reached when the object does not close before the text ends. The caller gets a lone "{",
    // while nullopt means that no opening brace was found.
    return QStringLiteral("{");
}

QString collapseBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        // Line breaks are copied and end a run, so blanks merge only within a line. A single tab
        // becomes a blank.
        if (c == u' ' || c == u'\t') {
            if (!inRun) {
                out.append(u' ');
                inRun = true;
            }
            continue;
        }
        inRun = false;
        out.append(c);
    }
    return out;
}

QString escapeLineBreaks(const QString& text)
{
    // These are backslashes and letters, not real breaks, since JSON allows no raw line feed
    // inside a text. One break gives four characters; a carriage return passes through unchanged.
    static const QString paragraph = QStringLiteral("\\n\\n");
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (QChar c : text) {
        if (c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029)) {
            out.append(paragraph);
        } else {
            out.append(c);
        }
    }
    return out;
}

QString dropControlCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // The line feed, 0x0A, is the only character below 0x20 that stays. A tab goes without
        // leaving a blank, so running this before collapseBlanks would join the words on either
        // side of it.
        if (u <= 0x09 || (u >= 0x0B && u <= 0x1F) || (u >= 0x7F && u <= 0x9F)) {
            continue;
        }
        out.append(c);
    }
    return out;
}

// Keys and quoted texts are handled in one scan from left to right. A closed text is consumed
// whole, so key-like pieces inside it are not quoted: {name:'Bob, x:1',n:2} becomes {"name":"Bob,
// x:1","n":2}.
QString quoteTokens(const QString& s)
{
    Splicer out(s, s.size() / 8);
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == u'{' || c == u',') {
            // An unquoted key: `([{,])\s*(\w+):`
            qsizetype j = i + 1;
            while (j < n && isScriptSpace(s[j])) {
                ++j;
            }
            qsizetype k = j;
            while (k < n && isWordChar(s[k])) {
                ++k;
            }
            // The colon must follow the word at once. An already quoted key has no word character
            // here, so k equals j and the key is left to the quote branch. Blanks between the
            // brace or comma and the key are dropped.
            if (k > j && k < n && s[k] == u':') {
                out.insertAt(i).append(c).append(u'"').append(QStringView(s).mid(j, k - j)).append(u"\":");
                out.skipTo(k + 1);
                i = k + 1;
                continue;
            }
        } else if (c == u'`' || c == u'\'') {
            // Without a closing mark, the opening one stays and the scan goes on right behind it.
            const qsizetype close = s.indexOf(c, i + 1);
            if (close >= 0) {
                appendRequoted(out.insertAt(i), QStringView(s).mid(i + 1, close - i - 1), true);
                out.skipTo(close + 1);
                i = close + 1;
                continue;
            }
        } else if (c == u'"') {
            // `"((?:[^"\\]|\\.)*)"`: "." stops at line terminators.
            qsizetype j = i + 1;
            bool closed = false;
            while (j < n) {
                const QChar d = s[j];
                if (d == u'\\') {
                    // A backslash takes the next character with it, so an escaped quote does not
                    // close the text. Where it cannot, the loop ends with `closed` false and the
                    // opening quote stays as it is.
                    if (j + 1 >= n || isLineTerminator(s[j + 1])) {
                        break;
                    }
                    j += 2;
                } else if (d == u'"') {
                    closed = true;
                    break;
                } else {
                    ++j;
                }
            }
            if (closed) {
                appendRequoted(out.insertAt(i), QStringView(s).mid(i + 1, j - i - 1), false);
                out.skipTo(j + 1);
                i = j + 1;
                continue;
            }
        } else if (c == QChar(0x2018) || c == QChar(0x2019)) {
            // The plain quote goes to the output only. The scan steps past it, so it does not open
            // a text.
            out.replace(i, 1, u"'");
            ++i;
            continue;
        }
        // A curly double quote outside any text is left as it is: no replacement
        // could make the surrounding text valid.
        ++i;
    }
    return out.finish();
}

QString escapeStrayBackslashes(const QString& s)
{
    // A backslash that starts a valid JSON escape is taken with its escaped
    // character, so the second backslash of "\\" is never judged on its own.
    Splicer out(s, 16);
    const qsizetype n = s.size();
    for (qsizetype i = s.indexOf(u'\\'); i >= 0 && i < n; i = s.indexOf(u'\\', i + 1)) {
        qsizetype escapeLength = 0;
        if (i + 1 < n) {
            const QChar d = s[i + 1];
            if (d == u'"' || d == u'\\' || d == u'/' || d == u'b' || d == u'f' || d == u'n'
                || d == u'r' || d == u't') {
                escapeLength = 1;
            } else if (d == u'u' && i + 5 < n && isHexDigit(s[i + 2]) && isHexDigit(s[i + 3])
                       && isHexDigit(s[i + 4]) && isHexDigit(s[i + 5])) {
                escapeLength = 5;
            }
        }
        if (escapeLength == 0) {
            // The source's own backslash is not skipped and follows the added one, so "\d" becomes
            // "\\d".
            out.insertAt(i).append(u'\\');
        }
        i += escapeLength;
    }
    return out.finish();
}

QString escapeInnerQuotes(const QString& s)
{
    Splicer out(s, 16);
    const qsizetype n = s.size();
    // Tells how the next unescaped quote is judged: inside a text by what follows it, outside by
    // what precedes it. In {"a":"say "hi" now"} the quotes around hi are followed by "h" and "n"
    // and get a backslash, while the one before the brace closes the text.
    bool inText = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c == u'\\') {
            ++i; // the escaped character is copied as it is
        } else if (c != u'"') {
            continue;
        } else if (inText) {
            qsizetype j = i + 1;
            while (j < n && (s[j] == u' ' || s[j] == u'\t')) {
                ++j;
            }
            // Only blanks and tabs are skipped. A quote with nothing behind it is escaped too, as
            // j has reached n.
            if (j < n && (s[j] == u':' || s[j] == u',' || s[j] == u'}' || s[j] == u']')) {
                inText = false;
            } else {
                out.insertAt(i).append(u'\\');
            }
        } else {
            qsizetype j = i - 1;
            while (j >= 0 && (s[j] == u' ' || s[j] == u'\t')) {
                --j;
            }
            // After any other character the quote stays unchanged and opens nothing.
            if (j >= 0 && (s[j] == u':' || s[j] == u',' || s[j] == u'{' || s[j] == u'[')) {
                inText = true;
            }
        }
    }
    return out.finish();
}

QString repairObjectLiteral(const QString& cut)
{
    const QByteArray utf8 = cut.toUtf8();
    // The same repair step that decodeBundle uses, without the parsing. The view points into
    // `utf8`, which therefore has to live through the call.
    const bytes::Buffer repaired = bytes::repair(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    return QString::fromUtf8(repaired.data(), qsizetype(repaired.size()));
}

std::optional<QString> findBundleReference(const QString& html)
{
    // The value must contain "index" and have ".js" right before its closing quote, so
    // "index.js?v=1" is not found. Excluding quotes keeps the match within one value, and the
    // first match in the page counts.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(src=["']([^"']*?index[^"']*?\.js)["'])re"));
    const QRegularExpressionMatch match = pattern.match(html);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

QString resolveBundleAddress(const QString& reference, const QString& siteRoot)
{
    if (reference.startsWith(QStringLiteral("http"))) {
        return reference;
    }
    QString root = siteRoot;
    // Trailing slashes go first so that the join has exactly one: "root//" with "a.js" or "/a.js"
    // gives "root/a.js".
    while (root.endsWith(u'/')) {
        root.chop(1);
    }
    return reference.startsWith(u'/') ? root + reference : root + u'/' + reference;
}

// Failures before the try block reach the caller with their own message; those inside it are
// logged and thrown again behind "Failed to parse data: ". A normal return is never null.
std::shared_ptr<Json> decodeBundle(QByteArrayView bundle)
{
    const std::string_view text(bundle.data(), std::size_t(bundle.size()));
    if (!bytes::isStrictUtf8(text)) {
        throw failure(QStringLiteral("Malformed UTF-8 in response"));
    }
    const auto marker = bytes::findDataVersion(text);
    if (!marker) {
        throw failure(QStringLiteral("Could not find data_version marker"));
    }
    // The character right after the digits never opens the object, whatever
    // its length: no byte of a multi-byte character is a "{".
    const std::size_t start = text.find('{', marker->end + 1);
    if (start == std::string_view::npos) {
        throw failure(QStringLiteral("Could not find data object after data_version"));
    }
    const QString digits = QString::fromLatin1(marker->digits.data(), qsizetype(marker->digits.size()));
    try {
        const bytes::Buffer repaired = bytes::repair(bytes::cutObject(text.substr(start)));
        auto document = std::make_shared<Json>();
        try {
            *document = Json::parse(repaired.data(), repaired.data() + repaired.size());
        } catch (const Json::parse_error& e) {
            // The reported byte counts within the repaired text, not the bundle, so that text is
            // logged. The bare throw then hands the parser's error to the outer handler.
            const QByteArray utf8(repaired.data(), qsizetype(repaired.size()));
            logParseErrorContext(QString::fromUtf8(utf8), utf8, e.byte);
            throw;
        }
        if (!document->is_object()) {
            throw failure(QStringLiteral("Data is not a JSON object"));
        }
        // Only the presence of the two keys is checked, not their type, hence the array test in
        // the log record below.
        if (!document->contains("stratagem") || !document->contains("detachment")) {
            throw failure(QStringLiteral("Data does not contain expected structure"));
        }
        bool ok = false;
        // The conversion fails above 9223372036854775807, so a marker such as 99999999999999999999
        // is refused.
        const qlonglong version = digits.toLongLong(&ok);
        if (!ok) {
            throw failure(QStringLiteral("data_version is out of range: ") + digits);
        }
        (*document)["data_version"] = version;
        const auto& stratagems = (*document)["stratagem"];
        kRulesLog.debug(QStringLiteral("Found valid data with %1 stratagems (data_version=%2)")
                            .arg(stratagems.is_array() ? stratagems.size() : 0)
                            .arg(version));
        return document;
    } catch (const std::exception& e) {
        kRulesLog.error(QStringLiteral("Error parsing data: ") + messageOf(e));
        throw failure(QStringLiteral("Failed to parse data: ") + messageOf(e));
    }
}

std::shared_ptr<Json> decodeBundle(const QString& bundle)
{
    // The temporary UTF-8 bytes live until the inner call returns, and the parsed document holds
    // its own copies.
    return decodeBundle(QByteArrayView(bundle.toUtf8()));
}

} // namespace varnhold::rules
