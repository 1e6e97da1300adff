#pragma once

// The building rules over game data of its own, apart from the controller: a
// roster is built and checked here without touching the screens' catalogue, and
// on any thread, since nothing in it is shared.

#include "engine/constraint_violation.h"
#include "engine/entry_pools.h"
#include "engine/resolved_entry.h"
#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"
#include "gamedata/game_system.h"

#include <QSet>

#include <memory>

namespace varnhold {

class RosterWorkbench {
public:
    RosterWorkbench(std::shared_ptr<GameSystem> system, std::shared_ptr<Catalogue> catalogue,
                    QList<std::shared_ptr<Catalogue>> libraries);
    ~RosterWorkbench();
    RosterWorkbench(const RosterWorkbench&) = delete;
    RosterWorkbench& operator=(const RosterWorkbench&) = delete;

    const GameSystem& gameSystem() const;
    const Catalogue& catalogue() const;
    const EntryPools& pools() const;
    // Pools of another catalogue joined to this one's after every rebuild; what
    // this one already holds wins.
    void mergePools(const EntryPools& other);

    ResolvedEntry resolveLink(const EntryLink& link);
    void addForce(ArmyList& roster, const ForceEntry& entry, const QString& catalogueName);
    void addUnit(Force& force, const SelectionEntry& entry);
    struct ChildOptions {
        qint64 number = 1;
        QString entryGroupId;
        QString entryLinkId;
        bool warlordAllowed = false;
    };
    // Without the entry's defaults.
    void addChild(Selection& parent, const SelectionEntry& entry, const ChildOptions& options);
    QList<ConstraintViolation> validate(const ArmyList& roster);
    // Modifiers, hidden entries and costs brought up to date, as the editor would;
    // the roster is not kept.
    void recalculate(const ArmyListPtr& roster);

private:
    class Context;
    std::unique_ptr<Context> m_context;
};

// The two-level merges the joined pools use.
// Items of the second list whose id is already among the first's are dropped; duplicates
// within the first list stay, and items without an id always join.
template <typename T>
QList<T> mergeById(const QList<T>& primary, const QList<T>& secondary)
{
    QList<T> out = primary;
    QSet<QString> ids;
    for (const auto& item : primary) {
        if (!item.id.isEmpty()) {
            ids.insert(item.id);
        }
    }
    for (const auto& item : secondary) {
        if (item.id.isEmpty() || !ids.contains(item.id)) {
            out << item;
            if (!item.id.isEmpty()) {
                ids.insert(item.id);
            }
        }
    }
    return out;
}
// Entries are told apart by id and the link they came through.
QList<SelectionEntry> mergeSelectionEntries(const QList<SelectionEntry>& primary,
                                            const QList<SelectionEntry>& secondary);

} // namespace varnhold
