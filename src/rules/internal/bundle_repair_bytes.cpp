#include "rules/internal/bundle_repair_bytes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace varnhold::rules::bytes {

namespace {

using Size = std::size_t;
using Byte = unsigned char;

bool isDigit(Byte c) { return c >= '0' && c <= '9'; }

bool isHex(Byte c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr std::array<bool, 256> kWord = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    return t;
}();

bool isWord(Byte c) { return kWord[c]; }

// The byte length of a UTF-8 character from its lead byte.
Size charLength(Byte lead) { return lead < 0xC0 ? 1 : (lead < 0xE0 ? 2 : (lead < 0xF0 ? 3 : 4)); }

// Whether a whole character is white space as JavaScript counts it in `\s`.
bool isScriptSpace(const Byte* c, Size length)
{
    switch (length) {
    case 1:
        return (c[0] >= 0x09 && c[0] <= 0x0D) || c[0] == 0x20;
    case 2:
        return c[0] == 0xC2 && c[1] == 0xA0;
    case 3:
        if (c[0] == 0xE2) {
            return (c[1] == 0x80 && ((c[2] >= 0x80 && c[2] <= 0x8A) || c[2] == 0xA8 || c[2] == 0xA9 || c[2] == 0xAF))
                   || (c[1] == 0x81 && c[2] == 0x9F);
        }
        return (c[0] == 0xE1 && c[1] == 0x9A && c[2] == 0x80) || (c[0] == 0xE3 && c[1] == 0x80 && c[2] == 0x80)
               || (c[0] == 0xEF && c[1] == 0xBB && c[2] == 0xBF);
    default:
        return false;
    }
}

// A few bytes held back until the bytes after them decide what they become.
class Held {
public:
    Size size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Byte operator[](Size i) const { return m_bytes[m_begin + i]; }
    const Byte* data() const { return m_bytes.data() + m_begin; }
    void push(Byte c)
    {
        if (m_begin + m_size == m_bytes.size()) {
            std::memmove(m_bytes.data(), data(), m_size);
            m_begin = 0;
        }
        m_bytes[m_begin + m_size++] = c;
    }
    void drop(Size count)
    {
        m_size -= count;
        m_begin = m_size == 0 ? 0 : m_begin + count;
    }
    // Whether the held bytes start `pattern`: 1 all of it, 0 a part so far
    // (-1 once the input has ended), -1 not.
    int starts(std::string_view pattern, bool ended) const
    {
        const Size n = std::min(m_size, pattern.size());
        for (Size i = 0; i < n; ++i) {
            if (m_bytes[m_begin + i] != Byte(pattern[i])) {
                return -1;
            }
        }
        return n == pattern.size() ? 1 : (ended ? -1 : 0);
    }

private:
    std::array<Byte, 16> m_bytes{};
    Size m_begin = 0;
    Size m_size = 0;
};

// Bytes no step changes or waits on, whatever the state; the text steps add
// their closing characters. A single space is plain when a plain byte follows.
using Table = std::array<bool, 256>;

constexpr Table makeStops(std::string_view extra)
{
    Table t{};
    for (int c = 0; c < 0x20; ++c) {
        t[c] = true;
    }
    for (const Byte c : std::string_view("*\\/&!\" \x7F\xC2\xE1\xE2\xE3\xEF")) {
        t[c] = true;
    }
    for (const Byte c : extra) {
        t[c] = true;
    }
    return t;
}

constexpr Table kTokenStops = [] {
    Table t{};
    for (const Byte c : std::string_view("{,`'\"\xE2")) {
        t[c] = true;
    }
    return t;
}();

// Stops that are never white space and never dropped; 0xE2 only for the curly quotes.
constexpr Table kBeforeSettled = [] {
    Table t{};
    for (const Byte c : std::string_view("\"'`{,!\xE2")) {
        t[c] = true;
    }
    return t;
}();

constexpr Table kStopsOutside = makeStops("{,`'");
constexpr Table kStopsDouble = makeStops("");
constexpr Table kStopsSingle = makeStops("'");
constexpr Table kStopsBack = makeStops("`");

// The repair as one pass: every step is a small machine fed the bytes the step
// before it gives, as they come, so the input is read once and the output
// written once. A stretch of plain bytes goes through every step in one piece.
class Repair {
public:
    Repair(std::string_view in, std::string& out, const std::vector<Size>& unclosedQuotes)
        : m_in(in), m_out(out), m_unclosedQuotes(unclosedQuotes)
    {
    }

    void run()
    {
        const auto* s = reinterpret_cast<const Byte*>(m_in.data());
        const Size n = m_in.size();
        Size i = 0;
        while (i < n) {
            if (m_key.size() == 1 && (m_key[0] == '{' || m_key[0] == ',') && frontIdle()) {
                const Size w = keyEnd(s, n, i);
                if (w > i) {
                    const Byte c = Byte(m_key[0]);
                    m_key.clear();
                    m_tokensIn += w - i + 1;
                    quoteKey(c, s + i, w - i);
                    i = w + 1;
                    continue;
                }
            }
            if (idle()) {
                const Table& stops = stopsNow();
                Size j = i;
                while (j < n && (!stops[s[j]] || (s[j] == ' ' && j + 1 < n && !stops[s[j + 1]]))) {
                    ++j;
                }
                if (j > i) {
                    plainRun(s + i, j - i);
                    i = j;
                    continue;
                }
                const Byte c = s[i];
                if (c == ' ' && i + 1 < n && kBeforeSettled[s[i + 1]]
                    && (s[i + 1] != 0xE2 || (i + 2 < n && s[i + 2] == 0x80 && i + 3 < n && s[i + 3] >= 0x98 && s[i + 3] <= 0x9D))) {
                    // One space before a character that is neither white space nor dropped:
                    // no step holds it back.
                    m_hexBefore = c;
                    ++m_tokensIn;
                    route(c);
                    ++i;
                    continue;
                }
                if (c == '*') {
                    ++i; // the cleaner drops it before any other step sees it
                    continue;
                }
                if (c == 0xE2 && i + 2 < n && s[i + 1] == 0x80
                    && (s[i + 2] == 0x98 || s[i + 2] == 0x99 || (m_text != Text::None && (s[i + 2] == 0x9C || s[i + 2] == 0x9D)))) {
                    // A curly quote: plain in a text, and a single one outside texts too.
                    m_hexBefore = s[i + 2];
                    m_previous = s[i + 2];
                    m_tokensIn += 3;
                    stray(s[i + 2] == 0x98 || s[i + 2] == 0x99 ? '\'' : '"');
                    i += 3;
                    continue;
                }
                if (m_text == Text::None && (c == '"' || c == '\'' || c == '`') && opens(m_tokensIn)) {
                    m_hexBefore = c;
                    open(c, m_tokensIn);
                    ++m_tokensIn;
                    ++i;
                    continue;
                }
                if (m_text != Text::None && c == (m_text == Text::Double ? '"' : (m_text == Text::Single ? '\'' : '`'))) {
                    // A text closes; what follows it usually settles the quote step at once.
                    m_hexBefore = c;
                    ++m_tokensIn;
                    m_text = Text::None;
                    const Byte after = i + 1 < n ? s[i + 1] : 0;
                    if (m_inQuoted && !m_escapeNext && (after == ':' || after == ',' || after == '}' || after == ']')) {
                        m_out.push_back('"');
                        m_inQuoted = false;
                        m_lastNonBlank = '"';
                    } else {
                        stray('"');
                    }
                    ++i;
                    continue;
                }
                if ((c == '{' || c == ',') && m_text == Text::None) {
                    const Size w = keyEnd(s, n, i + 1);
                    if (w > i + 1) {
                        m_tokensIn += w - i + 1;
                        quoteKey(s[i], s + i + 1, w - i - 1);
                        i = w + 1;
                        continue;
                    }
                }
            }
            clean(s[i]);
            ++i;
        }
        cleanEnd();
    }

private:
    enum class Text { None, Double, Single, Back };

    // Where a plain word from i ends when a ":" follows it at once, else i.
    static Size keyEnd(const Byte* s, Size n, Size i)
    {
        Size w = i;
        while (w < n && isWord(s[w])) {
            ++w;
        }
        return w < n && s[w] == ':' ? w : i;
    }

    // A plain unquoted key reaches the quoting unchanged by the steps before it.
    void quoteKey(Byte c, const Byte* word, Size length)
    {
        m_hexBefore = ':';
        if (m_stray.empty() && !m_quoteAhead && !m_escapeNext) {
            // What the quote step below makes of it, at once.
            m_out.push_back(char(c));
            m_out.append(m_inQuoted ? "\\\"" : "\"");
            m_out.append(reinterpret_cast<const char*>(word), length);
            m_out.append("\":");
            m_inQuoted = false;
            m_lastNonBlank = ':';
            return;
        }
        stray(c);
        stray('"');
        for (Size k = 0; k < length; ++k) {
            stray(word[k]);
        }
        stray('"');
        stray(':');
    }

    // The steps before the quoting wait on nothing.
    bool frontIdle() const
    {
        return m_clean.empty() && m_hex.empty() && m_breaks == 0 && !m_leading && m_spaces.empty()
               && m_char.empty() && !m_blankRun && !m_bang && m_controls.empty() && m_backquote.empty();
    }

    bool idle() const
    {
        return m_clean.empty() && m_hex.empty() && m_breaks == 0 && !m_leading && m_spaces.empty()
               && m_char.empty() && !m_blankRun && !m_bang && m_controls.empty() && m_backquote.empty()
               && m_key.empty() && !m_escaped && m_stray.empty() && !m_quoteAhead;
    }

    const Table& stopsNow() const
    {
        switch (m_text) {
        case Text::None: return kStopsOutside;
        case Text::Double: return kStopsDouble;
        case Text::Single: return kStopsSingle;
        case Text::Back: return kStopsBack;
        }
        return kStopsOutside;
    }

    // Plain bytes change nothing but what the steps remember of the bytes before.
    void plainRun(const Byte* p, Size length)
    {
        m_hexBefore = p[length - 1];
        m_tokensIn += length;
        m_previous = p[length - 1];
        m_lastNonBlank = p[length - 1];
        m_escapeNext = false;
        m_out.append(reinterpret_cast<const char*>(p), length);
    }

    // The common case of every step, inlined into one chain: a byte the step
    // neither changes nor waits on goes straight to the next one.
    [[gnu::always_inline]] void clean(Byte c)
    {
        if (m_clean.empty() && c != '*' && c != '\\' && c != '/' && c != '&') {
            hex(c);
        } else {
            cleanSlow(c);
        }
    }
    [[gnu::always_inline]] void hex(Byte c)
    {
        if (m_hex.empty() && c != '\\') {
            m_hexBefore = c;
            breaks(c);
        } else {
            hexSlow(c);
        }
    }
    [[gnu::always_inline]] void breaks(Byte c)
    {
        if (m_breaks == 0 && c != '\n') {
            trim(c);
        } else {
            breaksSlow(c);
        }
    }
    [[gnu::always_inline]] void trim(Byte c)
    {
        if (m_char.empty() && m_spaces.empty() && c < 0x80 && c != ' ' && !(c >= 0x09 && c <= 0x0D)) {
            m_leading = false;
            blanks(c);
        } else {
            trimSlow(c);
        }
    }
    [[gnu::always_inline]] void blanks(Byte c)
    {
        if (!m_bang && c != ' ' && c != '\t' && c != '!') {
            m_blankRun = false;
            controls(c);
        } else {
            blanksSlow(c);
        }
    }
    [[gnu::always_inline]] void controls(Byte c)
    {
        if (m_controls.empty() && c >= 0x20 && c != 0x7F && c != 0xC2 && c != 0xE2) {
            backquote(c);
        } else {
            controlsSlow(c);
        }
    }
    [[gnu::always_inline]] void backquote(Byte c)
    {
        if (m_backquote.empty() && c != '\\') {
            ++m_tokensIn;
            route(c);
        } else {
            backquoteSlow(c);
        }
    }
    [[gnu::always_inline]] void route(Byte c)
    {
        if (m_text == Text::None) {
            if (m_key.empty() && !kTokenStops[c]) {
                stray(c);
            } else {
                routeSlow(c);
            }
        } else if (m_curly.empty() && !m_escaped && c != 0xE2 && c != '"' && c != '\\'
                   && !(m_text == Text::Single && c == '\'') && !(m_text == Text::Back && c == '`')) {
            stray(c);
            m_previous = c;
        } else {
            routeSlow(c);
        }
    }
    [[gnu::always_inline]] void stray(Byte c)
    {
        if (m_stray.empty() && c != '\\') {
            quotes(c);
        } else {
            straySlow(c);
        }
    }
    [[gnu::always_inline]] void quotes(Byte c)
    {
        if (!m_quoteAhead && !m_escapeNext && c != '\\' && c != '"') {
            if (c != ' ' && c != '\t') {
                m_lastNonBlank = c;
            }
            m_out.push_back(char(c));
        } else {
            quotesSlow(c);
        }
    }

    // The escaped line breaks and tabs, "/n", "&#x20;" and every asterisk.
    [[gnu::noinline]] void cleanSlow(Byte c)
    {
        if (m_clean.empty() && c != '*' && c != '\\' && c != '/' && c != '&') {
            hex(c);
            return;
        }
        m_clean.push(c);
        cleanDrain(false);
    }
    void cleanEnd()
    {
        cleanDrain(true);
        hexEnd();
    }
    void cleanDrain(bool ended)
    {
        while (!m_clean.empty()) {
            const Byte c = m_clean[0];
            int match = -1;
            Size length = 1;
            Byte to = 0;
            if (c == '*') {
                m_clean.drop(1);
                continue;
            }
            if (c == '\\') {
                if (m_clean.size() < 2) {
                    match = ended ? -1 : 0;
                } else if (m_clean[1] == 'r') {
                    match = m_clean.starts("\\r\\n", ended);
                    length = 4;
                    to = '\n';
                } else if (m_clean[1] == 'n' || m_clean[1] == 't') {
                    match = 1;
                    length = 2;
                    to = m_clean[1] == 'n' ? '\n' : ' ';
                }
            } else if (c == '/') {
                match = m_clean.starts("/n", ended);
                length = 2;
                to = '\n';
            } else if (c == '&') {
                match = m_clean.starts("&#x20;", ended);
                length = 6;
                to = ' ';
            }
            if (match == 0) {
                return;
            }
            if (match == 1) {
                m_clean.drop(length);
                hex(to);
            } else {
                m_clean.drop(1);
                hex(c);
            }
        }
    }

    // "\x" escapes of two hex digits that stand alone.
    [[gnu::noinline]] void hexSlow(Byte c)
    {
        if (m_hex.empty() && c != '\\') {
            m_hexBefore = c;
            breaks(c);
            return;
        }
        m_hex.push(c);
        hexDrain(false);
    }
    void hexEnd()
    {
        hexDrain(true);
        breaksEnd();
    }
    void hexDrain(bool ended)
    {
        while (!m_hex.empty()) {
            const Byte c = m_hex[0];
            if (c == '\\' && !isWord(m_hexBefore)) {
                const Size have = m_hex.size();
                const bool candidate = (have < 2 || m_hex[1] == 'x') && (have < 3 || isHex(m_hex[2]))
                                       && (have < 4 || isHex(m_hex[3]));
                if (candidate && have < 5 && !ended) {
                    return;
                }
                if (candidate && have >= 4 && !(have >= 5 && isHex(m_hex[4]))) {
                    m_hexBefore = m_hex[3];
                    m_hex.drop(4);
                    continue;
                }
            }
            m_hexBefore = c;
            m_hex.drop(1);
            breaks(c);
        }
    }

    // Runs of three or more line feeds become two.
    [[gnu::noinline]] void breaksSlow(Byte c)
    {
        if (c == '\n') {
            ++m_breaks;
            return;
        }
        breaksFlush();
        trim(c);
    }
    void breaksFlush()
    {
        for (Size k = std::min<Size>(m_breaks, 2); k > 0; --k) {
            trim('\n');
        }
        m_breaks = 0;
    }
    void breaksEnd()
    {
        breaksFlush();
        trimEnd();
    }

    // White space at both ends goes; inside, it waits for the next other character.
    [[gnu::noinline]] void trimSlow(Byte c)
    {
        if (m_char.empty() && c < 0x80 && c != ' ' && !(c >= 0x09 && c <= 0x0D)) {
            m_leading = false;
            flushSpaces();
            blanks(c);
            return;
        }
        m_char.push(c);
        if (m_char.size() < charLength(m_char[0])) {
            return;
        }
        const bool space = isScriptSpace(m_char.data(), m_char.size());
        if (space) {
            if (!m_leading) {
                m_spaces.append(reinterpret_cast<const char*>(m_char.data()), m_char.size());
            }
        } else {
            m_leading = false;
            flushSpaces();
            for (Size k = 0; k < m_char.size(); ++k) {
                blanks(m_char[k]);
            }
        }
        m_char.drop(m_char.size());
    }
    void flushSpaces()
    {
        if (!m_spaces.empty()) {
            for (const char d : m_spaces) {
                blanks(Byte(d));
            }
            m_spaces.clear();
        }
    }
    void trimEnd()
    {
        m_spaces.clear();
        m_char.drop(m_char.size());
        blanksEnd();
    }

    // "!0" and "!1" as true and false; a run of blanks, or a tab, as one space.
    [[gnu::noinline]] void blanksSlow(Byte c)
    {
        if (m_bang) {
            m_bang = false;
            if (c == '0' || c == '1') {
                for (const char d : std::string_view(c == '0' ? "true" : "false")) {
                    controls(Byte(d));
                }
                return;
            }
            controls('!');
        }
        if (c == ' ' || c == '\t') {
            if (!m_blankRun) {
                controls(' ');
                m_blankRun = true;
            }
            return;
        }
        m_blankRun = false;
        if (c == '!') {
            m_bang = true;
            return;
        }
        controls(c);
    }
    void blanksEnd()
    {
        if (m_bang) {
            m_bang = false;
            controls('!');
        }
        m_blankRun = false;
        controlsEnd();
    }

    // Line breaks written out as paragraph breaks; control characters dropped.
    [[gnu::noinline]] void controlsSlow(Byte c)
    {
        if (m_controls.empty() && c >= 0x20 && c != 0x7F && c != 0xC2 && c != 0xE2) {
            backquote(c);
            return;
        }
        m_controls.push(c);
        controlsDrain(false);
    }
    void controlsEnd()
    {
        controlsDrain(true);
        backquoteEnd();
    }
    void controlsDrain(bool ended)
    {
        while (!m_controls.empty()) {
            const Byte c = m_controls[0];
            if (c == 0x0A) {
                m_controls.drop(1);
                paragraph();
            } else if (c < 0x20 || c == 0x7F) {
                m_controls.drop(1);
            } else if (c == 0xC2) {
                if (m_controls.size() < 2 && !ended) {
                    return;
                }
                if (m_controls.size() >= 2 && m_controls[1] >= 0x80 && m_controls[1] <= 0x9F) {
                    m_controls.drop(2);
                } else {
                    m_controls.drop(1);
                    backquote(c);
                }
            } else if (c == 0xE2) {
                const int match = std::max(m_controls.starts("\xE2\x80\xA8", ended),
                                           m_controls.starts("\xE2\x80\xA9", ended));
                if (match == 0) {
                    return;
                }
                if (match == 1) {
                    m_controls.drop(3);
                    paragraph();
                } else {
                    m_controls.drop(1);
                    backquote(c);
                }
            } else {
                m_controls.drop(1);
                backquote(c);
            }
        }
    }
    void paragraph()
    {
        for (const char d : std::string_view("\\n\\n")) {
            backquote(Byte(d));
        }
    }

    // "\x60" as a backquote.
    [[gnu::noinline]] void backquoteSlow(Byte c)
    {
        if (m_backquote.empty() && c != '\\') {
            tokensSlow(c);
            return;
        }
        m_backquote.push(c);
        backquoteDrain(false);
    }
    void backquoteEnd()
    {
        backquoteDrain(true);
        tokensEnd();
    }
    void backquoteDrain(bool ended)
    {
        while (!m_backquote.empty()) {
            const int match = m_backquote[0] == '\\' ? m_backquote.starts("\\x60", ended) : -1;
            if (match == 0) {
                return;
            }
            if (match == 1) {
                m_backquote.drop(4);
                tokensSlow('`');
            } else {
                const Byte c = m_backquote[0];
                m_backquote.drop(1);
                tokensSlow(c);
            }
        }
    }

    // Unquoted keys quoted, every text literal as a JSON text, curly single
    // quotes outside texts made plain. A text is written out as it comes; one
    // the input ends in is a quote that opens nothing, and the repair starts
    // over knowing it.
    [[gnu::noinline]] void tokensSlow(Byte c)
    {
        ++m_tokensIn;
        route(c);
    }
    [[gnu::noinline]] void routeSlow(Byte c)
    {
        if (m_text != Text::None) {
            inTextSlow(c);
            return;
        }
        if (m_key.empty() && !kTokenStops[c]) {
            stray(c);
            return;
        }
        m_key.push_back(char(c));
        keyDrain(false);
    }
    void tokensEnd()
    {
        keyDrain(true);
        if (m_text != Text::None) {
            m_unclosed = m_openedAt;
            return;
        }
        strayEnd();
    }
    void keyDrain(bool ended)
    {
        while (!m_key.empty() && m_text == Text::None) {
            const auto* k = reinterpret_cast<const Byte*>(m_key.data());
            const Size have = m_key.size();
            const Byte c = k[0];
            Size used = 1;
            if (c == '{' || c == ',') {
                // An unquoted key: `([{,])\s*(\w+):`
                Size j = 1;
                while (j < have) {
                    const Size length = charLength(k[j]);
                    if (j + length > have) {
                        if (!ended) {
                            return; // the rest of a character is still to come
                        }
                        break;
                    }
                    if (!isScriptSpace(k + j, length)) {
                        break;
                    }
                    j += length;
                }
                Size w = j;
                while (w < have && isWord(k[w])) {
                    ++w;
                }
                if (w == have && !ended) {
                    return; // more spaces or word may follow
                }
                if (w > j && w < have && k[w] == ':') {
                    const std::string word = m_key.substr(j, w - j);
                    m_key.erase(0, w + 1);
                    stray(c);
                    stray('"');
                    for (const char d : word) {
                        stray(Byte(d));
                    }
                    stray('"');
                    stray(':');
                    continue;
                }
                stray(c);
            } else if ((c == '`' || c == '\'' || c == '"') && opens(m_tokensIn - have)) {
                m_key.erase(0, 1);
                open(c, m_tokensIn - have);
                // The rest of the held bytes belong to the text.
                const std::string rest = m_key;
                m_key.clear();
                for (const char d : rest) {
                    route(Byte(d));
                }
                continue;
            } else if (c == 0xE2) {
                if (have < 3 && !ended) {
                    return;
                }
                if (have >= 3 && k[1] == 0x80 && (k[2] == 0x98 || k[2] == 0x99)) {
                    stray('\'');
                    used = 3;
                } else {
                    stray(c);
                }
            } else {
                stray(c);
            }
            m_key.erase(0, used);
        }
    }
    // Whether the quote at this place of the quoting's input opens a text.
    bool opens(Size at)
    {
        while (m_nextUnclosed < m_unclosedQuotes.size() && m_unclosedQuotes[m_nextUnclosed] < at) {
            ++m_nextUnclosed;
        }
        return m_nextUnclosed == m_unclosedQuotes.size() || m_unclosedQuotes[m_nextUnclosed] != at;
    }
    void open(Byte quote, Size at)
    {
        m_openedAt = at;
        m_text = quote == '"' ? Text::Double : (quote == '`' ? Text::Back : Text::Single);
        m_previous = 0;
        stray('"');
    }
    [[gnu::noinline]] void inTextSlow(Byte c)
    {
        if (!m_curly.empty() || c == 0xE2) {
            m_curly.push(c);
            if (m_curly.size() < 3) {
                return;
            }
            const Byte b = m_curly[2];
            const bool curly = m_curly[1] == 0x80 && (b == 0x98 || b == 0x99 || b == 0x9C || b == 0x9D);
            if (curly) {
                stray(b == 0x98 || b == 0x99 ? '\'' : '"');
            } else {
                for (Size k = 0; k < 3; ++k) {
                    stray(m_curly[k]);
                }
            }
            m_curly.drop(3);
            m_previous = b;
            m_escaped = false;
            return;
        }
        if (m_text == Text::Double) {
            if (m_escaped) {
                m_escaped = false;
            } else if (c == '"') {
                closeText();
                return;
            } else if (c == '\\') {
                m_escaped = true;
            }
            stray(c);
        } else {
            if (c == (m_text == Text::Back ? '`' : '\'')) {
                closeText();
                return;
            }
            if (c == '\\') {
                stray('\\');
            } else if (c == '"' && m_previous != '\\') {
                stray('\\');
            }
            stray(c);
        }
        m_previous = c;
    }
    void closeText()
    {
        stray('"');
        m_text = Text::None;
    }

    // A backslash that starts no JSON escape is escaped itself.
    [[gnu::noinline]] void straySlow(Byte c)
    {
        if (m_stray.empty() && c != '\\') {
            quotes(c);
            return;
        }
        m_stray.push(c);
        strayDrain(false);
    }
    void strayEnd()
    {
        strayDrain(true);
        quotesEnd();
    }
    void strayDrain(bool ended)
    {
        while (!m_stray.empty()) {
            if (m_stray[0] != '\\') {
                const Byte c = m_stray[0];
                m_stray.drop(1);
                quotes(c);
                continue;
            }
            if (m_stray.size() < 2) {
                if (!ended) {
                    return;
                }
                m_stray.drop(1);
                quotes('\\');
                quotes('\\');
                continue;
            }
            const Byte d = m_stray[1];
            if (d == '"' || d == '\\' || d == '/' || d == 'b' || d == 'f' || d == 'n' || d == 'r' || d == 't') {
                m_stray.drop(2);
                quotes('\\');
                quotes(d);
                continue;
            }
            if (d == 'u') {
                bool hex = true;
                for (Size k = 2; k < m_stray.size() && k < 6; ++k) {
                    hex = hex && isHex(m_stray[k]);
                }
                if (hex && m_stray.size() < 6 && !ended) {
                    return;
                }
                if (hex && m_stray.size() >= 6) {
                    for (Size k = 0; k < 6; ++k) {
                        quotes(m_stray[k]);
                    }
                    m_stray.drop(6);
                    continue;
                }
            }
            m_stray.drop(1);
            quotes('\\');
            quotes('\\');
        }
    }

    // Double quotes inside a text, judged by what stands around them, escaped.
    [[gnu::noinline]] void quotesSlow(Byte c)
    {
        if (m_quoteAhead) {
            if (c == ' ' || c == '\t') {
                m_quoteBlanks.push_back(char(c));
                return;
            }
            m_quoteAhead = false;
            if (c == ':' || c == ',' || c == '}' || c == ']') {
                m_inQuoted = false;
            } else {
                m_out.push_back('\\');
            }
            m_out.push_back('"');
            m_out.append(m_quoteBlanks);
            m_quoteBlanks.clear();
        }
        if (m_escapeNext) {
            m_escapeNext = false;
        } else if (c == '\\') {
            m_escapeNext = true;
        } else if (c == '"') {
            if (m_inQuoted) {
                m_quoteAhead = true;
                m_lastNonBlank = c;
                return;
            }
            const Byte b = m_lastNonBlank;
            m_inQuoted = b == ':' || b == ',' || b == '{' || b == '[';
        }
        if (c != ' ' && c != '\t') {
            m_lastNonBlank = c;
        }
        m_out.push_back(char(c));
    }
    void quotesEnd()
    {
        if (m_quoteAhead) {
            m_quoteAhead = false;
            m_out.append("\\\"");
            m_out.append(m_quoteBlanks);
            m_quoteBlanks.clear();
        }
    }

    std::string_view m_in;
    std::string& m_out;

    Held m_clean;
    Held m_hex;
    Byte m_hexBefore = 0;
    Size m_breaks = 0;
    bool m_leading = true;
    Held m_char;
    std::string m_spaces;
    bool m_bang = false;
    bool m_blankRun = false;
    Held m_controls;
    Held m_backquote;
    std::string m_key;
    Text m_text = Text::None;
    Size m_tokensIn = 0;
    Size m_openedAt = 0;
    const std::vector<Size>& m_unclosedQuotes;
    Size m_nextUnclosed = 0;
    Held m_curly;
    bool m_escaped = false;
    Byte m_previous = 0;
    Held m_stray;
    bool m_escapeNext = false;
    bool m_inQuoted = false;
    bool m_quoteAhead = false;
    std::string m_quoteBlanks;
    Byte m_lastNonBlank = 0;


public:
    // Where a quote that never closes stood, when the input ended in its text.
    std::optional<Size> m_unclosed;
};

} // namespace

std::string_view cutObject(std::string_view text)
{
    static constexpr Table braces = [] {
        Table t{};
        t['{'] = true;
        t['}'] = true;
        return t;
    }();
    const auto* s = reinterpret_cast<const Byte*>(text.data());
    const Size n = text.size();
    Size depth = 1;
    for (Size i = 1; i < n; ++i) {
        if (!braces[s[i]]) {
            continue;
        }
        if (s[i] == '{') {
            ++depth;
        } else if (--depth == 0) {
            return text.substr(0, i + 1);
        }
    }
    return text.substr(0, 1);
}

std::string repair(std::string_view cut)
{
    // Breaks written out and requoted texts make the text longer by a little.
    std::string out;
    out.reserve(cut.size() + cut.size() / 8 + 64);
    std::vector<Size> unclosedQuotes;
    while (true) {
        out.clear();
        Repair repair(cut, out, unclosedQuotes);
        repair.run();
        if (!repair.m_unclosed) {
            return out;
        }
        unclosedQuotes.push_back(*repair.m_unclosed);
    }
}

} // namespace varnhold::rules::bytes
