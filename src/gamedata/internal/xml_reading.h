#pragma once

// Internal helpers of the readers: name matching, wrapped lists, documents.

#include "gamedata/internal/common_models_parser.h"
#include "gamedata/xml_errors.h"

#include <QByteArrayView>

#include <pugixml.hpp>

#include <array>
#include <cstring>
#include <string_view>

namespace varnhold {

// The shared rule and profile forms leave out modifier groups and modified flags.
Rule readSharedRule(const pugi::xml_node& element);
Profile readSharedProfile(const pugi::xml_node& element);

namespace xml {

// Text nodes are kept even when they are only white space: element text is
// taken over exactly as written.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;
// White space alone between elements is left out; an element holding only white
// space keeps it. Comments and processing instructions are kept as nodes, so
// that an element whose white space the lean parse may have cut holds more than
// one text node and its reader notes it (see LeanReading).
constexpr unsigned kLeanParseOptions =
    pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_comments | pugi::parse_pi;

// A string of the document's bytes, shared with equal ones inside an InternScope.
QString string(const char* utf8, size_t length);
// A string of its own; ASCII, which nearly every text is, is widened without a decoder.
QString ownString(const char* utf8, size_t length);

inline bool isName(const char* name, const char* wanted)
{
    return std::strcmp(name, wanted) == 0;
}

// Compares with a literal, stopping at the first difference (the terminator included).
template <size_t N>
inline bool is(const char* name, const char (&wanted)[N])
{
    // Unrolled, each character of the literal is an operand of its comparison.
#pragma GCC unroll 64
    for (size_t i = 0; i < N; ++i) {
        if (name[i] != wanted[i]) {
            return false;
        }
    }
    return true;
}

// Calls f(name, value) for every attribute of the element, in document order.
template <typename F>
inline void forEachAttribute(const pugi::xml_node& element, F f)
{
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        f(a.name(), a.value());
    }
}

// Whether the name spells the word exactly.
inline bool isWord(const char* name, std::string_view word)
{
    for (size_t i = 0; i < word.size(); ++i) {
        if (name[i] != word[i]) {
            return false;
        }
    }
    return name[word.size()] == '\0';
}

// The values of the named attributes in one pass, each the first of its name
// as element.attribute(name) finds it; "" for one that is missing. Saves a
// walk over the attributes, and a comparison with each, per name.
template <size_t K>
std::array<const char*, K> attributeValues(const pugi::xml_node& element, const std::array<std::string_view, K>& names)
{
    std::array<const char*, K> out{};
    size_t found = 0;
    for (pugi::xml_attribute a = element.first_attribute(); a && found < K; a = a.next_attribute()) {
        const char* n = a.name();
        for (size_t k = 0; k < K; ++k) {
            if (!out[k] && isWord(n, names[k])) {
                out[k] = a.value();
                ++found;
                break;
            }
        }
    }
    for (const char*& v : out) {
        v = v ? v : "";
    }
    return out;
}

// A text read from the document; an id is rarely repeated, so it is not shared.
inline QString str(const char* utf8)
{
    return string(utf8, std::strlen(utf8));
}
inline QString uniqueStr(const char* utf8)
{
    const size_t n = std::strlen(utf8);
    return ownString(utf8, n);
}
inline bool isTrue(const char* value)
{
    return is(value, "true");
}
inline qint64 toInteger(const char* value)
{
    return parseInteger(value).value_or(0);
}


// Reads an element when the list asks for the value: the list then builds the
// record in its own storage instead of moving a finished one in.
template <typename T, typename Read>
struct ReadInPlace {
    Read& read;
    const pugi::xml_node& element;
    operator T() const { return read(element); }
};

// Every direct child of the wrapper named element, read in document order.
template <typename T, size_t N, typename Read>
void appendWrapped(QList<T>& out, const pugi::xml_node& wrapper, const char (&element)[N], Read read)
{
    // Counted first: growing a list of large entries moves every one read so far.
    qsizetype count = 0;
    for (pugi::xml_node c = wrapper.first_child(); c; c = c.next_sibling()) {
        count += is(c.name(), element) ? 1 : 0;
    }
    if (count == 0) {
        return;
    }
    out.reserve(out.size() + count);
    for (pugi::xml_node c = wrapper.first_child(); c; c = c.next_sibling()) {
        if (is(c.name(), element)) {
            out.emplaceBack(ReadInPlace<T, Read>{read, c});
        }
    }
}

// Every direct child named wrapper of the parent, and inside each every element.
template <typename T, size_t W, size_t E, typename Read>
QList<T> readList(const pugi::xml_node& parent, const char (&wrapper)[W], const char (&element)[E],
                  Read read)
{
    QList<T> out;
    for (pugi::xml_node w = parent.first_child(); w; w = w.next_sibling()) {
        if (is(w.name(), wrapper)) {
            appendWrapped(out, w, element, read);
        }
    }
    return out;
}

// Real game data and rosters nest about 20 elements deep; the readers recurse per level.
constexpr int kMaxNestingDepth = 256;

// Parses UTF-8 text; throws XmlError when it is not well-formed, has no root or nests
// deeper than kMaxNestingDepth.
pugi::xml_document loadDocument(QByteArrayView utf8);

// How many whole documents this thread has parsed, the lean and the full parse
// alike: a reader parses each document once, and a second parse shows here.
quint64 documentsParsed();

// While one lives on a thread, each whole document parsed there is noted by
// its opening bytes, which name its root element and id.
class ParseLog {
public:
    ParseLog();
    ~ParseLog();
    ParseLog(const ParseLog&) = delete;
    ParseLog& operator=(const ParseLog&) = delete;
    const QList<QByteArray>& heads() const { return m_heads; }

private:
    friend void noteDocumentParse(QByteArrayView text);
    ParseLog* m_outer;
    QList<QByteArray> m_heads;
};

// The plain parse of a text of any encoding, every option left at pugixml's
// default, as the search for a catalogue by its id has always parsed.
pugi::xml_parse_result loadPlain(pugi::xml_document& doc, QByteArrayView bytes);

// Who refuses a document nested deeper than kMaxNestingDepth: a walk over the
// parsed tree, or the readers themselves as they recurse (NestingGuard), which
// saves the walk.
enum class Nesting { Walk, GuardedByReaders };

// The lean parse of the text, or false when the text would fail to load (the
// full parse then gives the error).
bool loadLean(pugi::xml_document& doc, QByteArrayView utf8, Nesting nesting = Nesting::Walk);

// Held by each reader that can recur into itself; each one counts two levels,
// the wrapper and the element. Throws the walk's XmlError past the limit.
class NestingGuard {
public:
    NestingGuard()
    {
        if (++t_depth * 2 > kMaxNestingDepth) {
            --t_depth;
            throwTooDeep();
        }
    }
    ~NestingGuard() { --t_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    [[noreturn]] static void throwTooDeep();
    static thread_local int t_depth;
};

// While one lives on a thread, a text read from an element that holds anything
// beside one text node, where the lean parse may have dropped white space, is
// read again from the element's own source parsed in full; when that cannot be
// done, the text is recorded as one that may differ.
class LeanReading {
public:
    explicit LeanReading(QByteArrayView source = {});
    ~LeanReading();
    LeanReading(const LeanReading&) = delete;
    LeanReading& operator=(const LeanReading&) = delete;
    bool textMayDiffer() const { return m_textMayDiffer; }

private:
    friend void noteMixedText();
    friend QString textContent(const pugi::xml_node& element);
    LeanReading* m_outer;
    QByteArrayView m_source;
    bool m_textMayDiffer = false;
};

// Reads the document parsed lean, and again from the full parse in the rare case
// where the lean one could read differently. Errors are the full parse's.
template <typename Read>
auto readDocument(QByteArrayView utf8, Read read, Nesting nesting = Nesting::Walk)
{
    { // the lean tree is freed before a full parse
        LeanReading lean(utf8);
        pugi::xml_document doc;
        if (loadLean(doc, utf8, nesting)) {
            auto result = read(static_cast<const pugi::xml_document&>(doc));
            if (!lean.textMayDiffer()) {
                return result;
            }
        }
    }
    const pugi::xml_document doc = loadDocument(utf8);
    return read(doc);
}

} // namespace xml
} // namespace varnhold
