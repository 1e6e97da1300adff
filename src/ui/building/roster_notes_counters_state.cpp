/*
 * Turns the current roster's notes and counters into rows for the view and applies the view's
 * edits to them. Each edit fetches the roster from the controller, changes it in place and calls
 * store(), which announces the new rows and starts an asynchronous save. Without a current roster
 * the edits do nothing. The dialogs are opened by signal, and their input comes back through
 * saveNote() and saveCounter(), which check the name before they touch the roster.
 */
#include "ui/building/roster_notes_counters_state.h"

#include "engine/app_controller.h"
#include "ui/building/roster_level_save.h"
#include "ui/building/roster_notes_counters_rules.h"
#include "ui/widgets/notifier.h"

#include <QPointer>

namespace varnhold {

RosterNotesCountersState::RosterNotesCountersState(AppController& controller, RosterNotesCountersServices services,
                                                   QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_services(std::move(services))
{
    // The rows are read from the controller on demand, so a switch to another roster needs only
    // the signal that an edit sends.
    connect(&controller, &AppController::currentArmyListChanged, this, &RosterNotesCountersState::changed);
    connect(&controller, &AppController::swipeToCopyEnabledChanged, this,
            &RosterNotesCountersState::swipeToCopyChanged);
}

QVariantList RosterNotesCountersState::noteRows() const
{
    QVariantList rows;
    const ArmyListPtr& roster = m_controller.currentArmyList();
    if (!roster || !roster->notes) {
        return rows;
    }
    for (const QString& title : roster->notes->keys()) {
        rows.append(QVariantMap{{QStringLiteral("title"), title},
                                {QStringLiteral("text"), roster->notes->value(title)}});
    }
    return rows;
}

QVariantList RosterNotesCountersState::counterRows() const
{
    QVariantList rows;
    const ArmyListPtr& roster = m_controller.currentArmyList();
    if (!roster || !roster->counters) {
        return rows;
    }
    for (const QString& name : roster->counters->keys()) {
        // As text: a script number would round the largest values.
        rows.append(QVariantMap{{QStringLiteral("name"), name},
                                {QStringLiteral("value"), QString::number(roster->counters->value(name))}});
    }
    return rows;
}

bool RosterNotesCountersState::swipeToCopy() const
{
    return m_controller.swipeToCopyEnabled();
}

void RosterNotesCountersState::editNote(const QString& title, const QString& text)
{
    emit noteDialogRequested(title, text);
}

void RosterNotesCountersState::editCounter(const QString& name, const QString& value)
{
    emit counterDialogRequested(name, value);
}

bool RosterNotesCountersState::saveNote(const QString& originalTitle, const QString& title, const QString& text)
{
    const ArmyListPtr roster = m_controller.currentArmyList();
    if (!roster) {
        return false;
    }
    const QStringList existing = roster->notes ? roster->notes->keys() : QStringList();
    if (const QString why = notes_counters::refusal(existing, originalTitle, title, QStringLiteral("Note"));
        !why.isEmpty()) {
        refuse(why);
        return false;
    }
    const QString stored = notes_counters::storedName(title);
    // A rename removes the old entry, which would otherwise stay beside the new one. Names are
    // compared in stored form: "Plan" retyped as " Plan " is no rename, and nothing is removed.
    if (!originalTitle.isEmpty() && notes_counters::storedName(originalTitle) != stored) {
        roster->removeNamedNote(originalTitle);
    }
    roster->setNamedNote(stored, text);
    store();
    return true;
}

bool RosterNotesCountersState::saveCounter(const QString& originalName, const QString& name, const QString& valueText)
{
    const ArmyListPtr roster = m_controller.currentArmyList();
    if (!roster) {
        return false;
    }
    const QStringList existing = roster->counters ? roster->counters->keys() : QStringList();
    if (const QString why = notes_counters::refusal(existing, originalName, name, QStringLiteral("Counter"));
        !why.isEmpty()) {
        refuse(why);
        return false;
    }
    const QString stored = notes_counters::storedName(name);
    if (!originalName.isEmpty() && notes_counters::storedName(originalName) != stored) {
        roster->removeCounter(originalName);
    }
    // Text that is not a whole number is stored as 0; only the name can make the dialog's save
    // fail.
    roster->setCounter(stored, notes_counters::parseCounterValue(valueText));
    store();
    return true;
}

void RosterNotesCountersState::duplicateNote(const QString& title)
{
    if (const ArmyListPtr roster = m_controller.currentArmyList()) {
        roster->duplicateNamedNote(title);
        store();
    }
}

void RosterNotesCountersState::removeNote(const QString& title)
{
    if (const ArmyListPtr roster = m_controller.currentArmyList()) {
        roster->removeNamedNote(title);
        store();
    }
}

void RosterNotesCountersState::incrementCounter(const QString& name)
{
    if (const ArmyListPtr roster = m_controller.currentArmyList()) {
        roster->incrementCounter(name);
        store();
    }
}

void RosterNotesCountersState::decrementCounter(const QString& name)
{
    if (const ArmyListPtr roster = m_controller.currentArmyList()) {
        roster->decrementCounter(name);
        store();
    }
}

void RosterNotesCountersState::duplicateCounter(const QString& name)
{
    if (const ArmyListPtr roster = m_controller.currentArmyList()) {
        roster->duplicateCounter(name);
        store();
    }
}

void RosterNotesCountersState::removeCounter(const QString& name)
{
    if (const ArmyListPtr roster = m_controller.currentArmyList()) {
        roster->removeCounter(name);
        store();
    }
}

void RosterNotesCountersState::refuse(const QString& message)
{
    // The notifier is optional. Without one the refusal shows no message, but the caller still
    // gets false.
    if (m_services.notifier) {
        m_services.notifier->show(QStringLiteral("Error"), message, 2000);
    }
}

void RosterNotesCountersState::store()
{
    // The signal goes out before the save starts, so the view need not wait for storage. The task
    // is not awaited; a QCoro task runs on when its handle is dropped.
    emit changed();
    save();
}

QCoro::Task<> RosterNotesCountersState::save()
{
    // The coroutine holds its own pointer, so the roster being saved stays the same one if the
    // controller switches to another meanwhile.
    const ArmyListPtr roster = m_controller.currentArmyList();
    if (!roster) {
        co_return;
    }
    QPointer<RosterNotesCountersState> self(this);
    // A count and not a flag, because quick edits can have several saves running: two steps raise
    // it to 2, and the first save to finish lowers it to 1.
    ++m_pendingSaves;
    emit pendingSavesChanged();
    auto saving = saveAndSync(m_controller, roster, m_services.syncList);
    co_await std::move(saving);
    // This object may be destroyed during the wait, so the guard is read before the counter is
    // touched.
    if (!self) {
        co_return;
    }
    --m_pendingSaves;
    emit pendingSavesChanged();
}

} // namespace varnhold
