#pragma once

#include "gamedata/catalogue.h"

#include <QHash>

namespace varnhold {

class ForceEntry {
public:
    QString id;
    QString name;
    QList<CategoryLink> categoryLinks;

    // Equal by id and name; the category links take no part.
    bool operator==(const ForceEntry& other) const
    {
        return id == other.id && name == other.name;
    }
};

inline size_t qHash(const ForceEntry& entry, size_t seed = 0)
{
    return qHash(entry.id, seed) ^ qHash(entry.name, seed);
}

class GameSystem {
public:
    QString id;
    QString name;
    QString revision;
    QString battleScribeVersion;
    QString type;
    QList<CategoryEntry> categoryEntries;
    QList<SelectionEntry> sharedSelectionEntries;
    OptList<SelectionEntryGroup> sharedSelectionEntryGroups;
    QList<ForceEntry> forceEntries;
    QList<Rule> sharedRules;
    QList<Profile> sharedProfiles;

    // Reads the root of a parsed game-system document; the namespace takes no part.
    static GameSystem fromXml(const pugi::xml_node& root, const QString& namespaceUri);
};

} // namespace varnhold

// Records hold only Qt and standard containers: they may be moved in memory as bytes.
Q_DECLARE_TYPEINFO(varnhold::ForceEntry, Q_RELOCATABLE_TYPE);

template <>
struct std::hash<varnhold::ForceEntry> {
    size_t operator()(const varnhold::ForceEntry& e) const noexcept { return varnhold::qHash(e); }
};
