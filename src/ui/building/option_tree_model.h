#pragma once

// The option tree of the selection editor as flat rows with a depth: options,
// groups and the entries of groups, built from the unit's catalogue entry and
// its current selections. Closed tiles contribute their title row only. The
// model swaps in a new build by changing only the rows that differ.

#include "engine/resolved_entry.h"
#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"

#include <QAbstractListModel>
#include <QSet>
#include <QVariantList>

namespace varnhold {

// The answers of the game data and the roster engine the tree is built from.
class OptionTreeSource {
public:
    virtual ~OptionTreeSource() = default;
    virtual bool hidden(const SelectionEntry& entry) = 0;
    virtual bool hidden(const SelectionEntryGroup& group) = 0;
    virtual SelectionEntry processed(const SelectionEntry& entry) = 0;
    // Groups allowed.
    virtual ResolvedEntry resolveLink(const EntryLink& link) = 0;
    // With the profiles and rules reached through info links.
    virtual SelectionEntry forDisplay(const SelectionEntry& entry) = 0;
    virtual bool singleChoice(const SelectionEntryGroup& group, const Selection& parent) = 0;
    // A modifier of the entry judged for the option's selection (or none).
    virtual bool conditionsHold(const Modifier& modifier, const SelectionEntry& entry, const Selection* option) = 0;
    virtual QString entryCostText(const SelectionEntry& entry) = 0;
    virtual bool crusade() = 0;
    virtual bool groupsStartExpanded() = 0;
    // The details of an open tile.
    virtual QVariantList profileBlock(const SelectionEntry& entry, const Selection& shownFor) = 0;
    virtual QVariantList rulesOf(const OptList<Rule>& rules, bool detachment) = 0;
};

struct OptionRow {
    enum class Kind { Option, Group, GroupEntry };
    Kind kind = Kind::Option;
    int depth = 0;
    QString key;
    QString name;
    SelectionEntry entry;
    QString groupId;
    // Null for an option without a selection.
    SelectionPtr option;
    // Never null; a placeholder below an option without a selection.
    SelectionPtr parent;
    QString entryLinkId;
    QString groupPath;
    bool singleChoice = false;
    bool checkbox = false;
    bool checked = false;
    qint64 count = 0;
    bool expandable = false;
    bool expanded = false;
    QString costText;
    // Filled while the tile is open.
    QVariantList profiles;
    QVariantList rules;
    bool detachmentRules = false;
    QStringList keywords;

    // What the view shows of the row; rows with equal keys and looks need no update.
    bool looksLike(const OptionRow& other) const;
};

struct OptionTreeState {
    // Keys of open option and group tiles; groups that start open add theirs.
    QSet<QString>* expanded = nullptr;
    // Keys of open entries of groups, kept apart from the screen's set.
    const QSet<QString>* openGroupEntries = nullptr;
    // Groups the player closed: they do not open again by themselves.
    const QSet<QString>* closedGroups = nullptr;
};

// The rows of the entry's options under the parent, as shown now.
QList<OptionRow> buildOptionRows(OptionTreeSource& source, const SelectionEntry& entry,
                                 const SelectionPtr& parent, OptionTreeState state);

// The stand-in for an option without a selection.
SelectionPtr placeholderSelection();

class OptionTreeModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        DepthRole,
        KeyRole,
        NameRole,
        CheckboxRole,
        CheckedRole,
        CountRole,
        ExpandableRole,
        ExpandedRole,
        CostTextRole,
        ProfilesRole,
        RulesRole,
        DetachmentRulesRole,
        KeywordsRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Keeps the rows that stay, signals only the rows inserted, removed or changed.
    void update(QList<OptionRow> rows);
    const QList<OptionRow>& rows() const { return m_rows; }
    const OptionRow* row(int index) const;

signals:
    void countChanged();

private:
    QList<OptionRow> m_rows;
};

} // namespace varnhold
