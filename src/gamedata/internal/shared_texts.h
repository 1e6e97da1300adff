#pragma once

// The readers' table of shared texts: its key, its slot and the thread's view of it.

#include <QString>

#include <cstdint>
#include <cstring>

namespace varnhold::xml {

namespace texts {

inline uint64_t load8(const char* s)
{
    uint64_t v;
    std::memcpy(&v, s, 8);
    return v;
}

inline uint64_t load4(const char* s)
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
extern thread_local constinit View t_view;

// Everything the hit path leaves: misses, long texts, collisions, no table.
QString lookUp(const char* s, size_t n);

} // namespace texts

// A string of the document's bytes, shared with equal ones inside an InternScope.
QString string(const char* s, size_t n);
// A string of its own; ASCII, which nearly every text is, widened without a decoder.
QString ownString(const char* s, size_t n);

} // namespace varnhold::xml
