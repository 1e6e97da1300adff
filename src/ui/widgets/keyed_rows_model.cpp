/*
 * Serves a list of maps to views under a single role and feeds each new list through the keyed
 * diff of the base class, falling back to a full reset when that does not reach the same rows.
 */
#include "keyed_rows_model.h"

namespace varnhold {

int KeyedRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::UserRole) {
        return {};
    }
    return m_rows[index.row()];
}

QHash<int, QByteArray> KeyedRows::roleNames() const
{
    return {{Qt::UserRole, "modelData"}};
}

QString KeyedRows::keyOf(const QVariant& row) const
{
    return row.toMap().value(m_keyName).toString();
}

void KeyedRows::setRows(const QVariantList& rows)
{
    replaceRows(
        m_rows, rows, [this](const QVariant& row) { return keyOf(row); },
        [](const QVariant& a, const QVariant& b) { return a == b; });
    // Two rows of one key cannot be told apart: taken whole.
    if (m_rows != rows) {
        // For example, going from two rows keyed "a" to one, the diff removes neither, as the key
        // is still wanted.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    emit rowsChanged();
}

void KeyedRows::setKeyName(const QString& name)
{
    if (name == m_keyName) {
        return;
    }
    m_keyName = name;
    // Rows named by other fields are other rows.
    beginResetModel();
    endResetModel();
    emit keyNameChanged();
}

} // namespace varnhold
