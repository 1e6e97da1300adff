#pragma once

// Ids and names of the game data as hash keys. Walks over a whole catalogue look
// up every id, and Qt's seeded string hash is slow enough to be a good share of
// them; this one is a single pass over the text, still varied by the table's seed.

#include <QHashFunctions>
#include <QString>
#include <QStringView>

namespace varnhold {

inline size_t quickTextHash(QStringView text, size_t seed = 0) noexcept
{
    quint64 h = 0xcbf29ce484222325ull ^ quint64(seed);
    for (const QChar c : text) {
        h = (h ^ c.unicode()) * 0x100000001b3ull;
    }
    return size_t(h ^ (h >> 29));
}

struct TextKey {
    QString text;
    bool operator==(const TextKey& other) const { return text == other.text; }
};

inline size_t qHash(const TextKey& key, size_t seed = 0) noexcept
{
    return quickTextHash(key.text, seed);
}

} // namespace varnhold

Q_DECLARE_TYPEINFO(varnhold::TextKey, Q_RELOCATABLE_TYPE);
