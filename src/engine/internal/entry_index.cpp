/*
 * Finds entries of a pool by id, using a map from each id to its positions in the pool. Callers
 * run ensure before a lookup, which rebuilds the map if the pool has changed. Path lookups go
 * through pick and yield a hidden placeholder without an id on a miss, while firstWithId returns
 * null.
 */
#include "engine/internal/entry_index.h"

#include "engine/internal/id_path.h"

namespace varnhold {

const SelectionEntry& EntryIndex::placeholder()
{
    static const SelectionEntry entry = [] {
        SelectionEntry e;
        e.name = QStringLiteral("Default Entry");
        e.hidden = true;
        return e;
    }();
    return entry;
}

void EntryIndex::rebuild(const QList<SelectionEntry>& pool)
{
    // Sharing the list keeps the strings behind the view keys alive. It also makes a later write
    // to the pool detach to a new buffer, which ensure notices by its address.
    m_held = pool;
    m_pool = &pool;
    m_data = m_held.constData();
    m_size = pool.size();
    m_byId.clear();
    m_byId.reserve(pool.size());
    for (qsizetype i = 0; i < pool.size(); ++i) {
        m_byId[QStringView(pool[i].id)].append(i);
    }
}

void EntryIndex::ensure(const QList<SelectionEntry>& pool)
{
    if (m_pool != &pool || m_data != pool.constData() || m_size != pool.size()) {
        rebuild(pool);
    }
}

const SelectionEntry& EntryIndex::pick(QStringView id, QStringView linkId) const
{
    if (id.isEmpty()) {
        return placeholder();
    }
    const auto it = m_byId.constFind(id);
    if (it == m_byId.cend() || it->isEmpty()) {
        return placeholder();
    }
    // Several entries can have the same id, and the link tells them apart. If no link matches, the
    // first entry is used.
    if (!linkId.isEmpty()) {
        for (const auto i : *it) {
            if (m_data[i].entryLinkid == linkId) {
                return m_data[i];
            }
        }
    }
    return m_data[it->front()];
}

const SelectionEntry& EntryIndex::bySegments(const QStringList& sections, qsizetype index) const
{
    if (index < 0 || index >= sections.size()) {
        return placeholder();
    }
    // For "x::y" at index 1, the id is "y" and the link is "x".
    const QStringView before = index > 0 ? QStringView(sections[index - 1]) : QStringView();
    return pick(sections[index], before);
}

const SelectionEntry& EntryIndex::forEntryIdPath(const QString& path) const
{
    return pick(idpath::lastSection(path), idpath::secondToLastSection(path));
}

const SelectionEntry* EntryIndex::firstWithId(QStringView id) const
{
    const auto it = m_byId.constFind(id);
    if (it == m_byId.cend() || it->isEmpty()) {
        return nullptr;
    }
    return &m_data[it->front()];
}

} // namespace varnhold
