/*
 * Merges two edited folder lists against their common base and reduces a list to a text for
 * comparison. mergeFolders indexes the three lists by id, walks the union of ids and settles each
 * folder as deleted, new on one side, or present on both, the last going through fieldMerge.
 * Deletion beats any edit on the other side, and theirs wins a name both sides changed
 * differently. The counters in the stats are filled along the way.
 */
#include "engine/folder_merge.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace varnhold {

QList<QPair<QString, int>> FolderMergeStats::toMap() const
{
    return {
        {QStringLiteral("addedOurs"), addedOurs},
        {QStringLiteral("addedTheirs"), addedTheirs},
        {QStringLiteral("deleted"), deleted},
        {QStringLiteral("membershipChanges"), membershipChanges},
        {QStringLiteral("conflicts"), conflicts},
    };
}

namespace {

using Index = QHash<QString, const Folder*>;

// The index borrows raw pointers, so the folder lists must outlive it.
Index indexById(const QList<FolderPtr>& folders)
{
    Index index;
    for (const auto& folder : folders) {
        if (folder) {
            index.insert(folder->id, folder.get()); // a later folder replaces an earlier one
        }
    }
    return index;
}

// Argument order is the priority: the first non-null pointer wins, and null comes back only when
// all are null.
template <typename... T>
const Folder* firstPresent(T... folders)
{
    for (const Folder* f : {folders...}) {
        if (f) {
            return f;
        }
    }
    return nullptr;
}

FolderPtr copyOf(const Folder& folder)
{
    return std::make_shared<Folder>(folder);
}

QSet<QString> idSet(const Folder* folder)
{
    if (!folder || !folder->armyListIds) {
        return {};
    }
    return QSet<QString>(folder->armyListIds->begin(), folder->armyListIds->end());
}

// At least one of o and t must be non-null; b may be null when there is no common base.
FolderPtr fieldMerge(const Folder* b, const Folder* o, const Folder* t, FolderMergeStats& stats)
{
    auto merged = std::make_shared<Folder>();
    merged->id = firstPresent(o, t, b)->id;

    if (t && !o) {
        merged->name = t->name;
    } else if (o && !t) {
        merged->name = o->name;
    } else if (!b) {
        if (o->name == t->name) {
            merged->name = o->name;
        } else {
            merged->name = t->name;
            ++stats.conflicts;
        }
    } else {
        // With base "A", ours "B" and theirs "C", the name becomes "C" and one conflict is
        // counted. If both sides chose "B", the second branch takes it without a conflict.
        const bool oursChanged = o->name != b->name;
        const bool theirsChanged = t->name != b->name;
        if (oursChanged && theirsChanged && o->name != t->name) {
            merged->name = t->name;
            ++stats.conflicts;
        } else if (theirsChanged) {
            merged->name = t->name;
        } else if (oursChanged) {
            merged->name = o->name;
        } else {
            merged->name = b->name;
        }
    }

    const QSet<QString> bs = idSet(b);
    // A side with an absent list is given base's ids, so it counts as unchanged rather than as
    // having removed everything.
    const QSet<QString> os = (o && o->armyListIds) ? idSet(o) : bs;
    const QSet<QString> ts = (t && t->armyListIds) ? idSet(t) : bs;
    const QSet<QString> addedOurs = os - bs;
    const QSet<QString> addedTheirs = ts - bs;
    const QSet<QString> removedOurs = bs - os;
    const QSet<QString> removedTheirs = bs - ts;
    // Base {1, 2, 3}, ours {1, 2, 4} and theirs {2, 3} give added {4}, removed {3} and {1}, so
    // members {2, 4} and three changes. Removed ids all come from base and added ones never do, so
    // a removal cannot cancel an addition.
    QSet<QString> members = bs;
    members.unite(addedOurs).unite(addedTheirs);
    members.subtract(removedOurs);
    members.subtract(removedTheirs);

    QStringList ordered;
    QSet<QString> appended;
    // Sets have no order, so it is taken from the lists: base's ids first, then new ones as ours
    // and then theirs list them.
    for (const Folder* f : {b, o, t}) {
        if (!f || !f->armyListIds) {
            continue;
        }
        for (const auto& id : *f->armyListIds) {
            if (members.contains(id) && !appended.contains(id)) {
                appended.insert(id);
                ordered.append(id);
            }
        }
    }
    merged->armyListIds = ordered;

    // Sums both sides, so an id that both added or both removed counts twice.
    const auto changes = addedOurs.size() + addedTheirs.size() + removedOurs.size()
                         + removedTheirs.size();
    if (changes > 0) {
        stats.membershipChanges += int(changes);
    }

    // Base's creation time has priority here, while a tombstone below prefers ours.
    if (const Folder* c = firstPresent(b && b->createdAt ? b : nullptr,
                                       o && o->createdAt ? o : nullptr,
                                       t && t->createdAt ? t : nullptr)) {
        merged->createdAt = c->createdAt;
    }
    // The merged folder is live even if base held a tombstone, since mergeFolders gets here only
    // when neither side has it deleted.
    merged->deletedAt.reset();
    return merged;
}

} // namespace

FolderMergeResult mergeFolders(const QList<FolderPtr>& base, const QList<FolderPtr>& ours,
                               const QList<FolderPtr>& theirs, std::optional<TimePoint> now)
{
    const Index bi = indexById(base);
    const Index oi = indexById(ours);
    const Index ti = indexById(theirs);

    QStringList unionIds;
    QSet<QString> seen;
    for (const auto* list : {&base, &ours, &theirs}) {
        for (const auto& folder : *list) {
            if (folder && !seen.contains(folder->id)) {
                seen.insert(folder->id);
                unionIds.append(folder->id);
            }
        }
    }

    FolderMergeResult result;
    QHash<QString, FolderPtr> merged;
    for (const auto& id : unionIds) {
        const Folder* b = bi.value(id);
        const Folder* o = oi.value(id);
        const Folder* t = ti.value(id);
        // A side deletes a folder either by marking it as a tombstone or by lacking one that base
        // has. An id missing from both base and this side is not a deletion; the other side added
        // it.
        const bool oursDeleted = (o && o->isTombstone()) || (b && !o);
        const bool theirsDeleted = (t && t->isTombstone()) || (b && !t);

        if (oursDeleted || theirsDeleted) {
            auto tomb = std::make_shared<Folder>();
            tomb->id = id;
            // Never null, because the id was collected from one of the three lists.
            tomb->name = firstPresent(o, t, b)->name;
            if (const Folder* c = firstPresent(o && o->createdAt ? o : nullptr,
                                               t && t->createdAt ? t : nullptr,
                                               b && b->createdAt ? b : nullptr)) {
                tomb->createdAt = c->createdAt;
            }
            // Ours' deletion time goes before theirs. The fallback covers a folder that is merely
            // missing; passing `now` gives all such tombstones of one merge the same time.
            if (o && o->deletedAt) {
                tomb->deletedAt = o->deletedAt;
            } else if (t && t->deletedAt) {
                tomb->deletedAt = t->deletedAt;
            } else {
                tomb->deletedAt = now.value_or(nowMicros());
            }
            tomb->armyListIds = QStringList();
            ++result.stats.deleted;
            // Past this branch, a folder held by one side only cannot be in base, so the next two
            // cases are true additions.
            merged.insert(id, tomb);
        } else if (o && !t) {
            merged.insert(id, copyOf(*o));
            ++result.stats.addedOurs;
        } else if (t && !o) {
            merged.insert(id, copyOf(*t));
            ++result.stats.addedTheirs;
        } else if (!b) {
            // With no base nothing counts as removed, so the members of both sides are united. The
            // folder is counted once, under addedOurs.
            merged.insert(id, fieldMerge(nullptr, o, t, result.stats));
            ++result.stats.addedOurs;
        } else {
            merged.insert(id, fieldMerge(b, o, t, result.stats));
        }
    }

    // The union was built walking base, ours, theirs: it already is the display order.
    for (const auto& id : unionIds) {
        result.folders.append(merged.value(id));
    }
    return result;
}

// Sorting by id makes the text independent of folder order, though the order of roster ids still
// matters. A live f1 named "War" with a and b plus a deleted f2 gives "f1|War|a,b;~f2|". Times are
// left out, as are a tombstone's name and members, so changes to those keep the fingerprint equal.
QString foldersFingerprint(const QList<FolderPtr>& folders)
{
    QList<const Folder*> sorted;
    for (const auto& folder : folders) {
        if (folder) {
            sorted.append(folder.get());
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Folder* a, const Folder* b) { return a->id < b->id; });
    QString text;
    for (const Folder* folder : sorted) {
        if (folder->isTombstone()) {
            text += u'~' + folder->id + u'|';
        } else {
            text += folder->id + u'|' + folder->name + u'|'
                    + (folder->armyListIds ? folder->armyListIds->join(u',') : QString()) + u';';
        }
    }
    return text;
}

} // namespace varnhold
