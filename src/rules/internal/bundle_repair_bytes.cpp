#include "rules/internal/bundle_repair_bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnhold::rules::bytes {

namespace {

using Size = std::size_t;

unsigned char at(std::string_view s, Size i) { return static_cast<unsigned char>(s[i]); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr std::array<bool, 256> kWordBytes = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    return t;
}();

bool isWord(char c) { return kWordBytes[static_cast<unsigned char>(c)]; }

// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F after the 0xE2 lead byte.
bool isWideSpaceTail(unsigned char b1, unsigned char b2)
{
    return (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
           || (b1 == 0x81 && b2 == 0x9F);
}

// The byte length of the script white space starting at i, or 0.
Size scriptSpaceAt(std::string_view s, Size i)
{
    const Size n = s.size();
    const unsigned char c = at(s, i);
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        return 1;
    case 0xC2:
        return i + 1 < n && at(s, i + 1) == 0xA0 ? 2 : 0;
    case 0xE1:
        return i + 2 < n && at(s, i + 1) == 0x9A && at(s, i + 2) == 0x80 ? 3 : 0;
    case 0xE2:
        return i + 2 < n && isWideSpaceTail(at(s, i + 1), at(s, i + 2)) ? 3 : 0;
    case 0xE3:
        return i + 2 < n && at(s, i + 1) == 0x80 && at(s, i + 2) == 0x80 ? 3 : 0;
    case 0xEF:
        return i + 2 < n && at(s, i + 1) == 0xBB && at(s, i + 2) == 0xBF ? 3 : 0;
    default:
        return 0;
    }
}

// The byte length of the script white space ending just before `end`, or 0.
Size scriptSpaceBefore(std::string_view s, Size end)
{
    if (end >= 1 && at(s, end - 1) < 0x80) {
        return scriptSpaceAt(s, end - 1);
    }
    if (end >= 2 && at(s, end - 2) == 0xC2 && at(s, end - 1) == 0xA0) {
        return 2;
    }
    if (end >= 3 && scriptSpaceAt(s, end - 3) == 3) {
        return 3;
    }
    return 0;
}

bool isLineTerminatorAt(std::string_view s, Size i)
{
    const unsigned char c = at(s, i);
    return c == '\n' || c == '\r'
           || (c == 0xE2 && i + 2 < s.size() && at(s, i + 1) == 0x80 && (at(s, i + 2) == 0xA8 || at(s, i + 2) == 0xA9));
}

// U+2018 or U+2019 (1), U+201C or U+201D (2), else 0.
int curlyQuoteAt(std::string_view s, Size i)
{
    if (at(s, i) != 0xE2 || i + 2 >= s.size() || at(s, i + 1) != 0x80) {
        return 0;
    }
    const unsigned char b = at(s, i + 2);
    return b == 0x98 || b == 0x99 ? 1 : (b == 0x9C || b == 0x9D ? 2 : 0);
}

// The bytes a step stops at; everything else is copied by the stretch.
using Stops = std::array<bool, 256>;

template <typename... Chars>
constexpr Stops stopsAt(Chars... chars)
{
    Stops stops{};
    ((stops[static_cast<unsigned char>(chars)] = true), ...);
    return stops;
}

#if defined(__SSE2__)
#define VARNHOLD_BUNDLE_SSE2 1
using Block = __m128i;
inline Block bytesEqual(Block v, unsigned char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(char(c))); }
#endif

// A set of stop bytes: the table for single bytes and, with SSE2, the test of
// sixteen bytes at once.
template <unsigned char... Cs>
struct AnyOf {
    static constexpr Stops table = stopsAt(Cs...);
#ifdef VARNHOLD_BUNDLE_SSE2
    static Block match(Block v)
    {
        Block m = _mm_setzero_si128();
        ((m = _mm_or_si128(m, bytesEqual(v, Cs))), ...);
        return m;
    }
#endif
};

// The first `c` at or after i, or s.size(). Texts are mostly short: no call.
Size findByte(std::string_view s, Size i, char c)
{
    const Size n = s.size();
#ifdef VARNHOLD_BUNDLE_SSE2
    const Block wanted = _mm_set1_epi8(c);
    while (i + 16 <= n) {
        const Block v = _mm_loadu_si128(reinterpret_cast<const Block*>(s.data() + i));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
        if (mask != 0) {
            return i + Size(std::countr_zero(mask));
        }
        i += 16;
    }
#endif
    while (i < n && s[i] != c) {
        ++i;
    }
    return i;
}

// The end of the run of word characters starting at i. Keys are a few to a
// dozen characters long, which a byte loop mispredicts at nearly every key.
Size wordEnd(std::string_view s, Size i)
{
    const Size n = s.size();
#ifdef VARNHOLD_BUNDLE_SSE2
    while (i + 16 <= n) {
        const Block v = _mm_loadu_si128(reinterpret_cast<const Block*>(s.data() + i));
        const Block lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
        const auto within = [](Block x, char low, char high) {
            return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(char(low - 1))),
                                 _mm_cmplt_epi8(x, _mm_set1_epi8(char(high + 1))));
        };
        const Block word = _mm_or_si128(_mm_or_si128(within(v, '0', '9'), within(lower, 'a', 'z')),
                                        bytesEqual(v, '_'));
        const unsigned other = ~unsigned(_mm_movemask_epi8(word)) & 0xFFFFu;
        if (other != 0) {
            return i + Size(std::countr_zero(other));
        }
        i += 16;
    }
#endif
    while (i < n && isWord(s[i])) {
        ++i;
    }
    return i;
}

// The stops among the (up to) sixty-four bytes from base, one bit each.
template <typename Set>
std::uint64_t stopMask(std::string_view s, Size base)
{
    const Size n = s.size();
#ifdef VARNHOLD_BUNDLE_SSE2
    if (base + 64 <= n) {
        const auto block = [&s, base](Size k) {
            const Block v = _mm_loadu_si128(reinterpret_cast<const Block*>(s.data() + base + k));
            return std::uint64_t(unsigned(_mm_movemask_epi8(Set::match(v)))) << k;
        };
        return block(0) | block(16) | block(32) | block(48);
    }
#endif
    std::uint64_t mask = 0;
    const Size end = std::min(n, base + 64);
    for (Size k = base; k < end; ++k) {
        if (Set::table[at(s, k)]) {
            mask |= std::uint64_t(1) << (k - base);
        }
    }
    return mask;
}

// The stops of one text in order, found sixty-four bytes at a time: where they
// are dense (a bundle's quotes come every few bytes) the next one is mostly a
// bit of the mask already at hand, with no scan and no branch per byte.
template <typename Set>
class StopCursor {
public:
    // The base starts past the text, so the first question loads a mask.
    explicit StopCursor(std::string_view s) : m_s(s), m_base(s.size()) {}
    // The first stop at or after i; s.size() or more when there is none. A
    // position before the mask at hand wraps around and loads one too.
    Size next(Size i)
    {
        const Size n = m_s.size();
        while (i < n) {
            if (i - m_base >= 64) {
                load(i);
            }
            const std::uint64_t mask = m_mask & (~std::uint64_t(0) << (i - m_base));
            if (mask != 0) {
                return m_base + Size(std::countr_zero(mask));
            }
            i = m_base + 64;
        }
        return i;
    }

private:
    void load(Size base)
    {
        m_base = base;
        m_mask = stopMask<Set>(m_s, base);
    }

    std::string_view m_s;
    Size m_base;
    std::uint64_t m_mask = 0;
};

// Calls handle(i) at every stop i of the text in order, except those before
// the position the previous call returned. The stops come from one mask per
// sixty-four bytes, bit after bit, so finding the next one never waits for
// the handling of the one before.
template <typename MaskAt, typename Handle>
[[gnu::always_inline]] inline void forEachStopOf(std::string_view s, MaskAt&& maskAt, Handle&& handle)
{
    const Size n = s.size();
    Size resume = 0;
    for (Size base = 0; base < n;) {
        for (std::uint64_t mask = maskAt(base); mask != 0; mask &= mask - 1) {
            const Size i = base + Size(std::countr_zero(mask));
            if (i >= resume) {
                resume = handle(i);
            }
        }
        base = std::max(base + 64, resume);
    }
}

// The same with the stops of a set of bytes.
template <typename Set, typename Handle>
[[gnu::always_inline]] inline void forEachStop(std::string_view s, Handle&& handle)
{
    forEachStopOf(s, [s](Size base) { return stopMask<Set>(s, base); }, handle);
}

// Copies the short stretches between a bundle's stops (a few bytes each)
// without a call: two overlapping loads and stores cover any length up to 16.
inline void copy(char* to, const char* from, Size length)
{
    if (length >= 8) {
        if (length > 16) {
#ifdef VARNHOLD_BUNDLE_SSE2
            if (length <= 64) {
                // Up to four overlapping sixteen-byte moves, loads before stores.
                const auto load = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const Block*>(p)); };
                const auto store = [](char* p, Block v) { _mm_storeu_si128(reinterpret_cast<Block*>(p), v); };
                const Size half = length > 32 ? 16 : length - 16;
                const Block a = load(from);
                const Block b = load(from + half);
                const Block c = load(from + length - 16 - half);
                const Block d = load(from + length - 16);
                store(to, a);
                store(to + half, b);
                store(to + length - 16 - half, c);
                store(to + length - 16, d);
                return;
            }
#endif
            std::memcpy(to, from, length);
            return;
        }
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + length - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + length - 8, &tail, 8);
    } else if (length >= 4) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
    } else {
        for (Size k = 0; k < length; ++k) {
            to[k] = from[k];
        }
    }
}

// Where a step writes: half of the repair's one buffer, or a buffer of its
// own once a step has outgrown that half.
struct Region {
    char* begin = nullptr;
    Size capacity = 0;
    Buffer own;
};

// A step's output: written through a pointer into its region, which is
// replaced by a bigger one only when a step lengthens the text past it.
class Out {
public:
    explicit Out(Region& region)
        : m_region(region), m_begin(region.begin), m_p(region.begin), m_end(region.begin + region.capacity)
    {
    }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    void put(const char* data, Size length)
    {
        room(length);
        copy(m_p, data, length);
        m_p += length;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    void put(char c)
    {
        room(1);
        *m_p++ = c;
    }
    // A word between double quotes and a colon after it: a quoted key.
    // The stretch before a key, then the key: one room check for both.
    void putKey(const char* stretch, Size stretchLength, const char* word, Size length, bool sixteenReadable)
    {
        room(stretchLength + std::max<Size>(length, 16) + 3);
        copy(m_p, stretch, stretchLength);
        m_p += stretchLength;
        *m_p = '"';
#ifdef VARNHOLD_BUNDLE_SSE2
        // Keys are a few to a dozen bytes long: one move, with no branch on the length.
        if (length <= 16 && sixteenReadable) {
            _mm_storeu_si128(reinterpret_cast<Block*>(m_p + 1), _mm_loadu_si128(reinterpret_cast<const Block*>(word)));
        } else
#endif
        {
            copy(m_p + 1, word, length);
        }
        m_p[length + 1] = '"';
        m_p[length + 2] = ':';
        m_p += length + 3;
    }
    Size size() const { return Size(m_p - m_begin); }
    std::string_view view() const { return {m_begin, size()}; }
    // A step that changed nothing leaves its input as the text, uncopied.
    void keepInput(std::string_view in) { m_unchanged = in; }
    std::optional<std::string_view> unchanged() const { return m_unchanged; }

private:
    void room(Size length)
    {
        if (Size(m_end - m_p) < length) [[unlikely]] {
            grow(length);
        }
    }
    [[gnu::noinline]] void grow(Size length)
    {
        const Size used = size();
        Buffer bigger(std::max(m_region.capacity * 2, used + length));
        std::memcpy(bigger.begin(), m_begin, used);
        m_region.own = std::move(bigger);
        m_region.begin = m_region.own.begin();
        m_region.capacity = m_region.own.capacity();
        m_begin = m_region.begin;
        m_p = m_begin + used;
        m_end = m_begin + m_region.capacity;
    }

    Region& m_region;
    char* m_begin;
    char* m_p;
    char* m_end;
    std::optional<std::string_view> m_unchanged;
};

// One step's writer: the input stretches between changes are copied whole.
class Step {
public:
    Step(std::string_view in, Out& out) : m_in(in), m_out(out) {}
    void keepUpTo(Size end)
    {
        if (end > m_kept) {
            m_out.put(m_in.data() + m_kept, end - m_kept);
            m_kept = end;
        }
    }
    void replace(Size at, Size length, std::string_view text)
    {
        keepUpTo(at);
        m_out.put(text);
        m_kept = at + length;
    }
    // Writes before the input at `at`, which stays to be copied.
    Out& insertAt(Size at)
    {
        keepUpTo(at);
        return m_out;
    }
    void skipTo(Size end) { m_kept = end; }
    // The input up to `upTo` kept, then the word [begin, end) as a quoted
    // key in place of the input up to the colon after it.
    void quoteKey(Size upTo, Size begin, Size end)
    {
        m_out.putKey(m_in.data() + m_kept, upTo - m_kept, m_in.data() + begin, end - begin,
                     begin + 16 <= m_in.size());
        m_kept = end + 1;
    }
    void finish()
    {
        if (m_kept == 0 && m_out.size() == 0) {
            m_out.keepInput(m_in);
            return;
        }
        keepUpTo(m_in.size());
    }

private:
    std::string_view m_in;
    Out& m_out;
    Size m_kept = 0;
};

// The escaped line breaks and tabs, "/n", "&#x20;" and every asterisk. With
// hexToo, also the stray "\x" escapes of the step after, in the same scan,
// wherever that is sure to give what the step after gives: an escape whose
// four bytes are copied as they are and which is not followed by an
// asterisk. Another one makes the scan give up (false), and the steps run one
// after the other.
template <bool hexToo>
bool cleanEscapesAnd(std::string_view s, Out& out)
{
    using Stops = AnyOf<'*', '\\', '/', '&'>;
    Step step(s, out);
    const Size n = s.size();
    bool sure = true;
    Size replacedTo = 0; // where the last escape written as a break or space ends
    forEachStop<Stops>(s, [&](Size i) -> Size {
        const char c = s[i];
        if (c == '*') {
            step.replace(i, 1, {});
            return i + 1;
        }
        if (c == '\\' && i + 3 < n && s[i + 1] == 'r' && s[i + 2] == '\\' && s[i + 3] == 'n') {
            step.replace(i, 4, "\n");
            replacedTo = i + 4;
            return i + 4;
        }
        if (c == '\\' && i + 1 < n && s[i + 1] == 'n') {
            step.replace(i, 2, "\n");
            replacedTo = i + 2;
            return i + 2;
        }
        if (c == '\\' && i + 1 < n && s[i + 1] == 't') {
            step.replace(i, 2, " ");
            replacedTo = i + 2;
            return i + 2;
        }
        if constexpr (hexToo) {
            if (c == '\\') {
                for (Size k = i + 1; k < std::min(n, i + 4); ++k) {
                    if (Stops::table[at(s, k)]) {
                        sure = false;
                        return n;
                    }
                }
                if (i + 4 < n && s[i + 4] == '*') {
                    sure = false;
                    return n;
                }
                // What stands before the backslash once the asterisks are gone:
                // a break or a space when an escape ends there.
                Size before = i;
                while (before > 0 && s[before - 1] == '*') {
                    --before;
                }
                if (i + 3 < n && s[i + 1] == 'x' && isHex(s[i + 2]) && isHex(s[i + 3])
                    && !(i + 4 < n && isHex(s[i + 4]))
                    && !(before > 0 && before != replacedTo && isWord(s[before - 1]))) {
                    step.replace(i, 4, {});
                    return i + 4;
                }
                return i + 1;
            }
        }
        if (c == '/' && i + 1 < n && s[i + 1] == 'n') {
            step.replace(i, 2, "\n");
            replacedTo = i + 2;
            return i + 2;
        }
        if (c == '&' && s.substr(i, 6) == "&#x20;") {
            step.replace(i, 6, " ");
            replacedTo = i + 6;
            return i + 6;
        }
        return i + 1;
    });
    if (sure) {
        step.finish();
    }
    return sure;
}

void cleanEscapes(std::string_view s, Out& out)
{
    cleanEscapesAnd<false>(s, out);
}

// "\x" escapes of two hex digits that stand alone.
void dropStrayHexEscapes(std::string_view s, Out& out)
{
    Step step(s, out);
    const Size n = s.size();
    forEachStop<AnyOf<'\\'>>(s, [&](Size i) -> Size {
        if (i + 3 < n && s[i + 1] == 'x' && isHex(s[i + 2]) && isHex(s[i + 3]) && !(i + 4 < n && isHex(s[i + 4]))
            && !(i > 0 && isWord(s[i - 1]))) {
            step.replace(i, 4, {});
            return i + 4;
        }
        return i + 1;
    });
    step.finish();
}

std::string_view trimScriptSpace(std::string_view s)
{
    Size begin = 0;
    Size end = s.size();
    for (Size len; begin < end && (len = scriptSpaceAt(s, begin)) > 0;) {
        begin += len;
    }
    for (Size len; end > begin && (len = scriptSpaceBefore(s, end)) > 0;) {
        end -= len;
    }
    return s.substr(begin, end - begin);
}

// The stops of the flags, blanks, breaks and controls step: a tab, a "!", a
// space followed by a blank (a lone space between words is no stop), a
// control character, DEL and the lead bytes of U+0080..U+009F and of the
// separators U+2028 and U+2029.
struct FlagBlankBreakOrControl {
    static constexpr Stops table = [] {
        Stops t{};
        for (int c = 0; c < 0x20; ++c) {
            t[c] = true;
        }
        t[' '] = true;
        t['!'] = true;
        t['\\'] = true;
        t[0x7F] = true;
        t[0xC2] = true;
        t[0xE2] = true;
        return t;
    }();
#ifdef VARNHOLD_BUNDLE_SSE2
    static Block match(Block v)
    {
        const Block control = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xE0))), _mm_setzero_si128());
        // 0xC2 and 0xE2 are the bytes that are 0xC2 without bit 5.
        const Block lead = bytesEqual(_mm_and_si128(v, _mm_set1_epi8(char(0xDF))), 0xC2);
        return _mm_or_si128(_mm_or_si128(_mm_or_si128(control, bytesEqual(v, '!')), bytesEqual(v, '\\')),
                            _mm_or_si128(bytesEqual(v, 0x7F), lead));
    }
#endif
};

// Runs of three or more line feeds as two; "!0" and "!1" as true and false
// and a run of blanks, or a tab, as one space; then line breaks written out
// as paragraph breaks and control characters dropped (the line feed is
// written out, not dropped); then "\x60" as a backquote. One scan does all
// four: the runs of line feeds are runs here too, as nothing else looks into
// them or changes a line feed, and trimming the text's ends before or after
// shortening them gives the same text. The flags' changes are ASCII letters
// and spaces, which the breaks step leaves alone, and the characters it
// changes are ones the flags step copies as they are (a tab never reaches
// it). The backquote is read where the breaks step has dropped what stood
// between its characters, and every backslash it starts from is one of the
// text's own (the written-out breaks end in "n").
void replaceFlagsAndBreaksAndDropControls(std::string_view s, Out& out)
{
    using Stop = FlagBlankBreakOrControl;
    Step step(s, out);
    const Size n = s.size();
    // The first character at or after k that the breaks step keeps.
    const auto kept = [s, n](Size k) {
        while (k < n) {
            const unsigned char c = at(s, k);
            if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
                ++k;
            } else if (c == 0xC2 && k + 1 < n && at(s, k + 1) >= 0x80 && at(s, k + 1) <= 0x9F) {
                k += 2;
            } else {
                break;
            }
        }
        return k;
    };
    const auto stopAt = [s, n](Size k) {
        const unsigned char c = at(s, k);
        return Stop::table[c] && (c != ' ' || (k + 1 < n && (s[k + 1] == ' ' || s[k + 1] == '\t')));
    };
    const auto maskAt = [s, n, &stopAt](Size base) {
        std::uint64_t mask = 0;
#ifdef VARNHOLD_BUNDLE_SSE2
        if (base + 65 <= n) {
            std::uint64_t spaces = 0;
            std::uint64_t blanks = 0;
            for (Size k = 0; k < 64; k += 16) {
                const Block v = _mm_loadu_si128(reinterpret_cast<const Block*>(s.data() + base + k));
                const Block space = bytesEqual(v, ' ');
                mask |= std::uint64_t(unsigned(_mm_movemask_epi8(Stop::match(v)))) << k;
                spaces |= std::uint64_t(unsigned(_mm_movemask_epi8(space))) << k;
                blanks |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(space, bytesEqual(v, '\t'))))) << k;
            }
            // A space is a stop when a blank follows, here or just past the block.
            const std::uint64_t blankAfter = s[base + 64] == ' ' || s[base + 64] == '\t';
            return mask | (spaces & ((blanks >> 1) | (blankAfter << 63)));
        }
#endif
        for (Size k = base; k < std::min(n, base + 64); ++k) {
            if (stopAt(k)) {
                mask |= std::uint64_t(1) << (k - base);
            }
        }
        return mask;
    };
    forEachStopOf(s, maskAt, [&](Size i) -> Size {
        const unsigned char c = at(s, i);
        if (c == ' ' || c == '\t') {
            Size j = i + 1;
            while (j < n && (s[j] == ' ' || s[j] == '\t')) {
                ++j;
            }
            if (j - i > 1 || c == '\t') {
                step.replace(i, j - i, " ");
            }
            return j;
        } else if (c == '\\') {
            const Size x = kept(i + 1);
            const Size six = x < n && s[x] == 'x' ? kept(x + 1) : n;
            const Size zero = six < n && s[six] == '6' ? kept(six + 1) : n;
            if (zero < n && s[zero] == '0') {
                step.replace(i, zero + 1 - i, "`");
                return zero + 1;
            }
            return i + 1;
        } else if (c == '!') {
            if (i + 1 < n && (s[i + 1] == '0' || s[i + 1] == '1')) {
                step.replace(i, 2, s[i + 1] == '0' ? "true" : "false");
                return i + 2;
            }
            return i + 1;
        } else if (c == 0x0A) {
            // A run of three or more is two.
            Size j = i + 1;
            while (j < n && s[j] == '\n') {
                ++j;
            }
            step.replace(i, j - i, j - i == 1 ? "\\n\\n" : "\\n\\n\\n\\n");
            return j;
        } else if (c == 0xE2) {
            if (i + 2 < n && at(s, i + 1) == 0x80 && (at(s, i + 2) == 0xA8 || at(s, i + 2) == 0xA9)) {
                step.replace(i, 3, "\\n\\n");
                return i + 3;
            }
            return i + 1;
        } else if (c == 0xC2) {
            if (i + 1 < n && at(s, i + 1) >= 0x80 && at(s, i + 1) <= 0x9F) {
                step.replace(i, 2, {});
                return i + 2;
            }
            return i + 1;
        } else {
            step.replace(i, 1, {});
            return i + 1;
        }
    });
    step.finish();
}

// The stops inside a text literal.
using TextStops = StopCursor<AnyOf<'\\', '"', 0xE2>>;

// A text literal's content, s[begin, end), as a JSON text: backslashes
// doubled (single-quoted and backquoted texts), bare double quotes escaped,
// curly quotes made plain.
void appendRequoted(Out& out, std::string_view s, Size begin, Size end, TextStops& stops,
                    bool doubleBackslashes)
{
    out.put('"');
    Size kept = begin;
    const auto keepUpTo = [&](Size upTo) {
        out.put(s.data() + kept, upTo - kept);
        kept = upTo;
    };
    const std::string_view content = s.substr(0, end);
    for (Size i = stops.next(begin); i < end; i = stops.next(i + 1)) {
        const char c = s[i];
        if (c == '\\') {
            if (doubleBackslashes) {
                keepUpTo(i);
                out.put('\\'); // the kept one follows with the next stretch
            }
        } else if (c == '"') {
            if (!(i > begin && s[i - 1] == '\\')) {
                keepUpTo(i);
                out.put('\\');
            }
        } else if (const int curly = curlyQuoteAt(content, i); curly != 0) {
            keepUpTo(i);
            out.put(curly == 1 ? '\'' : '"');
            kept = i + 3;
            i += 2;
        }
    }
    keepUpTo(end);
    out.put('"');
}

// Unquoted keys quoted, every text literal as a JSON text, curly single
// quotes outside texts made plain.
void quoteTokens(std::string_view s, Out& out)
{
    TextStops inText(s);
    Step step(s, out);
    const Size n = s.size();
    forEachStop<AnyOf<'{', ',', '`', '\'', '"', 0xE2>>(s, [&](Size i) -> Size {
        const char c = s[i];
        if (c == '{' || c == ',') {
            // An unquoted key: `([{,])\s*(\w+):`
            Size j = i + 1;
            // Mostly the key follows at once.
            if (j < n && !isWord(s[j])) {
                for (Size len; j < n && (len = scriptSpaceAt(s, j)) > 0;) {
                    j += len;
                }
            }
            const Size k = wordEnd(s, j);
            if (k > j && k < n && s[k] == ':') {
                step.quoteKey(i + 1, j, k); // without the blanks before the key
                return k + 1;
            }
        } else if (c == '`' || c == '\'') {
            const Size close = findByte(s, i + 1, c);
            if (close < n) {
                appendRequoted(step.insertAt(i), s, i + 1, close, inText, true);
                step.skipTo(close + 1);
                return close + 1;
            }
        } else if (c == '"') {
            // `"((?:[^"\\]|\\.)*)"`: "." stops at line terminators.
            Size j = i + 1;
            bool closed = false;
            bool curly = false;
            while (true) {
                j = inText.next(j);
                if (j >= n) {
                    break;
                }
                if (s[j] == '"') {
                    closed = true;
                    break;
                }
                if (s[j] != '\\') {
                    curly = true;
                    ++j;
                    continue;
                }
                if (j + 1 >= n || isLineTerminatorAt(s, j + 1)) {
                    break;
                }
                // The escaped character may be a multi-byte one: step over it whole.
                j += 1;
                curly = curly || at(s, j) == 0xE2;
                do {
                    ++j;
                } while (j < n && (at(s, j) & 0xC0) == 0x80);
            }
            if (closed) {
                // Inside a double-quoted text every double quote follows a
                // backslash: only curly quotes change.
                if (curly) {
                    appendRequoted(step.insertAt(i), s, i + 1, j, inText, false);
                    step.skipTo(j + 1);
                }
                return j + 1;
            }
        } else if (curlyQuoteAt(s, i) == 1) {
            step.replace(i, 3, "'");
            return i + 3;
        }
        // A curly double quote outside any text is left as it is: no replacement
        // could make the surrounding text valid.
        return i + 1;
    });
    step.finish();
}

constexpr Stops kClosesText = stopsAt(':', ',', '}', ']');
constexpr Stops kOpensText = stopsAt(':', ',', '{', '[');

// A backslash that starts no JSON escape is escaped itself, then double
// quotes inside a text, judged by what stands around them, are escaped. One
// scan does both: the quote step takes every backslash with the character
// after it, which is the escape the backslash step judged (a stray one,
// doubled, is followed by a character that is neither a quote nor a
// backslash), and the blanks and the character a quote is judged by are the
// same before and after the doubling.
void escapeBackslashesAndInnerQuotes(std::string_view s, Out& out)
{
    Step step(s, out);
    const char* const d = s.data();
    const Size n = s.size();
    bool inText = false;
    Size resume = 0;
    // The loop of forEachStop written out: the state stays in registers.
    for (Size base = 0; base < n;) {
        for (std::uint64_t mask = stopMask<AnyOf<'\\', '"'>>(s, base); mask != 0; mask &= mask - 1) {
            const Size i = base + Size(std::countr_zero(mask));
            if (i < resume) {
                continue;
            }
            if (d[i] == '\\') {
                bool escape = false;
                if (i + 1 < n) {
                    const char e = d[i + 1];
                    escape = e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r'
                             || e == 't'
                             || (e == 'u' && i + 5 < n && isHex(d[i + 2]) && isHex(d[i + 3]) && isHex(d[i + 4])
                                 && isHex(d[i + 5]));
                }
                if (escape) {
                    resume = i + 2; // the escaped character is copied as it is
                } else {
                    step.insertAt(i).put('\\');
                    resume = i + 1;
                }
                continue;
            }
            resume = i + 1;
            if (!inText) {
                // A quote opens a text after a separator.
                Size before = i;
                while (before > 0 && (d[before - 1] == ' ' || d[before - 1] == '\t')) {
                    --before;
                }
                inText = before > 0 && kOpensText[static_cast<unsigned char>(d[before - 1])];
                continue;
            }
            // A text closing right before a ":" or "," that a quote follows at
            // once: that quote opens the next text, and neither changes.
            if (i + 2 < n && (d[i + 1] == ':' || d[i + 1] == ',') && d[i + 2] == '"') {
                resume = i + 3;
                continue;
            }
            // Inside a text a quote closes it before a separator, else it is
            // escaped.
            Size after = i + 1;
            while (after < n && (d[after] == ' ' || d[after] == '\t')) {
                ++after;
            }
            inText = !(after < n && kClosesText[static_cast<unsigned char>(d[after])]);
            if (inText) {
                step.insertAt(i).put('\\');
            }
        }
        base = std::max(base + 64, resume);
    }
    step.finish();
}

// The byte length of the UTF-8 character starting at i, 0 when it is malformed,
// or n - i when the text ends inside a well begun character.
Size utf8CharacterAt(std::string_view s, Size i)
{
    const Size n = s.size();
    const unsigned char c = at(s, i);
    Size length = 0;
    unsigned char low = 0x80; // the second byte's bounds rule out overlong forms,
    unsigned char high = 0xBF; // surrogates and code points past U+10FFFF
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > n) {
        for (Size j = i + 1; j < n; ++j) {
            if ((at(s, j) & 0xC0) != 0x80) {
                return 0;
            }
        }
        return n - i;
    }
    if (at(s, i + 1) < low || at(s, i + 1) > high) {
        return 0;
    }
    for (Size j = i + 2; j < i + length; ++j) {
        if ((at(s, j) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

} // namespace

bool isStrictUtf8(std::string_view text)
{
    const Size n = text.size();
    Size i = 0;
    while (i < n) {
        // Runs of ASCII sixty-four, then eight bytes at a time.
#ifdef VARNHOLD_BUNDLE_SSE2
        while (i + 64 <= n) {
            const auto load = [&](Size k) {
                return _mm_loadu_si128(reinterpret_cast<const Block*>(text.data() + i + k));
            };
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(load(0), load(16)), _mm_or_si128(load(32), load(48))))
                != 0) {
                break;
            }
            i += 64;
        }
#endif
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ull) {
                break;
            }
            i += 8;
        }
        while (i < n && at(text, i) < 0x80) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        const Size length = utf8CharacterAt(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::optional<VersionMarker> findDataVersion(std::string_view text, bool quotedKey)
{
    const std::string_view key = quotedKey ? std::string_view("\"data_version\":") : std::string_view("data_version:");
    for (Size from = 0;;) {
        const Size found = text.find(key, from);
        if (found == std::string_view::npos) {
            return std::nullopt;
        }
        Size i = found + key.size();
        for (Size len; i < text.size() && (len = scriptSpaceAt(text, i)) > 0;) {
            i += len;
        }
        const Size digitsStart = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        if (i > digitsStart) {
            return VersionMarker{found, i, text.substr(digitsStart, i - digitsStart)};
        }
        from = found + 1;
    }
}

std::string_view cutObject(std::string_view text)
{
    // Sixty-four bytes at a time: the braces' counts tell whether the depth
    // can reach nought within the block; only then are they walked one by one.
    const Size n = text.size();
    Size depth = 1;
    for (Size base = 1; base < n; base += 64) {
        std::uint64_t open = 0;
        std::uint64_t close = 0;
#ifdef VARNHOLD_BUNDLE_SSE2
        if (base + 64 <= n) {
            for (Size k = 0; k < 64; k += 16) {
                const Block v = _mm_loadu_si128(reinterpret_cast<const Block*>(text.data() + base + k));
                open |= std::uint64_t(unsigned(_mm_movemask_epi8(bytesEqual(v, '{')))) << k;
                close |= std::uint64_t(unsigned(_mm_movemask_epi8(bytesEqual(v, '}')))) << k;
            }
        } else
#endif
        {
            for (Size k = base; k < std::min(n, base + 64); ++k) {
                open |= text[k] == '{' ? std::uint64_t(1) << (k - base) : 0;
                close |= text[k] == '}' ? std::uint64_t(1) << (k - base) : 0;
            }
        }
        const Size closes = Size(std::popcount(close));
        if (closes < depth) {
            // The depth stays above nought all through the block.
            depth = depth + Size(std::popcount(open)) - closes;
            continue;
        }
        for (std::uint64_t braces = open | close; braces != 0; braces &= braces - 1) {
            const Size i = base + Size(std::countr_zero(braces));
            if (text[i] == '{') {
                ++depth;
            } else if (--depth == 0) {
                return text.substr(0, i + 1);
            }
        }
    }
    return text.substr(0, 1);
}

Buffer repair(std::string_view cut)
{
    // Breaks written out and requoted texts make the text longer by a little.
    // The steps take turns between the two halves of one buffer: one
    // allocation, which the allocator keeps for the next repair more readily
    // than two. A step that changes nothing writes nothing, and the next one
    // writes to the half its input is not in.
    const Size room = cut.size() + cut.size() / 8 + 64;
    Buffer whole(2 * room);
    Region halves[2] = {{whole.begin(), room, {}}, {whole.begin() + room, room, {}}};
    int written = -1; // the half holding the text, none while it is the cut
    std::string_view text = cut;
    const auto settle = [&](const Out& out, int to) {
        if (const auto unchanged = out.unchanged()) {
            text = *unchanged;
        } else {
            text = out.view();
            written = to;
        }
    };
    const auto run = [&](auto stepFunction, std::string_view in) {
        const int to = written == 0 ? 1 : 0;
        Out out(halves[to]);
        stepFunction(in, out);
        settle(out, to);
    };
    {
        Out out(halves[0]);
        if (cleanEscapesAnd<true>(text, out)) {
            settle(out, 0);
        } else {
            run(cleanEscapes, text);
            run(dropStrayHexEscapes, text);
        }
    }
    run(replaceFlagsAndBreaksAndDropControls, trimScriptSpace(text));
    run(quoteTokens, text);
    run(escapeBackslashesAndInnerQuotes, text);
    if (written < 0) {
        // Nothing changed: the text is the cut's, copied into the buffer.
        if (!text.empty()) {
            std::memcpy(whole.begin(), text.data(), text.size());
        }
        whole.setText(whole.begin(), text.size());
        return whole;
    }
    Region& last = halves[written];
    Buffer result = last.begin == last.own.begin() ? std::move(last.own) : std::move(whole);
    result.setText(text.data(), text.size());
    return result;
}

} // namespace varnhold::rules::bytes
