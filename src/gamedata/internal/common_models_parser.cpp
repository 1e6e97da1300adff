#include "gamedata/internal/common_models_parser.h"

#include "gamedata/catalogue_parser.h"
#include "gamedata/internal/xml_reading.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnhold {

namespace xml {

namespace {

// Whether the UTF-8 bytes spell the same text as the UTF-16 string.
bool sameText(const char* s, size_t n, const QString& value)
{
    const char16_t* u = reinterpret_cast<const char16_t*>(value.constData());
    const size_t units = size_t(value.size());
    if (units == n) {
        // As many units as bytes: equal only if every byte is ASCII and matches.
        for (size_t i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(s[i]) != u[i] || static_cast<unsigned char>(s[i]) >= 0x80) {
                return false;
            }
        }
        return true;
    }
    if (units > n) {
        return false; // UTF-8 never takes fewer bytes than UTF-16 takes units
    }
    return QtPrivate::equalStrings(QStringView(value), QUtf8StringView(s, qsizetype(n)));
}

uint64_t load8(const char* s)
{
    uint64_t v;
    std::memcpy(&v, s, 8);
    return v;
}

uint64_t load4(const char* s)
{
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

// Up to 32 bytes spelled as four words that, with the length, tell the bytes
// apart exactly: no byte beyond the text is read, and words that overlap
// repeat bytes rather than leave any out. Past 32 bytes only the ends are
// held, and equal keys still need a comparison of the whole text.
struct Key {
    static constexpr size_t kExactBytes = 32;
    uint64_t words[4] = {};

    Key() = default;
    // n is at least 1.
    Key(const char* s, size_t n)
    {
        if (n >= 8) {
            words[0] = load8(s);
            words[1] = load8(s + n - 8);
            if (n > 16) {
                words[2] = load8(s + 8);
                words[3] = load8(s + n - 16);
            }
        } else if (n >= 4) {
            words[0] = load4(s) | (load4(s + n - 4) << 32);
        } else {
            const auto* u = reinterpret_cast<const unsigned char*>(s);
            words[0] = uint64_t(u[0]) | (uint64_t(u[n / 2]) << 8) | (uint64_t(u[n - 1]) << 16);
        }
    }

    bool operator==(const Key& other) const
    {
        return ((words[0] ^ other.words[0]) | (words[1] ^ other.words[1]) | (words[2] ^ other.words[2])
                | (words[3] ^ other.words[3]))
               == 0;
    }

    uint32_t hash(size_t n) const
    {
        uint64_t h = (words[0] ^ (words[1] * 0x9E3779B97F4A7C15ull) ^ words[2] ^ n) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        h *= 0x94D049BB133111EBull;
        h ^= h >> 29;
        return uint32_t(h);
    }
};

// One cache line: the shared string and its text's key. Empty texts never
// reach the table, so a length of 0 marks a free slot. The stock is the part of
// the string's count that no copy holds yet (see InternTable).
struct alignas(64) Slot {
    QString value;
    uint32_t length = 0;
    uint32_t stock = 0;
    Key key;
};
static_assert(sizeof(Slot) == 64);

// The thread's open table, as the hit path sees it; no slots outside an InternScope.
struct View {
    Slot* table = nullptr;
    size_t mask = 0;
};
thread_local View t_view;

// A copy of the slot's string, paid for from its stock, which is not empty.
QString takeFromStock(Slot& slot)
{
    --slot.stock;
    QStringPrivate& shared = slot.value.data_ptr();
    return QString(QStringPrivate(shared.d_ptr(), shared.data(), shared.size));
}

// The table's slots, zeroed. Freeing them runs no destructor, so that the free
// does not walk every slot: the table lets go of every slot it filled first.
class SlotArray {
public:
    explicit SlotArray(size_t count) : m_data(std::allocator<Slot>().allocate(count)), m_size(count)
    {
        std::uninitialized_value_construct_n(m_data, count);
    }
    ~SlotArray() { std::allocator<Slot>().deallocate(m_data, m_size); }
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;
    void swap(SlotArray& other)
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
    }
    Slot* data() { return m_data; }
    size_t size() const { return m_size; }
    Slot& operator[](size_t i) { return m_data[i]; }

private:
    Slot* m_data;
    size_t m_size;
};

// Whether the n bytes are all ASCII.
bool isAscii(const char* s, size_t n)
{
    if (n < 8) {
        unsigned char any = 0;
        for (size_t i = 0; i < n; ++i) {
            any |= static_cast<unsigned char>(s[i]);
        }
        return any < 0x80;
    }
    uint64_t high = load8(s + n - 8);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        high |= load8(s + i);
    }
    return (high & 0x8080808080808080ull) == 0;
}

// The n ASCII bytes as n UTF-16 units.
void widen(char16_t* to, const char* s, size_t n)
{
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) {
            to[i] = static_cast<unsigned char>(s[i]);
        }
        return;
    }
    // Eight bytes to eight units at a time; the last eight may overlap the ones before.
    const auto eight = [&](size_t at) {
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
        for (size_t k = 0; k < 8; ++k) {
            to[at + k] = static_cast<unsigned char>(s[at + k]);
        }
#endif
    };
    for (size_t i = 0; i + 8 <= n; i += 8) {
        eight(i);
    }
    eight(n - 8);
}

// The texts of one read, held in a few large blocks instead of one allocation
// each: a text is a string whose characters lie inside its block, each ended
// by a null as every string's are, and which holds a count on the block as a
// copy would. The block lives until the last of its texts is dropped. As for
// the shared texts (see InternTable), the counts come from a stock given up
// front and taken back when the read ends.
class TextBlocks {
public:
    // Texts longer than this get a string of their own.
    static constexpr size_t kLongest = 512;

    ~TextBlocks() { release(); }

    // A first block sized for the document: its texts are never longer than its bytes.
    void start(size_t documentBytes)
    {
        m_nextChars = documentBytes == 0 ? kFirstChars
                                         : std::clamp<size_t>(documentBytes, kSmallestChars, kLargestChars);
    }

    // An ASCII text of n bytes, 0 < n <= kLongest.
    QString take(const char* s, size_t n)
    {
        if (n + 1 > m_left) {
            renew(n + 1);
        }
        char16_t* to = m_free;
        widen(to, s, n);
        to[n] = 0;
        m_free += n + 1;
        m_left -= n + 1;
        QArrayData* d = m_block.data_ptr().d_ptr();
        if (m_stock == 0) [[unlikely]] {
            d->ref_.fetchAndAddRelaxed(int(kStock));
            m_stock = kStock;
        }
        --m_stock;
        return QString(QStringPrivate(static_cast<QTypedArrayData<char16_t>*>(d), to, qsizetype(n)));
    }

    // Gives back what is left of the stock and lets go of the block; its texts
    // have not left this thread, so plain arithmetic does.
    void release()
    {
        if (QArrayData* d = m_block.data_ptr().d_ptr()) {
            d->ref_.storeRelaxed(d->ref_.loadRelaxed() - int(m_stock));
        }
        m_stock = 0;
        m_block = QString();
        m_free = nullptr;
        m_left = 0;
    }

private:
    static constexpr uint32_t kStock = 1u << 16;
    static constexpr size_t kFirstChars = 2048;
    static constexpr size_t kSmallestChars = 256;
    static constexpr size_t kLargestChars = 16384;

    void renew(size_t atLeast)
    {
        release();
        const size_t chars = std::max(m_nextChars, atLeast);
        m_nextChars = std::min(m_nextChars * 2, kLargestChars);
        m_block = QString(qsizetype(chars), Qt::Uninitialized);
        QArrayData* d = m_block.data_ptr().d_ptr();
        // Only this thread knows the block yet.
        d->ref_.storeRelaxed(d->ref_.loadRelaxed() + int(kStock));
        m_stock = kStock;
        m_free = m_block.data_ptr().data();
        m_left = chars;
    }

    QString m_block;
    char16_t* m_free = nullptr;
    size_t m_left = 0;
    uint32_t m_stock = 0;
    size_t m_nextChars = kFirstChars;
};

// An open-addressing table of the texts read so far. A slot fills one cache
// line: the shared string and the text's key, so that a hit on a text of up to
// 32 bytes reads nothing but its slot.
//
// Handing out a copy of a shared string would add to its atomic count, once per
// attribute read. Instead each string is given a stock of counts up front, which
// the copies handed out draw on; what is left of the stock is taken back when
// the table is cleared. Until then the count stays above the number of live copies,
// so a copy dropped during the read never frees the string under the others.
class InternTable {
public:
    explicit InternTable(size_t slotCount) : m_slots(slotCount) {}
    // Frees the slots without walking them all: only those filled are let go,
    // in the order filled, the next ones fetched ahead.
    ~InternTable()
    {
        const size_t count = m_used.size();
        for (size_t k = 0; k < count; ++k) {
            if (k + 8 < count) {
                __builtin_prefetch(&m_slots[m_used[k + 8]]);
            }
            letGo(m_slots[m_used[k]]);
        }
    }
    InternTable(const InternTable&) = delete;
    InternTable& operator=(const InternTable&) = delete;

    // The slots a document of this many bytes starts with. A slot per 128 bytes
    // covers a roster's texts; catalogues repeat far more (about one distinct
    // text per kilobyte), so the default is a cap: a table larger than its texts
    // only spreads them over more cache lines.
    static size_t slotsFor(size_t documentBytes)
    {
        if (documentBytes == 0) {
            return kDefaultSlots;
        }
        size_t size = kMinimumSlots;
        while (size < kDefaultSlots && size * 128 < documentBytes) {
            size *= 2;
        }
        return size;
    }
    size_t slotCount() const { return m_slots.size(); }
    // Shows the slots to the hit path of this thread.
    void publish() { t_view = View{m_slots.data(), m_slots.size() - 1}; }
    size_t bytes() const { return m_slots.size() * sizeof(Slot); }

    // Empties the table, giving back what is left of each string's stock.
    void clear()
    {
        for (const uint32_t i : m_used) {
            letGo(m_slots[i]);
        }
        m_used.clear();
        m_blocks.release();
    }

    TextBlocks& blocks() { return m_blocks; }

    QString find(const char* s, size_t n)
    {
        const Key key(s, n);
        const size_t mask = m_slots.size() - 1;
        size_t i = key.hash(n) & mask;
        for (;;) {
            Slot& slot = m_slots[i];
            if (slot.length == 0) {
                return insert(s, n, key, i);
            }
            if (slot.length == n && slot.key == key && (n <= Key::kExactBytes || sameText(s, n, slot.value))) {
                return handOut(slot);
            }
            i = (i + 1) & mask;
        }
    }

    // Where the hit path stopped: the text's own slot with an empty stock, or
    // the free slot its probe ended on.
    QString at(const char* s, size_t n, size_t i)
    {
        Slot& slot = m_slots[i];
        if (slot.length != 0) {
            return handOut(slot);
        }
        return insert(s, n, Key(s, n), i);
    }

private:
    // Gives back what is left of the slot's stock, and the slot's own count, and
    // leaves the slot free. The strings have not left this thread yet, so plain
    // arithmetic does: the count less the stock is the copies, the slot's own
    // included. The slot lets go of its own without a second write, unless it
    // holds the last one, which its destructor then frees.
    static void letGo(Slot& slot)
    {
        auto& shared = slot.value.data_ptr();
        if (shared.d) {
            const int holders = shared.d->ref_.loadRelaxed() - int(slot.stock);
            if (holders > 1) {
                shared.d->ref_.storeRelaxed(holders - 1);
                shared.d = nullptr;
                shared.ptr = nullptr;
                shared.size = 0;
            } else {
                shared.d->ref_.storeRelaxed(holders);
            }
        }
        slot = Slot();
    }

    // Fills the free slot i, the end of the text's probe, with a new string.
    QString insert(const char* s, size_t n, const Key& key, size_t i)
    {
        if ((m_used.size() + 1) * 2 > m_slots.size()) {
            grow();
            const size_t mask = m_slots.size() - 1;
            i = key.hash(n) & mask;
            while (m_slots[i].length != 0) {
                i = (i + 1) & mask;
            }
        }
        // Noted first: should the string fail to allocate, the slot is still empty.
        m_used.push_back(uint32_t(i));
        Slot& slot = m_slots[i];
        slot.value = ownString(s, n);
        slot.length = uint32_t(n);
        slot.key = key;
        if (auto* d = slot.value.data_ptr().d_ptr()) {
            // Only this thread knows the string yet.
            d->ref_.storeRelaxed(d->ref_.loadRelaxed() + int(kStock));
            slot.stock = kStock;
        }
        return handOut(slot);
    }

    static constexpr uint32_t kStock = 1u << 16;
    static constexpr size_t kDefaultSlots = 8192;
    static constexpr size_t kMinimumSlots = 256;

    static QString handOut(Slot& slot)
    {
        QStringPrivate& shared = slot.value.data_ptr();
        auto* d = shared.d_ptr();
        if (!d) {
            return slot.value;
        }
        if (slot.stock == 0) [[unlikely]] {
            d->ref_.fetchAndAddRelaxed(int(kStock));
            slot.stock = kStock;
        }
        return takeFromStock(slot);
    }

    void grow()
    {
        SlotArray old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (uint32_t& used : m_used) {
            Slot& slot = old[used];
            size_t i = slot.key.hash(slot.length) & mask;
            while (m_slots[i].length != 0) {
                i = (i + 1) & mask;
            }
            m_slots[i] = std::move(slot);
            used = uint32_t(i);
        }
        publish();
    }

    SlotArray m_slots;
    std::vector<uint32_t> m_used; // the filled slots, in the order filled
    TextBlocks m_blocks;
};

thread_local InternTable* t_intern = nullptr;
thread_local int t_internDepth = 0;
// A roster-sized table kept for the thread's next read, which then neither
// allocates nor clears a fresh one. Larger tables are freed: their documents
// take far longer to read than the table to build.
thread_local std::unique_ptr<InternTable> t_spare;
constexpr size_t kSpareBytes = 64 * 1024;

// Texts longer than this are rarely repeated; they are not worth a lookup.
constexpr size_t kInternLimit = 48;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

InternScope::InternScope(size_t documentBytes)
{
    if (t_internDepth++ == 0) {
        const size_t slotCount = InternTable::slotsFor(documentBytes);
        // A spare at least as large serves: one that grew during its last read
        // would otherwise be dropped, and each small read pay for zeroing a new
        // table and for growing it again.
        if (t_spare && t_spare->slotCount() >= slotCount) {
            t_intern = t_spare.release();
        } else {
            t_intern = new InternTable(slotCount);
        }
        t_intern->blocks().start(documentBytes);
        t_intern->publish();
    }
}

InternScope::~InternScope()
{
    if (--t_internDepth == 0) {
        t_view = View();
        std::unique_ptr<InternTable> table(std::exchange(t_intern, nullptr));
        if (table->bytes() <= kSpareBytes) {
            table->clear();
            t_spare = std::move(table);
        }
    }
}

namespace {

// Everything the hit path leaves: misses, long texts, refills, no table.
[[gnu::noinline]] QString lookUp(const char* s, size_t length)
{
    if (length == 0) {
        return QString();
    }
    if (t_intern && length <= kInternLimit) {
        return t_intern->find(s, length);
    }
    return ownString(s, length);
}

// A miss or an empty stock on the hit path, at the slot where its probe stopped.
[[gnu::noinline]] QString lookUpAt(const char* s, size_t length, size_t slot)
{
    return t_intern->at(s, length, slot);
}

} // namespace

// The hit path alone, so that it saves no registers for the rest of the table.
QString string(const char* s, size_t n)
{
    const View view = t_view;
    if (view.table && n - 1 < Key::kExactBytes) {
        const Key key(s, n);
        for (size_t i = key.hash(n) & view.mask;; i = (i + 1) & view.mask) {
            Slot& slot = view.table[i];
            if (slot.length == n && slot.key == key) {
                if (slot.stock == 0) {
                    return lookUpAt(s, n, i);
                }
                return takeFromStock(slot);
            }
            if (slot.length == 0) {
                return lookUpAt(s, n, i);
            }
        }
    }
    return lookUp(s, n);
}

QString ownString(const char* s, size_t n)
{
    if (n == 0) {
        return QString();
    }
    if (!isAscii(s, n)) {
        return QString::fromUtf8(s, qsizetype(n));
    }
    if (t_intern && n <= TextBlocks::kLongest) {
        return t_intern->blocks().take(s, n);
    }
    QString out(qsizetype(n), Qt::Uninitialized);
    widen(out.data_ptr().data(), s, n);
    return out;
}

QString text(const pugi::xml_node& element, const char* attribute)
{
    const char* v = element.attribute(attribute).value();
    return string(v, std::strlen(v));
}

std::optional<QString> optionalText(const pugi::xml_node& element, const char* attribute)
{
    const pugi::xml_attribute a = element.attribute(attribute);
    if (!a) {
        return std::nullopt;
    }
    const char* v = a.value();
    return string(v, std::strlen(v));
}

bool flag(const pugi::xml_node& element, const char* attribute)
{
    return std::strcmp(element.attribute(attribute).value(), "true") == 0;
}

std::optional<qint64> parseInteger(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    // Accumulate as a negative number so that the smallest 64-bit value fits.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        if (value < (kMin + digit) / base) {
            return std::nullopt;
        }
        value = value * base - digit;
    }
    if (!negative) {
        if (value == kMin) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

qint64 integer(const pugi::xml_node& element, const char* attribute)
{
    const pugi::xml_attribute a = element.attribute(attribute);
    if (!a) {
        return 0;
    }
    return parseInteger(a.value()).value_or(0);
}

namespace {

// Walked without recursion: text may nest elements to any depth.
void appendText(const pugi::xml_node& root, QByteArray& out)
{
    pugi::xml_node node = root.first_child();
    while (node && node != root) {
        const auto type = node.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            out.append(node.value());
        } else if (type == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != root && !node.next_sibling()) {
            node = node.parent();
        }
        if (node != root) {
            node = node.next_sibling();
        }
    }
}

} // namespace

namespace {
thread_local LeanReading* t_lean = nullptr;
} // namespace

LeanReading::LeanReading(QByteArrayView source) : m_outer(t_lean), m_source(source) { t_lean = this; }
LeanReading::~LeanReading() { t_lean = m_outer; }

void noteMixedText()
{
    if (t_lean) {
        t_lean->m_textMayDiffer = true;
    }
}

static int nestingDepth(const pugi::xml_node& root, int limit);

namespace {

bool startsWith(QByteArrayView source, qsizetype at, std::string_view prefix)
{
    return source.size() - at >= qsizetype(prefix.size())
        && std::memcmp(source.data() + at, prefix.data(), prefix.size()) == 0;
}

// Where the element starting at `start` ends (just past its end tag) in a
// well-formed document; -1 when the source does not read so.
qsizetype elementEnd(QByteArrayView source, qsizetype start)
{
    const char* p = source.data();
    const qsizetype n = source.size();
    int depth = 0;
    qsizetype i = start;
    while (i < n) {
        if (p[i] != '<') {
            ++i;
            continue;
        }
        const auto skipTo = [&](std::string_view close, qsizetype from) {
            const qsizetype at = source.indexOf(QByteArrayView(close.data(), qsizetype(close.size())), from);
            return at < 0 ? n + 1 : at + qsizetype(close.size());
        };
        if (startsWith(source, i, "<!--")) {
            i = skipTo("-->", i + 4);
            continue;
        }
        if (startsWith(source, i, "<![CDATA[")) {
            i = skipTo("]]>", i + 9);
            continue;
        }
        if (startsWith(source, i, "<?")) {
            i = skipTo("?>", i + 2);
            continue;
        }
        if (startsWith(source, i, "<!")) {
            return -1;
        }
        const bool closing = i + 1 < n && p[i + 1] == '/';
        qsizetype j = i + 1;
        char quote = 0;
        for (; j < n; ++j) {
            const char c = p[j];
            if (quote) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (j >= n) {
            return -1;
        }
        if (closing) {
            --depth;
        } else if (p[j - 1] != '/') {
            ++depth;
        }
        i = j + 1;
        if (depth <= 0) {
            return i;
        }
    }
    return -1;
}

// The element's text as the full parse reads it: its own source, start tag to
// end tag, parsed alone with every text node kept. Nothing when the element
// cannot be found in the source.
std::optional<QString> fullTextContent(const pugi::xml_node& element, QByteArrayView source)
{
    const ptrdiff_t at = element.offset_debug();
    const char* name = element.name();
    const size_t nameLength = std::strlen(name);
    if (at < 1 || at >= source.size() || source[at - 1] != '<'
        || !startsWith(source, qsizetype(at), std::string_view(name, nameLength))) {
        return std::nullopt;
    }
    // Text nested past the limit is left to the full parse, which refuses it.
    int depth = 0;
    for (pugi::xml_node up = element.parent(); up && up.type() != pugi::node_document; up = up.parent()) {
        ++depth;
    }
    if (depth + nestingDepth(element, kMaxNestingDepth) > kMaxNestingDepth) {
        return std::nullopt;
    }
    const qsizetype start = qsizetype(at) - 1;
    const qsizetype end = elementEnd(source, start);
    if (end < 0) {
        return std::nullopt;
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(source.data() + start, size_t(end - start), kParseOptions, pugi::encoding_utf8)) {
        return std::nullopt;
    }
    QByteArray bytes;
    appendText(doc.document_element(), bytes);
    return QString::fromUtf8(bytes);
}

} // namespace

QString textContent(const pugi::xml_node& element)
{
    const pugi::xml_node first = element.first_child();
    if (!first) {
        return QString();
    }
    // The common case: one text node and nothing else. Character data alone is
    // not: the lean parse drops the white space around it.
    if (!first.next_sibling() && first.type() == pugi::node_pcdata) {
        const char* v = first.value();
        return string(v, std::strlen(v));
    }
    if (t_lean && !t_lean->m_source.isEmpty()) {
        if (std::optional<QString> full = fullTextContent(element, t_lean->m_source)) {
            return *std::move(full);
        }
    }
    noteMixedText();
    QByteArray bytes;
    appendText(element, bytes);
    return QString::fromUtf8(bytes);
}

static QString tooDeepMessage()
{
    return QStringLiteral("XML nested too deeply: more than %1 levels").arg(kMaxNestingDepth);
}

// The deepest element nesting below `root`, counted without recursion and given up
// as soon as it passes `limit`.
static int nestingDepth(const pugi::xml_node& root, int limit)
{
    int depth = 0;
    int deepest = 0;
    pugi::xml_node node = root.first_child();
    while (node && node != root) {
        if (node.first_child()) {
            node = node.first_child();
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) {
                return deepest;
            }
            continue;
        }
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node != root) {
            node = node.next_sibling();
        }
    }
    return deepest;
}

namespace {
thread_local quint64 t_documentsParsed = 0;
thread_local ParseLog* t_parseLog = nullptr;
} // namespace

quint64 documentsParsed()
{
    return t_documentsParsed;
}

ParseLog::ParseLog() : m_outer(t_parseLog) { t_parseLog = this; }
ParseLog::~ParseLog() { t_parseLog = m_outer; }

void noteDocumentParse(QByteArrayView text)
{
    ++t_documentsParsed;
    if (t_parseLog) {
        t_parseLog->m_heads.append(text.first(std::min<qsizetype>(text.size(), 1024)).toByteArray());
    }
}

pugi::xml_parse_result loadPlain(pugi::xml_document& doc, QByteArrayView bytes)
{
    noteDocumentParse(bytes);
    return doc.load_buffer(bytes.data(), size_t(bytes.size()));
}

bool loadLean(pugi::xml_document& doc, QByteArrayView utf8, Nesting nesting)
{
    noteDocumentParse(utf8);
    return doc.load_buffer(utf8.data(), size_t(utf8.size()), kLeanParseOptions, pugi::encoding_utf8)
        && (nesting == Nesting::GuardedByReaders || nestingDepth(doc, kMaxNestingDepth) <= kMaxNestingDepth);
}

thread_local int NestingGuard::t_depth = 0;

void NestingGuard::throwTooDeep()
{
    throw XmlError(tooDeepMessage());
}

pugi::xml_document loadDocument(QByteArrayView utf8)
{
    noteDocumentParse(utf8);
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(utf8.data(), size_t(utf8.size()), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        throw XmlError(QStringLiteral("%1 at offset %2")
                           .arg(QString::fromUtf8(result.description()))
                           .arg(result.offset));
    }
    // The readers walk the tree recursively; refuse what no real file nests to.
    if (nestingDepth(doc, kMaxNestingDepth) > kMaxNestingDepth) {
        throw XmlError(tooDeepMessage());
    }
    return doc;
}

} // namespace xml

using namespace xml;

// ---- element readers ----

Condition Condition::fromXml(const pugi::xml_node& e)
{
    Condition c;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "field")) c.field = str(v);
        else if (is(n, "scope")) c.scope = str(v);
        else if (is(n, "value")) c.value = toInteger(v);
        else if (is(n, "includeChildSelections")) c.includeChildSelections = isTrue(v);
        else if (is(n, "childId")) c.childId = str(v);
        else if (is(n, "type")) c.type = str(v);
    });
    return c;
}

ConditionGroup ConditionGroup::fromXml(const pugi::xml_node& e)
{
    const NestingGuard nesting;
    ConditionGroup g;
    g.type = str(e.attribute("type").value());
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (is(n, "conditions")) {
            appendWrapped(g.conditions, c, "condition", &Condition::fromXml);
        } else if (is(n, "conditionGroups")) {
            appendWrapped(g.conditionGroups, c, "conditionGroup", &ConditionGroup::fromXml);
        }
    }
    return g;
}

Repeat Repeat::fromXml(const pugi::xml_node& e)
{
    Repeat r;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "value")) r.value = toInteger(v);
        else if (is(n, "field")) r.field = str(v);
        else if (is(n, "scope")) r.scope = str(v);
        else if (is(n, "childId")) r.childId = str(v);
        else if (is(n, "roundUp")) r.roundUp = isTrue(v);
        else if (is(n, "includeChildSelections")) r.includeChildSelections = isTrue(v);
    });
    return r;
}

Modifier Modifier::fromXml(const pugi::xml_node& e)
{
    Modifier m;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "type")) m.type = str(v);
        else if (is(n, "value")) m.value = str(v);
        else if (is(n, "field")) m.field = str(v);
        else if (is(n, "affects")) m.affects = str(v);
        else if (is(n, "scope")) m.scope = str(v);
        else if (is(n, "join")) m.join = str(v);
        else if (is(n, "arg")) m.arg = str(v);
    });
    QList<Condition> conditions;
    QList<ConditionGroup> conditionGroups;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (is(n, "conditions")) {
            appendWrapped(conditions, c, "condition", &Condition::fromXml);
        } else if (is(n, "conditionGroups")) {
            appendWrapped(conditionGroups, c, "conditionGroup", &ConditionGroup::fromXml);
        } else if (is(n, "repeats") && !m.repeats) {
            m.repeats.emplace();
            appendWrapped(*m.repeats, c, "repeat", &Repeat::fromXml);
        }
    }
    m.conditions = std::move(conditions);
    m.conditionGroups = std::move(conditionGroups);
    return m;
}

ModifierGroup ModifierGroup::fromXml(const pugi::xml_node& e)
{
    ModifierGroup g;
    if (const pugi::xml_attribute type = e.attribute("type")) {
        g.type = str(type.value());
    }
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (is(n, "modifiers")) {
            appendWrapped(g.modifiers, c, "modifier", &Modifier::fromXml);
        } else if (is(n, "conditions")) {
            appendWrapped(g.conditions, c, "condition", &Condition::fromXml);
        } else if (is(n, "conditionGroups")) {
            appendWrapped(g.conditionGroups, c, "conditionGroup", &ConditionGroup::fromXml);
        }
    }
    return g;
}

Cost Cost::fromXml(const pugi::xml_node& e)
{
    Cost c;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "name")) c.name = str(v);
        else if (is(n, "typeId")) c.typeId = str(v);
        else if (is(n, "value")) c.value = str(v);
    });
    return c;
}

Constraint Constraint::fromXml(const pugi::xml_node& e)
{
    Constraint c;
    c.includeChildSelections = false;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "type")) c.type = str(v);
        else if (is(n, "value")) c.value = toInteger(v);
        else if (is(n, "field")) c.field = str(v);
        else if (is(n, "scope")) c.scope = str(v);
        else if (is(n, "shared")) c.shared = isTrue(v);
        else if (is(n, "id")) c.id = uniqueStr(v);
        else if (is(n, "includeChildSelections")) c.includeChildSelections = isTrue(v);
    });
    return c;
}

CategoryLink CategoryLink::fromXml(const pugi::xml_node& e)
{
    CategoryLink l;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "targetId")) l.targetId = str(v);
        else if (is(n, "id")) l.id = uniqueStr(v);
        else if (is(n, "primary")) l.primary = isTrue(v);
        else if (is(n, "name")) l.name = str(v);
    });
    return l;
}

CategoryEntry CategoryEntry::fromXml(const pugi::xml_node& e)
{
    CategoryEntry c;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "id")) c.id = uniqueStr(v);
        else if (is(n, "name")) c.name = str(v);
        else if (is(n, "hidden")) c.hidden = isTrue(v);
    });
    c.constraints = readList<Constraint>(e, "constraints", "constraint", &Constraint::fromXml);
    c.modifiers = readList<Modifier>(e, "modifiers", "modifier", &Modifier::fromXml);
    return c;
}

namespace {

Rule readRule(const pugi::xml_node& e, bool withModifierGroups)
{
    Rule r;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "id")) r.id = uniqueStr(v);
        else if (is(n, "name")) r.name = str(v);
        else if (is(n, "hidden")) r.hidden = isTrue(v);
    });
    QList<Modifier> modifiers;
    QList<ModifierGroup> modifierGroups;
    bool haveDescription = false;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (!haveDescription && is(n, "description")) {
            r.description = textContent(c);
            haveDescription = true;
        } else if (is(n, "modifiers")) {
            appendWrapped(modifiers, c, "modifier", &Modifier::fromXml);
        } else if (withModifierGroups && is(n, "modifierGroups")) {
            appendWrapped(modifierGroups, c, "modifierGroup", &ModifierGroup::fromXml);
        }
    }
    r.modifiers = std::move(modifiers);
    if (withModifierGroups) {
        r.modifierGroups = std::move(modifierGroups);
    }
    return r;
}

Profile readProfile(const pugi::xml_node& e, bool withModifiedFlags)
{
    Profile p;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "name")) p.name = str(v);
        else if (is(n, "typeId")) p.typeId = str(v);
        else if (is(n, "typeName")) p.typeName = str(v);
        else if (is(n, "hidden")) p.hidden = isTrue(v);
        else if (is(n, "id")) p.id = uniqueStr(v);
        else if (is(n, "isModified")) p.isModified = withModifiedFlags && isTrue(v);
    });
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (is(n, "characteristics")) {
            appendWrapped(p.characteristics, c, "characteristic", [withModifiedFlags](const pugi::xml_node& ch) {
                Characteristic value = Characteristic::fromXml(ch);
                if (!withModifiedFlags) {
                    value.isModified = false;
                }
                return value;
            });
        } else if (is(n, "modifiers")) {
            appendWrapped(p.modifiers, c, "modifier", &Modifier::fromXml);
        } else if (is(n, "modifierGroups")) {
            appendWrapped(p.modifierGroups, c, "modifierGroup", &ModifierGroup::fromXml);
        }
    }
    return p;
}

} // namespace

Rule Rule::fromXml(const pugi::xml_node& e)
{
    return readRule(e, true);
}

Rule readSharedRule(const pugi::xml_node& e)
{
    return readRule(e, false);
}

Profile Profile::fromXml(const pugi::xml_node& e)
{
    return readProfile(e, true);
}

Profile readSharedProfile(const pugi::xml_node& e)
{
    return readProfile(e, false);
}

QList<Characteristic> Profile::parseCharacteristics(const pugi::xml_node& e)
{
    return readList<Characteristic>(e, "characteristics", "characteristic",
                                    &Characteristic::fromXml);
}

Characteristic Characteristic::fromXml(const pugi::xml_node& e)
{
    Characteristic c;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "name")) c.name = str(v);
        else if (is(n, "typeId")) c.typeId = str(v);
        else if (is(n, "isModified")) c.isModified = isTrue(v);
    });
    c.value = textContent(e);
    return c;
}

InfoLink InfoLink::fromXml(const pugi::xml_node& e)
{
    InfoLink l;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "name")) l.name = str(v);
        else if (is(n, "hidden")) l.hidden = isTrue(v);
        else if (is(n, "type")) l.type = str(v);
        else if (is(n, "id")) l.id = uniqueStr(v);
        else if (is(n, "targetId")) l.targetId = str(v);
    });
    l.modifiers = readList<Modifier>(e, "modifiers", "modifier", &Modifier::fromXml);
    return l;
}

InfoGroup InfoGroup::fromXml(const pugi::xml_node& e)
{
    const NestingGuard nesting;
    InfoGroup g;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "id")) g.id = uniqueStr(v);
        else if (is(n, "name")) g.name = str(v);
        else if (is(n, "hidden")) g.hidden = isTrue(v);
    });
    QList<InfoGroup> nested;
    QList<Modifier> modifiers;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (is(n, "profiles")) {
            appendWrapped(g.profiles, c, "profile", &Profile::fromXml);
        } else if (is(n, "infoGroups")) {
            appendWrapped(nested, c, "infoGroup", &InfoGroup::fromXml);
        } else if (is(n, "modifiers")) {
            appendWrapped(modifiers, c, "modifier", &Modifier::fromXml);
        }
    }
    g.infoGroups = std::move(nested);
    g.modifiers = std::move(modifiers);
    return g;
}

EntryLink EntryLink::fromXml(const pugi::xml_node& e)
{
    const NestingGuard nesting;
    EntryLink l;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "id")) l.id = uniqueStr(v);
        else if (is(n, "name")) l.name = str(v);
        else if (is(n, "hidden")) l.hidden = isTrue(v);
        else if (is(n, "collective")) l.collective = isTrue(v);
        else if (is(n, "import")) l.import = isTrue(v);
        else if (is(n, "targetId")) l.targetId = str(v);
        else if (is(n, "type")) l.type = str(v);
        else if (is(n, "number")) l.number = toInteger(v);
    });

    // Absent lists read as empty ones; filled in place, most links having none.
    QList<CategoryLink>& categoryLinks = l.categoryLinks.emplace();
    QList<Constraint>& constraints = l.constraints.emplace();
    QList<EntryLink>& entryLinks = l.entryLinks.emplace();
    QList<Cost>& costs = l.costs.emplace();
    QList<Profile>& profiles = l.profiles.emplace();
    QList<SelectionEntryGroup>& groups = l.selectionEntryGroups.emplace();
    bool haveCategoryLinks = false;
    bool haveCostWrapper = false;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (is(n, "categoryLinks")) {
            if (!haveCategoryLinks) {
                haveCategoryLinks = true;
                appendWrapped(categoryLinks, c, "categoryLink", &CategoryLink::fromXml);
            }
        } else if (is(n, "costs")) {
            if (!haveCostWrapper) {
                haveCostWrapper = true;
                if (const pugi::xml_node first = c.child("cost")) {
                    l.cost = Cost::fromXml(first);
                }
            }
            appendWrapped(costs, c, "cost", &Cost::fromXml);
        } else if (is(n, "modifiers")) {
            appendWrapped(l.modifiers, c, "modifier", &Modifier::fromXml);
        } else if (is(n, "modifierGroups")) {
            appendWrapped(l.modifierGroups, c, "modifierGroup", &ModifierGroup::fromXml);
        } else if (is(n, "constraints")) {
            appendWrapped(constraints, c, "constraint", &Constraint::fromXml);
        } else if (is(n, "profiles")) {
            appendWrapped(profiles, c, "profile", &Profile::fromXml);
        } else if (is(n, "entryLinks")) {
            appendWrapped(entryLinks, c, "entryLink", &EntryLink::fromXml);
        } else if (is(n, "selectionEntryGroup")) {
            groups.append(SelectionEntryGroup::fromXml(c));
        }
    }
    return l;
}

SelectionEntry SelectionEntry::fromXml(const pugi::xml_node& e)
{
    const NestingGuard nesting;
    SelectionEntry s;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "id")) s.id = uniqueStr(v);
        else if (is(n, "name")) s.name = str(v);
        else if (is(n, "hidden")) s.hidden = isTrue(v);
        else if (is(n, "type")) s.type = str(v);
        else if (is(n, "publicationId")) s.publicationId = str(v);
        else if (is(n, "page")) s.page = str(v);
    });

    QList<SelectionEntry> entries;
    QList<SelectionEntryGroup> groups;
    QList<Cost> costs;
    QList<InfoLink> infoLinks;
    QList<InfoGroup> infoGroups;
    QList<Profile> profiles;
    QList<EntryLink> entryLinks;
    QList<Constraint> constraints;
    QList<Rule> rules;
    QList<Modifier> modifiers;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (is(n, "categoryLinks")) {
            if (!s.categoryLinks) {
                s.categoryLinks.emplace();
                appendWrapped(*s.categoryLinks, c, "categoryLink", &CategoryLink::fromXml);
            }
        } else if (is(n, "selectionEntries")) {
            appendWrapped(entries, c, "selectionEntry", &SelectionEntry::fromXml);
        } else if (is(n, "selectionEntryGroups")) {
            appendWrapped(groups, c, "selectionEntryGroup", &SelectionEntryGroup::fromXml);
        } else if (is(n, "costs")) {
            appendWrapped(costs, c, "cost", &Cost::fromXml);
        } else if (is(n, "profiles")) {
            appendWrapped(profiles, c, "profile", &Profile::fromXml);
        } else if (is(n, "entryLinks")) {
            appendWrapped(entryLinks, c, "entryLink", &EntryLink::fromXml);
        } else if (is(n, "modifiers")) {
            appendWrapped(modifiers, c, "modifier", &Modifier::fromXml);
        } else if (is(n, "modifierGroups")) {
            appendWrapped(s.modifierGroups, c, "modifierGroup", &ModifierGroup::fromXml);
        } else if (is(n, "constraints")) {
            appendWrapped(constraints, c, "constraint", &Constraint::fromXml);
        } else if (is(n, "infoLinks")) {
            appendWrapped(infoLinks, c, "infoLink", &InfoLink::fromXml);
        } else if (is(n, "infoGroups")) {
            appendWrapped(infoGroups, c, "infoGroup", &InfoGroup::fromXml);
        } else if (is(n, "rules")) {
            appendWrapped(rules, c, "rule", &Rule::fromXml);
        }
    }
    s.selectionEntries = std::move(entries);
    s.selectionEntryGroups = std::move(groups);
    s.costs = std::move(costs);
    s.infoLinks = std::move(infoLinks);
    s.infoGroups = std::move(infoGroups);
    s.profiles = std::move(profiles);
    s.entryLinks = std::move(entryLinks);
    s.constraints = std::move(constraints);
    s.rules = std::move(rules);
    s.modifiers = std::move(modifiers);
    return s;
}

SelectionEntryGroup SelectionEntryGroup::fromXml(const pugi::xml_node& e)
{
    const NestingGuard nesting;
    SelectionEntryGroup g;
    g.defaultSelectionEntryId = QString();
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "id")) g.id = uniqueStr(v);
        else if (is(n, "name")) g.name = str(v);
        else if (is(n, "hidden")) g.hidden = isTrue(v);
        else if (is(n, "defaultSelectionEntryId")) g.defaultSelectionEntryId = str(v);
    });

    QList<SelectionEntryGroup> groups;
    QList<Constraint> constraints;
    QList<EntryLink> entryLinks;
    QList<Modifier> modifiers;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (is(n, "selectionEntries")) {
            appendWrapped(g.selectionEntries, c, "selectionEntry", &SelectionEntry::fromXml);
        } else if (is(n, "selectionEntryGroups")) {
            appendWrapped(groups, c, "selectionEntryGroup", &SelectionEntryGroup::fromXml);
        } else if (is(n, "constraints")) {
            appendWrapped(constraints, c, "constraint", &Constraint::fromXml);
        } else if (is(n, "entryLinks")) {
            appendWrapped(entryLinks, c, "entryLink", &EntryLink::fromXml);
        } else if (is(n, "modifiers")) {
            appendWrapped(modifiers, c, "modifier", &Modifier::fromXml);
        } else if (is(n, "modifierGroups")) {
            appendWrapped(g.modifierGroups, c, "modifierGroup", &ModifierGroup::fromXml);
        } else if (is(n, "categoryLinks")) {
            if (!g.categoryLinks) {
                g.categoryLinks.emplace();
                appendWrapped(*g.categoryLinks, c, "categoryLink", &CategoryLink::fromXml);
            }
        }
    }
    g.selectionEntryGroups = std::move(groups);
    g.constraints = std::move(constraints);
    g.entryLinks = std::move(entryLinks);
    g.modifiers = std::move(modifiers);
    return g;
}

// ---- list readers ----

QList<EntryLink> parseEntryLinks(const pugi::xml_node& parent)
{
    return readList<EntryLink>(parent, "entryLinks", "entryLink", &EntryLink::fromXml);
}

QList<CategoryLink> parseCategoryLinks(const pugi::xml_node& parent)
{
    return readList<CategoryLink>(parent, "categoryLinks", "categoryLink", &CategoryLink::fromXml);
}

QList<Constraint> parseConstraints(const pugi::xml_node& parent)
{
    return readList<Constraint>(parent, "constraints", "constraint", &Constraint::fromXml);
}

QList<Modifier> parseModifiers(const pugi::xml_node& parent)
{
    return readList<Modifier>(parent, "modifiers", "modifier", &Modifier::fromXml);
}

QList<ModifierGroup> parseModifierGroups(const pugi::xml_node& parent)
{
    return readList<ModifierGroup>(parent, "modifierGroups", "modifierGroup",
                                   &ModifierGroup::fromXml);
}

QList<InfoLink> parseInfoLinks(const pugi::xml_node& parent)
{
    return readList<InfoLink>(parent, "infoLinks", "infoLink", &InfoLink::fromXml);
}

QList<Cost> parseCosts(const pugi::xml_node& parent)
{
    return readList<Cost>(parent, "costs", "cost", &Cost::fromXml);
}

std::optional<Cost> parseCost(const pugi::xml_node& parent)
{
    const pugi::xml_node first = parent.child("costs").child("cost");
    if (!first) {
        return std::nullopt;
    }
    return Cost::fromXml(first);
}

QList<SelectionEntryGroup> parseSelectionEntryGroups(const pugi::xml_node& parent)
{
    QList<SelectionEntryGroup> out;
    appendWrapped(out, parent, "selectionEntryGroup", &SelectionEntryGroup::fromXml);
    return out;
}

} // namespace varnhold
