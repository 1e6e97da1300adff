#pragma once

// The counters of one unit: the "Counters" dialog's rows with their steps,
// copies and removals, and the "Counter" dialog that adds, renames and sets
// one. Every change is stored with the roster at once and shows the
// "Counters" dialog again; nothing is recalculated.

#include "gamedata/army_list.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>

#include <functional>

namespace varnhold {

class AppController;
class Notifier;

struct UnitCountersServices {
    Notifier* notifier = nullptr;
    // Uploads the roster soon; only while a sync engine runs.
    std::function<void(const QString& rosterId)> syncList;
};

class UnitCountersState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString unitName READ unitName NOTIFY changed)
    Q_PROPERTY(QVariantList counterRows READ counterRows NOTIFY changed)
    Q_PROPERTY(int pendingSaves READ pendingSaves NOTIFY pendingSavesChanged)

public:
    UnitCountersState(AppController& controller, UnitCountersServices services, QObject* parent = nullptr);

    // ---- Entry points: the "Counters" dialog of a unit of the current roster ---------------------
    void open(SelectionPtr unit);
    // By the unit's id; false when the current roster has no such unit.
    Q_INVOKABLE bool openFor(const QString& unitId);

    QString unitName() const;
    // {name, value (text)} in the unit's order.
    QVariantList counterRows() const;
    int pendingSaves() const { return m_pendingSaves; }
    const SelectionPtr& unit() const { return m_unit; }

    // "Edit" and "Add Counter": the "Counter" dialog, filled or empty.
    Q_INVOKABLE void editCounter(const QString& name = {}, const QString& value = QStringLiteral("0"));
    // The "Counter" dialog's "Save": false (with a message) when the name is refused.
    Q_INVOKABLE bool saveCounter(const QString& originalName, const QString& name, const QString& valueText);
    Q_INVOKABLE void incrementCounter(const QString& name);
    Q_INVOKABLE void decrementCounter(const QString& name);
    Q_INVOKABLE void duplicateCounter(const QString& name);
    Q_INVOKABLE void removeCounter(const QString& name);

signals:
    void changed();
    void pendingSavesChanged();
    // Show the "Counters" dialog (after opening and after every change).
    void countersDialogRequested();
    void counterDialogRequested(const QString& name, const QString& value);

private:
    void storeAndReopen();
    QCoro::Task<> save();

    AppController& m_controller;
    UnitCountersServices m_services;
    SelectionPtr m_unit;
    int m_pendingSaves = 0;
};

} // namespace varnhold
