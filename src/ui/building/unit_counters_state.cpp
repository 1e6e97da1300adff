/*
 * Edits the counters of one chosen unit directly on the roster's selection and stores the roster
 * after each change. A unit has to be set through open or openFor first; without one the rows are
 * empty and the edits do nothing. Every edit ends in storeAndReopen, which announces the new rows,
 * starts an asynchronous save and asks for the dialog again. Saves may overlap, so the running
 * ones are counted rather than flagged.
 */
#include "ui/building/unit_counters_state.h"

#include "engine/app_controller.h"
#include "ui/building/roster_level_save.h"
#include "ui/building/roster_notes_counters_rules.h"
#include "ui/widgets/notifier.h"

#include <QPointer>

namespace varnhold {

namespace {

// Searches depth first, so a selection is tested before the ones nested in it and the first match
// in that order is returned. Null entries are skipped, and null comes back when nothing matches.
SelectionPtr findUnit(const QList<SelectionPtr>& selections, const QString& id)
{
    for (const SelectionPtr& s : selections) {
        if (!s) {
            continue;
        }
        if (s->id == id) {
            return s;
        }
        if (SelectionPtr inner = findUnit(orEmpty(s->selections), id)) {
            return inner;
        }
    }
    return nullptr;
}

} // namespace

UnitCountersState::UnitCountersState(AppController& controller, UnitCountersServices services, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_services(std::move(services))
{
}

void UnitCountersState::open(SelectionPtr unit)
{
    m_unit = std::move(unit);
    // The rows are announced before the dialog is requested, so bindings already read the new unit
    // when it appears.
    emit changed();
    emit countersDialogRequested();
}

bool UnitCountersState::openFor(const QString& unitId)
{
    const ArmyListPtr& roster = m_controller.currentArmyList();
    if (!roster) {
        return false;
    }
    for (const ForcePtr& force : roster->forces()) {
        if (SelectionPtr unit = force ? findUnit(force->selections, unitId) : nullptr) {
            open(unit);
            return true;
        }
    }
    return false;
}

QString UnitCountersState::unitName() const
{
    return m_unit ? m_unit->name : QString();
}

QVariantList UnitCountersState::counterRows() const
{
    QVariantList rows;
    if (!m_unit || !m_unit->counters) {
        return rows;
    }
    for (const QString& name : m_unit->counters->keys()) {
        rows.append(QVariantMap{{QStringLiteral("name"), name},
                                {QStringLiteral("value"), QString::number(m_unit->counters->value(name))}});
    }
    return rows;
}

void UnitCountersState::editCounter(const QString& name, const QString& value)
{
    emit counterDialogRequested(name, value);
}

// An empty originalName adds a counter; otherwise the named one is changed. A refused name leaves
// the unit untouched and returns false, even when there is no notifier to show the reason.
bool UnitCountersState::saveCounter(const QString& originalName, const QString& name, const QString& valueText)
{
    if (!m_unit) {
        return false;
    }
    const QStringList existing = m_unit->counters ? m_unit->counters->keys() : QStringList();
    if (const QString why = notes_counters::refusal(existing, originalName, name, QStringLiteral("Counter"));
        !why.isEmpty()) {
        if (m_services.notifier) {
            m_services.notifier->show(QStringLiteral("Error"), why, 2000);
        }
        return false;
    }
    const QString stored = notes_counters::storedName(name);
    // Names are compared in their stored form, so only a real rename removes the old entry.
    // Changing "Wounds" to "Hits" removes "Wounds" and then sets "Hits"; keeping "Wounds" just
    // overwrites its value.
    if (!originalName.isEmpty() && notes_counters::storedName(originalName) != stored) {
        m_unit->removeCounter(originalName);
    }
    m_unit->setCounter(stored, notes_counters::parseCounterValue(valueText));
    storeAndReopen();
    return true;
}

void UnitCountersState::incrementCounter(const QString& name)
{
    if (m_unit) {
        m_unit->incrementCounter(name);
        storeAndReopen();
    }
}

void UnitCountersState::decrementCounter(const QString& name)
{
    if (m_unit) {
        m_unit->decrementCounter(name);
        storeAndReopen();
    }
}

void UnitCountersState::duplicateCounter(const QString& name)
{
    if (m_unit) {
        m_unit->duplicateCounter(name);
        storeAndReopen();
    }
}

void UnitCountersState::removeCounter(const QString& name)
{
    if (m_unit) {
        m_unit->removeCounter(name);
        storeAndReopen();
    }
}

// The save is not awaited. A QCoro task starts running when called, so save() has already raised
// the pending count, if there is a roster, by the time the dialog is requested, and the dialog
// does not wait for the storing to finish.
void UnitCountersState::storeAndReopen()
{
    emit changed();
    save();
    emit countersDialogRequested();
}

QCoro::Task<> UnitCountersState::save()
{
    // Held by value so that this roster stays referenced across the await, even if the controller
    // switches to another one meanwhile.
    const ArmyListPtr roster = m_controller.currentArmyList();
    if (!roster) {
        co_return;
    }
    QPointer<UnitCountersState> self(this);
    // Two quick steps can take this to 2; it returns to 0 only when both saves are done.
    ++m_pendingSaves;
    emit pendingSavesChanged();
    auto saving = saveAndSync(m_controller, roster, m_services.syncList);
    co_await std::move(saving);
    // This object may be destroyed while the save is suspended, and its members must not be
    // touched after that.
    if (!self) {
        co_return;
    }
    --m_pendingSaves;
    emit pendingSavesChanged();
}

} // namespace varnhold
