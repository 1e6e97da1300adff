#pragma once

// Hash lookups into the shared entry pool by id. Every recalculation asks for
// the entry of every selection several times; the pool holds thousands of
// entries, so a linear scan per question would dominate a tap.

#include "gamedata/catalogue.h"

#include <QHash>
#include <QVarLengthArray>

namespace varnhold {

class EntryIndex {
public:
    // Indexes the pool; call again whenever the pool was rebuilt.
    void rebuild(const QList<SelectionEntry>& pool);
    // Rebuilds only when the pool is not the one indexed last.
    void ensure(const QList<SelectionEntry>& pool);

    // Among the pool entries whose id is the section at the index: the first
    // whose entry-link id is the section before it (index above 0, that
    // section not empty), else the first. The placeholder when none.
    const SelectionEntry& bySegments(const QStringList& sections, qsizetype index) const;
    // The same for the last section of a selection's entry id.
    const SelectionEntry& forEntryIdPath(const QString& entryIdPath) const;
    // The first pool entry with that id, or nullptr.
    const SelectionEntry* firstWithId(QStringView id) const;

    // The hidden placeholder with an empty id, named "Default Entry".
    static const SelectionEntry& placeholder();

private:
    const SelectionEntry& pick(QStringView id, QStringView linkId) const;

    // A shared copy of the indexed pool: the keys are views into its ids, and while
    // it lives no rebuilt pool can take its place at the same address unnoticed.
    QList<SelectionEntry> m_held;
    const QList<SelectionEntry>* m_pool = nullptr;
    const SelectionEntry* m_data = nullptr;
    qsizetype m_size = -1;
    QHash<QStringView, QVarLengthArray<qsizetype, 2>> m_byId;
};

} // namespace varnhold
