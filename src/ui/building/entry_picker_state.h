#pragma once

// The entry picker of one category and force: the entries the force can take
// there with their prices, adding one by a tap (the picker closes) or by its
// quick-add button (the picker stays), the datasheet lookup of an entry, and in
// the "Configuration" category the roster's own notes and counters.

#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"
#include "ui/building/entry_picker_rules.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class AppController;
class Notifier;
class StratagemService;

// The picker's rows: name, price line and the quick-add mark of each entry.
class EntryPickerModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, EntryIdRole, CostTextRole, JustAddedRole };
    struct Row {
        QString name;
        QString entryId;
        QString costText;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    void setMarks(const QHash<QString, bool>* marks) { m_marks = marks; }
    void markChanged(const QString& entryId);

private:
    QList<Row> m_rows;
    const QHash<QString, bool>* m_marks = nullptr;
};

struct EntryPickerServices {
    Notifier* notifier = nullptr;
    // Opens a route of the roster tab ("/reference-unit" with the datasheet).
    std::function<void(const QString& route, const QVariant& arguments)> navigate;
    // The datasheet of the unit of that name in the roster's catalogue; none when
    // the rules database has no such unit. May throw.
    std::function<QCoro::Task<std::optional<QVariant>>(QString name, QString catalogue)> findReference;
    // Uploads the roster soon; only while a sync engine runs.
    std::function<void(const QString& rosterId)> syncList;

    // findReference over the rules database: the unit of that name whose factions
    // name the catalogue's faction, else the first of that name.
    static std::function<QCoro::Task<std::optional<QVariant>>(QString, QString)> referencesFrom(
        std::shared_ptr<StratagemService> rules);
};

class EntryPickerState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY opened)
    Q_PROPERTY(bool configuration READ isConfiguration NOTIFY opened)
    Q_PROPERTY(QAbstractItemModel* entries READ entries CONSTANT)

public:
    EntryPickerState(AppController& controller, EntryPickerServices services, QObject* parent = nullptr);

    // Fills the picker for the category and force, then asks the view to show it.
    void open(ForcePtr force, CategoryEntry category);
    // The same by ids: the force of the current roster, a category of the game
    // system or the catalogue. False when either is unknown.
    Q_INVOKABLE bool openFor(const QString& forceId, const QString& categoryId);

    QString title() const;
    bool isConfiguration() const;
    QAbstractItemModel* entries() { return &m_model; }
    // The effective entries behind the rows, in row order.
    const QList<SelectionEntry>& offered() const { return m_entries; }
    bool justAdded(const QString& entryId) const { return m_justAdded.value(entryId, false); }

    // ---- For the view ------------------------------------------------------------------------
    Q_INVOKABLE void add(int row);
    Q_INVOKABLE void quickAdd(int row);
    Q_INVOKABLE void lookUpReference(int row);
    Q_INVOKABLE void addNote();
    Q_INVOKABLE void addCounter();

    // ---- The actions ---------------------------------------------------------------------------
    // Adds the row's entry to the force and recalculates the roster; a tap then
    // closes the picker, a quick add keeps it and marks the entry for a moment.
    QCoro::Task<> addEntry(int row, bool quick);
    QCoro::Task<> lookUp(int row);

    // How long the quick-add mark shows, shortened by tests.
    void setMarkDurationMs(int ms) { m_markMs = ms; }

signals:
    void opened();
    void closeRequested();
    // The roster's note and counter dialogs, opened empty to add one.
    void noteRequested();
    void counterRequested();
    void entryAdded(const QString& entryId);

private:
    AppController& m_controller;
    EntryPickerServices m_services;
    EntryPickerEngine m_engine;
    ForcePtr m_force;
    CategoryEntry m_category;
    QList<SelectionEntry> m_entries;
    EntryPickerModel m_model;
    QHash<QString, bool> m_justAdded;
    int m_markMs = 1000;
};

} // namespace varnhold
