#pragma once

// The editor's lists as models that change row by row: a roster edit updates,
// inserts, moves or removes only the rows it touched, so the views keep their
// delegates (and a row being swiped or a menu being open is not rebuilt).

#include "ui/widgets/keyed_rows_model.h"

#include <QHash>
#include <QStringList>

namespace varnhold {

struct UnitRow {
    QString unitId;
    QString title;
    QString costText;
    QStringList lines;
    bool operator==(const UnitRow&) const = default;
};

// The unit rows of one category of one force.
class UnitRowsModel : public KeyedRowsModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { RowKeyRole = Qt::UserRole + 1, UnitIdRole, TitleRole, CostTextRole, LinesRole };

    explicit UnitRowsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<UnitRow>& rows() const { return m_rows; }
    void setRows(const QList<UnitRow>& rows);

signals:
    void countChanged();

private:
    QList<UnitRow> m_rows;
};

struct CategoryBlock {
    QString categoryId;
    QString name;
    QString costText;
    QList<UnitRow> units;
};

// The category rows of one force, each holding its unit rows.
class CategoryBlocksModel : public KeyedRowsModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { CategoryIdRole = Qt::UserRole + 1, NameRole, CostTextRole, UnitsRole };

    explicit CategoryBlocksModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    void setBlocks(const QList<CategoryBlock>& blocks);
    UnitRowsModel* unitsOf(const QString& categoryId) const;
    QStringList categoryIds() const;

signals:
    void countChanged();

private:
    struct Row {
        QString categoryId;
        QString name;
        QString costText;
        UnitRowsModel* units = nullptr;
    };
    QList<Row> m_rows;
};

} // namespace varnhold
