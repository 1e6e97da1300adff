#pragma once

// A list model that changes row by row: given the next rows, it updates,
// inserts, moves or removes only those that differ by key, so a view keeps
// its delegates and its place (a row being swiped or a menu being open is not
// rebuilt, and a list scrolled down stays there).

#include <QAbstractListModel>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace varnhold {

// Brings `rows` to `next` by key with the fewest row signals.
class KeyedRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    template <typename Row, typename Key, typename Same>
    void replaceRows(QList<Row>& rows, const QList<Row>& next, Key key, Same same)
    {
        QSet<QString> nextKeys;
        for (const Row& r : next) {
            nextKeys.insert(key(r));
        }
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (!nextKeys.contains(key(rows[i]))) {
                beginRemoveRows({}, int(i), int(i));
                rows.removeAt(i);
                endRemoveRows();
            }
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            const QString k = key(next[i]);
            if (i >= rows.size() || key(rows[i]) != k) {
                qsizetype from = -1;
                for (qsizetype j = i + 1; j < rows.size(); ++j) {
                    if (key(rows[j]) == k) {
                        from = j;
                        break;
                    }
                }
                if (from < 0) {
                    beginInsertRows({}, int(i), int(i));
                    rows.insert(i, next[i]);
                    endInsertRows();
                    continue;
                }
                beginMoveRows({}, int(from), int(from), {}, int(i));
                rows.move(from, i);
                endMoveRows();
            }
            if (!same(rows[i], next[i])) {
                rows[i] = next[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
        }
    }
};

// Rows handed over as one list of maps, each named by its field `keyName`;
// a delegate reads the whole map as `modelData`. For views whose state gives
// its rows as one list, read again whenever anything in them changes.
class KeyedRows : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(QString keyName READ keyName WRITE setKeyName NOTIFY keyNameChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)

public:
    using KeyedRowsModel::KeyedRowsModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList rows() const { return m_rows; }
    void setRows(const QVariantList& rows);
    QString keyName() const { return m_keyName; }
    void setKeyName(const QString& name);
    int count() const { return int(m_rows.size()); }

signals:
    void rowsChanged();
    void keyNameChanged();

private:
    QString keyOf(const QVariant& row) const;

    QVariantList m_rows;
    QString m_keyName = QStringLiteral("key");
};

} // namespace varnhold
