#pragma once

// What text imports learn of the loaded game data: the options under each entry
// they look into, the entries by id, the units offered and the derived forms of the
// names they compare. It is kept from one import to the next while the pools links
// resolve against stay the same; what the text itself brings is kept for one import.
// The game data does not change during an import.

#include "core/text_key.h"
#include "exchange/text_import.h"

#include <QHash>

#include <array>
#include <memory>
#include <optional>

namespace varnhold {

// A name as the matching compares it, worked out once.
struct NameFacts {
    QString normalized; // normalizeEntryName
    QString lowerType;
    bool gear = false;    // an upgrade or a weapon
    bool variant = false; // a model whose name carries its weapons: "w/" or " with "
};

// An option as found, not copied: its entry lies in the lists a ChildCandidates holds.
struct CandidateRef {
    const SelectionEntry* entry = nullptr;
    QString entryGroupId;
    QString entryLinkId;
    EntryCandidate value() const { return EntryCandidate{*entry, entryGroupId, entryLinkId}; }
};

// The candidates under one entry with their names' facts, side by side.
struct ChildCandidates {
    // Held so that the lists the key points at stay as they were, and so that
    // the candidates' entries stay where they are.
    OptList<SelectionEntry> entries;
    OptList<SelectionEntryGroup> groups;
    OptList<EntryLink> links;
    QList<std::shared_ptr<const ResolvedEntry>> resolved;
    QList<CandidateRef> candidates;
    QList<NameFacts> facts;
    QList<qsizetype> models; // where the candidates of type model stand
    // Where the candidates a selection must hold stand, with how many: shown, not
    // modified, with a minimum in their parent.
    QList<QPair<qsizetype, qint64>> mandatory;
};

// An entry list with its names' facts, side by side.
struct EntryListFacts {
    QList<SelectionEntry> held; // a list given by value, held so that `entries` stays valid
    QList<const SelectionEntry*> entries;
    QList<NameFacts> facts;
    // Where each normalised name first stands, and after each place the next of its name (or -1).
    QHash<TextKey, qsizetype> firstByName;
    QList<qsizetype> nextSameName;
};

// Shared texts or lists by where their data lies and how long they are: copies share
// their data, and the memo holds what it keys this way, so the place is not reused.
template <int N>
struct PlacesKey {
    std::array<const void*, N> data{};
    std::array<qsizetype, N> sizes{};
    bool operator==(const PlacesKey&) const = default;
};

template <int N>
size_t qHash(const PlacesKey<N>& key, size_t seed = 0)
{
    for (int i = 0; i < N; ++i) {
        seed = qHashMulti(seed, key.data[i], key.sizes[i]);
    }
    return seed;
}

// Entries whose child lists are the same shared lists offer the same candidates.
using ChildListsKey = PlacesKey<3>;
// A name and a type: copies of one entry share them.
using NameKey = PlacesKey<2>;

// What a function of a key gives, worked out once while the memo lasts; each time without one.
template <typename Key, typename Value, typename Compute>
Value remembered(QHash<Key, Value>* kept, const Key& key, Compute compute)
{
    if (!kept) {
        return compute();
    }
    auto it = kept->find(key);
    if (it == kept->end()) {
        it = kept->insert(key, compute());
    }
    return *it;
}

// A link resolved, with what it was resolved for.
struct ResolvedLink {
    QString id;
    QString targetId;
    std::shared_ptr<const ResolvedEntry> resolved;
};

// Which pools knowledge was drawn from: the two lists links resolve against, by
// where their data lies. Whoever keeps a key holds the lists too, so a changed list
// never comes back at the same place.
struct PoolsKey {
    const EntryPools* pools = nullptr;
    PlacesKey<2> lists;
    bool operator==(const PoolsKey&) const = default;

    static PoolsKey of(const EntryPools& pools)
    {
        return PoolsKey{&pools,
                        {{pools.sharedSelectionEntries.constData(), pools.sharedSelectionEntryGroups.constData()},
                         {pools.sharedSelectionEntries.size(), pools.sharedSelectionEntryGroups.size()}}};
    }
};

// The entries of the pools by id, and the shared entries no other holds; its entries
// lie in the pools' lists or the links resolved for it, which the memo holding it keeps.
struct CatalogueIndex {
    QList<std::shared_ptr<const ResolvedEntry>> resolved;
    QHash<TextKey, const SelectionEntry*> byId;
    QList<SelectionEntry> topLevel;
};

// The facts with the texts they were worked out from, held so that their place names them.
struct KeptFacts {
    QString name;
    QString type;
    NameFacts facts;
};

// What is learnt of the game data, for as long as the pools stay the same. The
// index serves any look-up; the tables below are used only during an import, when
// every list they key on is one the memo keeps.
struct CatalogueMemo {
    explicit CatalogueMemo(const EntryPools& pools)
        : key(PoolsKey::of(pools))
        , entries(pools.sharedSelectionEntries)
        , groups(pools.sharedSelectionEntryGroups)
    {
        // The walks over the whole game data meet about a link and a name per entry.
        links.reserve(entries.size());
        nameFacts.reserve(2 * entries.size());
    }
    PoolsKey key;
    // Held so that the key's places stay taken and what points into them stays valid.
    QList<SelectionEntry> entries;
    QList<SelectionEntryGroup> groups;
    std::optional<CatalogueIndex> index;
    // By the link's place: the lists the links lie in are the game data's own or kept here.
    QHash<const EntryLink*, ResolvedLink> links;
    QHash<ChildListsKey, std::shared_ptr<const ChildCandidates>> children;
    QHash<QPair<const void*, qsizetype>, std::shared_ptr<const EntryListFacts>> entryLists;
    QHash<NameKey, KeptFacts> nameFacts;
    // The entries units are looked for in, where they lie in the game data or in the
    // links resolved here, and the top-level entries the chosen catalogue declares itself.
    std::shared_ptr<const EntryListFacts> unitPool;
    std::optional<QList<SelectionEntry>> ownTopLevel;

    // Past this many kept things a memo is started afresh, should entries made
    // during imports ever be looked into.
    static constexpr qsizetype kMostKept = 200000;
    qsizetype kept() const { return links.size() + children.size() + entryLists.size() + nameFacts.size(); }
};

// What one import learns of the names its text brings.
struct TextImportMemo {
    QHash<QString, TokenCounts> variantTokenCounts;
    QHash<QString, QStringList> variantWeapons;
    QHash<QString, std::optional<PrefixedCount>> prefixedCounts;
};

NameFacts nameFacts(const QString& name, const QString& type);

// The last "::" section of an entry path, as split() cuts it, without copying it.
inline QStringView lastSection(const QString& entryId)
{
    const QChar* text = entryId.constData();
    qsizetype tail = 0;
    for (qsizetype i = 0; i + 1 < entryId.size();) {
        if (text[i] == u':' && text[i + 1] == u':') {
            tail = i += 2;
        } else {
            ++i;
        }
    }
    return QStringView(entryId).mid(tail);
}

} // namespace varnhold

Q_DECLARE_TYPEINFO(varnhold::NameFacts, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::CandidateRef, Q_RELOCATABLE_TYPE);
