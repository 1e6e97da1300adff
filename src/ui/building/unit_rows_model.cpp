/*
 * Provides the list models behind the roster screen: one row per category, each carrying a nested
 * model with that category's units. New data enters through setBlocks, which passes the units on
 * to the nested models and then replaces its own rows through the shared replaceRows helper,
 * giving it a key and an equality test. Nested models are reused by category id, so a view bound
 * to one keeps it across updates. The outer model owns them and deletes those whose category has
 * gone.
 */
#include "ui/building/unit_rows_model.h"

namespace varnhold {

// ---- UnitRowsModel --------------------------------------------------------------------------------

UnitRowsModel::UnitRowsModel(QObject* parent) : KeyedRowsModel(parent) {}

// The list is flat, so a valid parent has no children.
int UnitRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant UnitRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const UnitRow& row = m_rows[index.row()];
    switch (role) {
    case RowKeyRole:
        // A removed row's key is never handed to another unit.
        return QStringLiteral("selection_") + row.unitId;
    case UnitIdRole:
        return row.unitId;
    case TitleRole:
        return row.title;
    case CostTextRole:
        return row.costText;
    case LinesRole:
        return row.lines;
    default:
        return {};
    }
}

QHash<int, QByteArray> UnitRowsModel::roleNames() const
{
    return {{RowKeyRole, "rowKey"}, {UnitIdRole, "unitId"}, {TitleRole, "title"}, {CostTextRole, "costText"},
            {LinesRole, "lines"}};
}

// Rows are matched by unit id and compared as a whole. The count signal is sent only when the size
// differs, so swapping one unit for another changes rows without it.
void UnitRowsModel::setRows(const QList<UnitRow>& rows)
{
    const qsizetype before = m_rows.size();
    replaceRows(m_rows, rows, [](const UnitRow& r) { return r.unitId; },
                [](const UnitRow& a, const UnitRow& b) { return a == b; });
    if (m_rows.size() != before) {
        emit countChanged();
    }
}

// ---- CategoryBlocksModel --------------------------------------------------------------------------

CategoryBlocksModel::CategoryBlocksModel(QObject* parent) : KeyedRowsModel(parent) {}

int CategoryBlocksModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CategoryBlocksModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    switch (role) {
    case CategoryIdRole:
        return row.categoryId;
    case NameRole:
        return row.name;
    case CostTextRole:
        return row.costText;
    case UnitsRole:
        return QVariant::fromValue<QObject*>(row.units);
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryBlocksModel::roleNames() const
{
    return {{CategoryIdRole, "categoryId"}, {NameRole, "name"}, {CostTextRole, "costText"}, {UnitsRole, "units"}};
}

// Going from categories A and B to B and C keeps B's nested model, creates one for C and drops
// A's. Category ids must be distinct within a call: two blocks with the same known id would get
// the same nested model, and the second would overwrite the rows of the first.
void CategoryBlocksModel::setBlocks(const QList<CategoryBlock>& blocks)
{
    QList<Row> next;
    next.reserve(blocks.size());
    for (const CategoryBlock& block : blocks) {
        UnitRowsModel* units = unitsOf(block.categoryId);
        if (!units) {
            units = new UnitRowsModel(this);
        }
        // Unit changes are signalled by the nested model itself, which is why the outer comparison
        // below needs only the pointer and not the units.
        units->setRows(block.units);
        next.append(Row{block.categoryId, block.name, block.costText, units});
    }
    QList<UnitRowsModel*> kept;
    for (const Row& r : next) {
        kept << r.units;
    }
    // Collected before replaceRows, since m_rows is the only place that still refers to the old
    // models.
    QList<UnitRowsModel*> dropped;
    for (const Row& r : m_rows) {
        if (!kept.contains(r.units)) {
            dropped << r.units;
        }
    }
    const qsizetype before = m_rows.size();
    replaceRows(m_rows, next, [](const Row& r) { return r.categoryId; },
                [](const Row& a, const Row& b) {
                    return a.name == b.name && a.costText == b.costText && a.units == b.units;
                });
    // Deleted only after the rows have been replaced, and then deferred to the event loop, so that
    // delegates still bound to a dropped model do not lose it in the middle of the update.
    for (UnitRowsModel* units : dropped) {
        units->deleteLater();
    }
    if (m_rows.size() != before) {
        emit countChanged();
    }
}

// Looks in the current rows, so during setBlocks it still finds the models of the previous state.
// The result is null for an unknown category, and the pointer stays valid only while its category
// remains in the model.
UnitRowsModel* CategoryBlocksModel::unitsOf(const QString& categoryId) const
{
    for (const Row& r : m_rows) {
        if (r.categoryId == categoryId) {
            return r.units;
        }
    }
    return nullptr;
}

QStringList CategoryBlocksModel::categoryIds() const
{
    QStringList ids;
    for (const Row& r : m_rows) {
        ids << r.categoryId;
    }
    return ids;
}

} // namespace varnhold
