#pragma once

// The roster being edited: the roster and the selected unit, their
// recalculation after every change (modifiers, hidden entries, costs,
// constraint violations), and adding forces and units to it. It also answers
// the model code's questions (IRosterEngine) for that roster.

#include "engine/constraint_violation.h"
#include "engine/roster_update_options.h"
#include "engine/rule_subject.h"
#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"
#include "gamedata/game_system.h"
#include "gamedata/irosterengine.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

namespace varnhold {

class IRosterSession : public QObject, public IRosterEngine {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual const ArmyListPtr& currentArmyList() const = 0;
    virtual void setCurrentArmyList(const ArmyListPtr& roster) = 0;
    virtual const SelectionPtr& selectedSelection() const = 0;
    virtual void setSelectedSelection(const SelectionPtr& selection) = 0;
    // Announces an in-place change of the selected selection.
    virtual void notifySelectedSelection() = 0;

    virtual const QList<ConstraintViolation>& constraintViolations() const = 0;
    virtual void setConstraintViolations(QList<ConstraintViolation> violations) = 0;
    virtual QStringList getViolationMessages() const = 0;

    virtual void updateArmyList(const ArmyListPtr& roster, ArmyListUpdateOptions options = {}) = 0;
    virtual void updateSelectedSelection(const SelectionPtr& selection,
                                         SelectedSelectionUpdateOptions options = {}) = 0;

    using IRosterEngine::isEntryHidden;
    virtual bool evaluateModifier(const Modifier& modifier, const Subject& subject, const Selection& top,
                                  EvalOptions options = {}) = 0;
    virtual qint64 evaluateRepeat(const Modifier& modifier, const Subject& selection, const Subject& source,
                                  const Selection* topLevelSelection = nullptr,
                                  bool isGroupConstraint = false) = 0;
    virtual bool isEntryHidden(const SelectionEntry& entry, const Selection* topLevelSelection) = 0;
    virtual bool isEntryHidden(const SelectionEntryGroup& group, const Selection* topLevelSelection) = 0;
    // Runs questions that leave the roster as it is (hidden tests, modifiers that
    // hold), counting over the roster once for all of them.
    virtual void askWithRosterUnchanged(const std::function<void()>& questions) = 0;
    // The selection that holds the item; one with an empty id means none.
    virtual Selection& getParentSelection(const Subject& item, const QList<SelectionPtr>& fallback,
                                          const Selection& top) = 0;
    virtual void handleModifiers(Selection& selection, Selection& topLevelSelection, bool rebuild = false) = 0;
    virtual void resetSelectionToCatalogState(Selection& selection) = 0;
    virtual qint64 calculateSelectionCost(const Selection& selection) const = 0;
    virtual qint64 calculateTotalPoints(const ArmyList& roster) const = 0;

    // The new unit becomes the selected selection; a saved default of its entry
    // replaces the catalogue defaults. The list-notes entry opens the notes editor
    // instead, and the callback is then not called. Game data whose entries lead back
    // to themselves fails the add with LinkCycleError: the force and the selected
    // selection stay as they were and the callback is not called.
    virtual QCoro::Task<> addSelectionFromEntry(ForcePtr force, SelectionEntry entry,
                                                std::function<void()> callback = {},
                                                bool skipNormalDefaults = false) = 0;
    // Appends a force made from the entry with its configuration selections
    // (detachment, battle size, ...) added one after another.
    virtual QCoro::Task<ForcePtr> addForceFromEntry(ArmyListPtr roster, ForceEntry entry,
                                                    QString catalogueName) = 0;
    // The first force of a new roster with its starting content; the roster
    // carries its own game system and catalogue.
    virtual QCoro::Task<> addFirstForce(ArmyListPtr roster, ForceEntry entry) = 0;

signals:
    void currentArmyListChanged();
    void selectedSelectionChanged();
    void constraintViolationsChanged();
};

} // namespace varnhold
