/*
 * Builds the flat rows of an option tree and feeds them to a Qt list model with few signals.
 * buildOptionRows() starts Builder::level() at depth 0; level() calls optionTile() and
 * groupTile(), groupTile() calls groupEntryTile(), and open options and entries call level()
 * again, so only open tiles are descended into. The rows below a tile follow it directly, and
 * depth carries the nesting. Row keys tie the parts together: the sets in the state hold them, and
 * OptionTreeModel::update() recognises kept rows by them.
 */
#include "ui/building/option_tree_model.h"

#include "ui/building/option_tree_rules.h"

#include <algorithm>

namespace varnhold {

using namespace optiontree;

namespace {

SelectionPtr firstChild(const Selection& parent, const std::function<bool(const Selection&)>& test)
{
    for (const SelectionPtr& child : orEmpty(parent.selections)) {
        if (test(*child)) {
            return child;
        }
    }
    return nullptr;
}

// Collects the rows of one build. state.expanded must not be null here, which buildOptionRows()
// sees to; the other two sets may be null and are only read.
struct Builder {
    OptionTreeSource& source;
    OptionTreeState state;

    struct Item {
        // The rank belongs to a whole tile with the rows beneath it, so sorting cannot part them.
        int rank = 0;
        QList<OptionRow> rows;
    };

    // Takes direct options first, then the entry's own groups, then links, and orders the tiles by
    // rank at the end. parent must not be null: its children are matched to the options, and below
    // an unselected option it is a placeholder.
    QList<OptionRow> level(const SelectionEntry& entry, const SelectionPtr& parent, const QString& parentGroupName,
                           int depth)
    {
        QList<Item> items;
        for (const SelectionEntry& child : orEmpty(entry.selectionEntries)) {
            if (source.hidden(child)) {
                continue;
            }
            // A stored entryId can be a path, so only its last segment is compared: "a::b" belongs
            // to the option with id "b".
            const SelectionPtr option =
                firstChild(*parent, [&](const Selection& s) { return lastSection(s.entryId) == child.id; });
            items.append({0, optionTile(source.forDisplay(child), option, parent, parentGroupName, {}, depth)});
        }
        for (const SelectionEntryGroup& group : orEmpty(entry.selectionEntryGroups)) {
            if (source.hidden(group) || !hasUnhiddenElements(group)) {
                continue;
            }
            items.append({levelRank(group.name), groupTile(group, parent, parentGroupName, depth)});
        }
        for (const EntryLink& link : orEmpty(entry.entryLinks)) {
            const ResolvedEntry resolved = source.resolveLink(link);
            if (const auto* linked = std::get_if<SelectionEntry>(&resolved)) {
                if (linked->id.isEmpty() || source.hidden(*linked)) {
                    continue;
                }
                // A child whose entryId contains the link's id wins. Failing that, one that ends
                // in the link's target is taken, but only if it has no group, so that a group's
                // selection is not shown as this option.
                SelectionPtr option =
                    firstChild(*parent, [&](const Selection& s) { return s.entryId.contains(link.id); });
                if (!option) {
                    option = firstChild(*parent, [&](const Selection& s) {
                        return lastSection(s.entryId) == link.targetId && s.entryGroupId.value_or(QString()).isEmpty();
                    });
                }
                items.append({0, optionTile(source.forDisplay(*linked), option, parent, parentGroupName, link.id, depth)});
            } else {
                const auto& group = std::get<SelectionEntryGroup>(resolved);
                if (group.id.isEmpty() || source.hidden(group)) {
                    continue;
                }
                // A linked group starts a path of its own.
                items.append({levelRank(group.name), groupTile(group, parent, QString(), depth)});
            }
        }
        // The stable sort keeps the order of equal ranks. A plain option (0), an Enhancements
        // group (2) and a Warlord group (1) come out as option, Warlord, Enhancements.
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rank < b.rank; });
        QList<OptionRow> rows;
        for (Item& item : items) {
            rows.append(std::move(item.rows));
        }
        return rows;
    }

    // Looks one level down only: a nested group counts when it is not hidden, even if it has
    // nothing to show itself. Links to a placeholder or to an empty id do not count.
    bool hasUnhiddenElements(const SelectionEntryGroup& group)
    {
        for (const SelectionEntry& e : group.selectionEntries) {
            if (!source.hidden(source.processed(e))) {
                return true;
            }
        }
        for (const SelectionEntryGroup& g : orEmpty(group.selectionEntryGroups)) {
            if (!source.hidden(g)) {
                return true;
            }
        }
        for (const EntryLink& link : orEmpty(group.entryLinks)) {
            const ResolvedEntry resolved = source.resolveLink(link);
            if (isPlaceholder(resolved) || resolvedId(resolved).isEmpty()) {
                continue;
            }
            const bool hidden = std::visit([&](const auto& item) { return source.hidden(item); }, resolved);
            if (!hidden) {
                return true;
            }
        }
        return false;
    }

    // Fills the fields that only open tiles carry. The flags differ by caller: an option gets
    // rules only with a selection, an entry of a group gets rules but no keywords.
    void addDetails(OptionRow& row, const SelectionEntry& entry, const Selection& shownFor, bool withRules,
                    bool detachment, bool withKeywords)
    {
        row.profiles = source.profileBlock(entry, shownFor);
        if (withRules) {
            row.rules = source.rulesOf(entry.rules, detachment);
            row.detachmentRules = detachment;
        }
        if (withKeywords) {
            for (const CategoryLink& link : orEmpty(entry.categoryLinks)) {
                row.keywords << link.name;
            }
        }
    }

    // Rules are left out here, so each caller adds its own test: optionTile() for the selection's
    // rules, groupEntryTile() for the entry's.
    static bool hasContent(const SelectionEntry& e)
    {
        return !orEmpty(e.selectionEntries).isEmpty() || !orEmpty(e.entryLinks).isEmpty()
               || !orEmpty(e.selectionEntryGroups).isEmpty() || !orEmpty(e.profiles).isEmpty()
               || !orEmpty(e.categoryLinks).isEmpty();
    }

    QList<OptionRow> optionTile(const SelectionEntry& entry, const SelectionPtr& option, const SelectionPtr& parent,
                                const QString& groupPath, const QString& linkId, int depth)
    {
        OptionRow row;
        row.kind = OptionRow::Kind::Option;
        row.depth = depth;
        // The selection's id is part of the key, so an option e under parent p goes from "e__p" to
        // "e_s_p" once it has a selection s, and update() then sees a different row.
        row.key = entry.id + QLatin1Char('_') + (option ? option->id : QString()) + QLatin1Char('_') + parent->id;
        row.name = entry.name;
        row.entry = entry;
        row.option = option;
        row.parent = parent;
        row.entryLinkId = linkId;
        row.groupPath = groupPath;
        row.checkbox = hasSingleSelectionConstraint(entry, option.get(), *parent, [&](const Modifier& m) {
            return source.conditionsHold(m, entry, option.get());
        });
        if (option) {
            const QString key = pathKey(*option);
            // Siblings with the same path key count as one option, so numbers of 2 and 3 show as
            // 5. An option with an empty entryId stays unchecked with a count of 0.
            row.checked = !option->entryId.isEmpty()
                          && std::any_of(orEmpty(parent->selections).begin(), orEmpty(parent->selections).end(),
                                         [&](const SelectionPtr& c) { return pathKey(*c) == key; });
            row.count = aggregateCount(*parent, *option);
        }
        row.expandable = hasContent(entry) || (option && !orEmpty(option->rules).isEmpty());
        row.expanded = state.expanded->contains(row.key);
        QList<OptionRow> rows;
        if (!row.expanded) {
            rows << row;
            return rows;
        }
        // level() dereferences its parent without a test, so an option without a selection needs
        // the placeholder here.
        const SelectionPtr below = option ? option : placeholderSelection();
        addDetails(row, entry, *below, option != nullptr, parent->name.contains(QLatin1String("Detachment")), true);
        rows << row;
        rows.append(level(entry, below, groupPath, depth + 1));
        return rows;
    }

    // Gives the title row and, when open, the entries, the nested groups and the linked groups in
    // that order. The result is empty for a group that is hidden or has nothing to show; nested
    // and linked groups rely on that test here, as their callers check less.
    QList<OptionRow> groupTile(const SelectionEntryGroup& group, const SelectionPtr& parent,
                               const QString& parentGroupName, int depth)
    {
        QList<OptionRow> rows;
        if (source.hidden(group) || !hasUnhiddenElements(group)) {
            return rows;
        }
        OptionRow row;
        row.kind = OptionRow::Kind::Group;
        row.depth = depth;
        row.key = QStringLiteral("group_") + group.id + QLatin1Char('_') + parent->id;
        row.name = group.name;
        row.groupId = group.id;
        row.parent = parent;
        row.expandable = true;
        row.expanded = state.expanded->contains(row.key);
        const bool closedByPlayer = state.closedGroups && state.closedGroups->contains(row.key);
        // A group opens by itself only if the player has not closed it, its name and path allow it
        // and the source agrees. Its key then stays in the caller's set. Closing such a group
        // therefore takes two steps, out of expanded and into closedGroups; with the first alone
        // the next build would open it again.
        if (!row.expanded && !closedByPlayer && !startsClosed(group.name, parentGroupName, source.crusade())
            && source.groupsStartExpanded()) {
            state.expanded->insert(row.key);
            row.expanded = true;
        }
        const QString path = childGroupPath(parentGroupName, group.id);
        row.groupPath = path;
        QList<SelectionPtr> members;
        for (const SelectionPtr& child : orEmpty(parent->selections)) {
            if (storageInExactGroup(child->entryGroupId, path)) {
                members << child;
            }
        }
        // The first member alone decides: either it is a model, or it has children and all of them
        // are models. The test for no children is needed because all_of is true for an empty list.
        bool modelsOnly = false;
        if (!members.isEmpty()) {
            const Selection& first = *members.first();
            const QList<SelectionPtr>& kids = orEmpty(first.selections);
            modelsOnly = first.type.value_or(QString()) == QLatin1String("model")
                         || (!kids.isEmpty() && std::all_of(kids.begin(), kids.end(), [](const SelectionPtr& k) {
                                return k->type.value_or(QString()) == QLatin1String("model");
                            }));
        }
        row.count = countSelectionsInGroup(*parent, path, modelsOnly);
        rows << row;
        if (!row.expanded) {
            return rows;
        }
        QList<std::pair<SelectionEntry, QString>> entries;
        for (const SelectionEntry& e : group.selectionEntries) {
            SelectionEntry processed = source.processed(e);
            if (!source.hidden(processed)) {
                entries.append({processed, QString()});
            }
        }
        // A group id that is reachable more than once is listed once: nested groups win over
        // links, and among links the first wins.
        QSet<QString> ownGroups;
        for (const SelectionEntryGroup& g : orEmpty(group.selectionEntryGroups)) {
            ownGroups.insert(g.id);
        }
        QList<SelectionEntryGroup> linkedGroups;
        QSet<QString> taken;
        for (const EntryLink& link : orEmpty(group.entryLinks)) {
            const ResolvedEntry resolved = source.resolveLink(link);
            if (const auto* g = std::get_if<SelectionEntryGroup>(&resolved)) {
                if (!source.hidden(*g) && !ownGroups.contains(g->id) && !taken.contains(g->id)) {
                    taken.insert(g->id);
                    linkedGroups << *g;
                }
            } else {
                const auto& e = std::get<SelectionEntry>(resolved);
                if (e.name != QLatin1String("Default Entry") && !source.hidden(e)) {
                    entries.append({e, link.id});
                }
            }
        }
        const bool single = source.singleChoice(group, *parent);
        for (const auto& [entry, linkId] : entries) {
            rows.append(groupEntryTile(entry, linkId, group, members, parent, path, single, depth + 1));
        }
        for (const SelectionEntryGroup& g : orEmpty(group.selectionEntryGroups)) {
            if (!source.hidden(g)) {
                rows.append(groupTile(g, parent, path, depth + 1));
            }
        }
        for (const SelectionEntryGroup& g : linkedGroups) {
            rows.append(groupTile(g, parent, path, depth + 1));
        }
        return rows;
    }

    // Works on the members already picked for this group, so a selection of the same entry in an
    // unrelated group adds nothing to the row.
    QList<OptionRow> groupEntryTile(const SelectionEntry& entry, const QString& linkId, const SelectionEntryGroup& group,
                                    const QList<SelectionPtr>& members, const SelectionPtr& parent,
                                    const QString& path, bool single, int depth)
    {
        const QString section = lastSection(entry.id);
        OptionRow row;
        row.kind = OptionRow::Kind::GroupEntry;
        row.depth = depth;
        // Unlike the key of an option, this one leaves out the entry's own selection, so an open
        // entry stays open when it is ticked or cleared.
        row.key = QStringLiteral("entry_") + path + QLatin1Char('_') + entry.id + QLatin1Char('_') + linkId
                  + QLatin1Char('_') + parent->id;
        row.entryLinkId = linkId;
        row.groupPath = path;
        row.groupId = group.id;
        row.parent = parent;
        row.singleChoice = single;
        row.checkbox = single;
        // The first match becomes the row's option, while the count adds up all matches: members
        // with 1 and 2 give 3.
        for (const SelectionPtr& m : members) {
            if (lastSection(m->entryId) == section) {
                if (!row.option) {
                    row.option = m;
                }
                row.count += m->number;
            }
        }
        row.checked = std::any_of(members.begin(), members.end(),
                                  [&](const SelectionPtr& m) { return lastSection(m->entryId) == entry.id; });
        const SelectionEntry shown = source.forDisplay(entry);
        row.entry = shown;
        row.name = shown.name;
        row.costText = source.entryCostText(entry);
        row.expandable = hasContent(shown) || !orEmpty(shown.rules).isEmpty();
        row.expanded = state.openGroupEntries && state.openGroupEntries->contains(row.key);
        QList<OptionRow> rows;
        if (!row.expanded) {
            rows << row;
            return rows;
        }
        const SelectionPtr below = row.option ? row.option : placeholderSelection();
        addDetails(row, shown, *below, true, group.name.contains(QLatin1String("Detachment")), false);
        rows << row;
        rows.append(level(shown, below, path, depth + 1));
        return rows;
    }
};

// Decides whether two rows are the same place in the tree. update() lines up the old and new lists
// with it and leaves differences in content to looksLike().
bool sameIdentity(const OptionRow& a, const OptionRow& b)
{
    return a.kind == b.kind && a.depth == b.depth && a.key == b.key;
}

} // namespace

// The entry, option, parent and path are not compared. A change in them sends no signal, but
// update() still stores the new row.
bool OptionRow::looksLike(const OptionRow& o) const
{
    return sameIdentity(*this, o) && name == o.name && checkbox == o.checkbox && checked == o.checked
           && count == o.count && expandable == o.expandable && expanded == o.expanded && costText == o.costText
           && profiles == o.profiles && rules == o.rules && detachmentRules == o.detachmentRules
           && keywords == o.keywords;
}

SelectionPtr placeholderSelection()
{
    auto placeholder = Selection::create(QString(), QString(), QStringLiteral("Default Selection"), 0);
    return placeholder;
}

QList<OptionRow> buildOptionRows(OptionTreeSource& source, const SelectionEntry& entry, const SelectionPtr& parent,
                                 OptionTreeState state)
{
    // Without a set from the caller, groups that open by themselves are noted in a set that lasts
    // for this call only.
    QSet<QString> scratch;
    if (!state.expanded) {
        state.expanded = &scratch;
    }
    Builder builder{source, state};
    return builder.level(entry, parent, QString(), 0);
}

int OptionTreeModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

const OptionRow* OptionTreeModel::row(int index) const
{
    return index >= 0 && index < m_rows.size() ? &m_rows[index] : nullptr;
}

QVariant OptionTreeModel::data(const QModelIndex& index, int role) const
{
    const OptionRow* r = row(index.row());
    if (!r || index.parent().isValid()) {
        return {};
    }
    switch (role) {
    case KindRole:
        return r->kind == OptionRow::Kind::Group ? QStringLiteral("group")
               : r->kind == OptionRow::Kind::GroupEntry ? QStringLiteral("groupEntry")
                                                        : QStringLiteral("option");
    case DepthRole:
        return r->depth;
    case KeyRole:
        return r->key;
    case Qt::DisplayRole:
    case NameRole:
        return r->name;
    case CheckboxRole:
        return r->checkbox;
    case CheckedRole:
        return r->checked;
    case CountRole:
        return r->count;
    case ExpandableRole:
        return r->expandable;
    case ExpandedRole:
        return r->expanded;
    case CostTextRole:
        return r->costText;
    case ProfilesRole:
        return r->profiles;
    case RulesRole:
        return r->rules;
    case DetachmentRulesRole:
        return r->detachmentRules;
    case KeywordsRole:
        return r->keywords;
    default:
        return {};
    }
}

// A new role needs a name here for delegates and a case in data().
QHash<int, QByteArray> OptionTreeModel::roleNames() const
{
    return {{KindRole, "kind"},
            {DepthRole, "depth"},
            {KeyRole, "key"},
            {NameRole, "name"},
            {CheckboxRole, "checkbox"},
            {CheckedRole, "checked"},
            {CountRole, "count"},
            {ExpandableRole, "expandable"},
            {ExpandedRole, "expanded"},
            {CostTextRole, "costText"},
            {ProfilesRole, "profiles"},
            {RulesRole, "rules"},
            {DetachmentRulesRole, "detachmentRules"},
            {KeywordsRole, "keywords"}};
}

// Keeps the equal runs at the start and the end and replaces what lies between. Old A B C D
// against new A X D gives a prefix of 1 and a suffix of 1: B and C are removed and X is inserted.
void OptionTreeModel::update(QList<OptionRow> rows)
{
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && sameIdentity(m_rows[prefix], rows[prefix])) {
        ++prefix;
    }
    qsizetype suffix = 0;
    // Subtracting the prefix keeps the two runs from overlapping. Going from A A to A gives prefix
    // 1 and suffix 0, so one row is removed.
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && sameIdentity(m_rows[oldCount - 1 - suffix], rows[newCount - 1 - suffix])) {
        ++suffix;
    }
    QList<int> changed;
    for (qsizetype i = 0; i < prefix; ++i) {
        if (!m_rows[i].looksLike(rows[i])) {
            changed << int(i);
        }
    }
    for (qsizetype i = 0; i < suffix; ++i) {
        if (!m_rows[oldCount - 1 - i].looksLike(rows[newCount - 1 - i])) {
            // The index is that of the new list, because dataChanged goes out after rows have
            // moved.
            changed << int(newCount - 1 - i);
        }
    }
    const qsizetype oldMiddle = oldCount - prefix - suffix;
    const qsizetype newMiddle = newCount - prefix - suffix;
    if (oldMiddle > 0) {
        // Each change to m_rows has to lie between its begin and end call for views to stay in
        // step. An empty middle is skipped, as its last index would come before its first.
        beginRemoveRows({}, int(prefix), int(prefix + oldMiddle - 1));
        m_rows.remove(prefix, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, int(prefix), int(prefix + newMiddle - 1));
        for (qsizetype i = 0; i < newMiddle; ++i) {
            m_rows.insert(prefix + i, rows[prefix + i]);
        }
        endInsertRows();
    }
    // Kept rows take their new contents here. The row count already matches, so no reset is
    // needed, and dataChanged must follow this line so that readers find the new values.
    m_rows = std::move(rows);
    for (int i : changed) {
        emit dataChanged(index(i), index(i));
    }
    if (oldCount != newCount) {
        emit countChanged();
    }
}

} // namespace varnhold
