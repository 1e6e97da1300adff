#pragma once

// Checks a roster against the constraints of the game data and the one-Warlord
// rule. Walks each unit's game-data entry (not the roster tree), finds the
// selection that stands for each entry, group, link and category, and counts
// in the constraint's scope. Keeps no state between calls.

#include "core/text_key.h"
#include "engine/internal/condition_evaluator.h"
#include "engine/constraint_violation.h"

#include <QHash>

#include <memory>
#include <unordered_map>

namespace varnhold {


// The game-data object that owns a list of constraints.
struct ConstraintSource {
    enum class Kind { Entry, Group, EntryLink, CategoryEntry };
    Kind kind = Kind::Entry;
    QString id;
    QString name;
    // Its modifiers; for an entry or group with the modifier groups flattened in.
    QList<Modifier> modifiers;

    static ConstraintSource of(const SelectionEntry& entry);
    static ConstraintSource of(const SelectionEntryGroup& group);
    static ConstraintSource of(const EntryLink& link);
    static ConstraintSource of(const CategoryEntry& category);
};

class ConstraintsService {
public:
    explicit ConstraintsService(ConditionEvaluator& evaluator);

    QList<ConstraintViolation> validateArmyList(const ArmyList& roster);

    // Copies of the constraints with their values changed by the source's
    // modifiers that hold: every "set" first, then increments and decrements.
    QList<Constraint> processConstraintModifiers(const QList<Constraint>& constraints,
                                                 const Selection& selection,
                                                 const ConstraintSource& source,
                                                 const Selection& top);
    template <typename Source>
    QList<Constraint> processConstraintModifiers(const QList<Constraint>& constraints,
                                                 const Selection& selection, const Source& source,
                                                 const Selection& top)
    {
        return processConstraintModifiers(constraints, selection, ConstraintSource::of(source), top);
    }

    static bool isConstraintSatisfied(const Constraint& constraint, qint64 count);
    static QString generateViolationMessage(const Constraint& constraint, const QStringList& path,
                                            qint64 count, const SelectionEntryGroup* group);
    static qint64 countMatchingSubselections(const Selection& selection, QStringView id);

private:
    struct Walk;
    void validateForce(const Force& force, QList<ConstraintViolation>& out);
    void validateEntryRecursive(const SelectionEntry& entry, Walk& walk, const QStringList& names,
                                const QStringList& ids);
    void validateGroupRecursive(const SelectionEntryGroup& group, Walk& walk,
                                const QStringList& ids, const QStringList& names);
    void validateEntryLinks(const QList<EntryLink>& links, Walk& walk, const QStringList& ids,
                            const QStringList& names);
    void validateCategoryLinks(const QList<CategoryLink>& links, Walk& walk,
                               const QStringList& names);
    const Selection& findParentSelection(const Selection& unit, const QString& sourceId,
                                         const QString& sourceName, const QStringList& ids,
                                         const QStringList& names, bool groupMode);
    void checkConstraints(const QList<Constraint>& constraints, Walk& walk, const Selection& holder,
                          const ConstraintSource& source, bool isGroup, const QStringList& names,
                          const SelectionEntryGroup* currentGroup, qint64 parentNumber);
    qint64 countSelectionsInForce(const Selection& holder, const Force& force,
                                  const ConstraintSource& source, bool includeChildren,
                                  bool pointsCount);
    static qint64 countSelectionsInForceOnce(QStringView holderLast, const Force& force,
                                             const ConstraintSource& source, bool includeChildren,
                                             bool pointsCount);

    // Validation reads the roster without changing it, so within one run a link
    // resolves, and an entry or group is hidden, the same way every time.
    const EntryOrGroup& resolveLink(const EntryLink& link, bool groupOnly);
    bool isHidden(const SelectionEntry& entry, const Selection& top);
    bool isHidden(const SelectionEntryGroup& group, const Selection& top);

    ConditionEvaluator& m_evaluator;
    std::unordered_map<const EntryLink*, std::unique_ptr<EntryOrGroup>> m_entryLinks;
    std::unordered_map<const EntryLink*, std::unique_ptr<EntryOrGroup>> m_groupLinks;
    // Keyed by what the hidden test reads: copies of one game-data record made by
    // link resolution share its modifier lists, so they share the answer.
    struct HiddenKey {
        const void* modifiers;
        const void* modifierGroups;
        const Selection* top;
        QString id;
        QString name;
        bool hidden;
        bool operator==(const HiddenKey& o) const
        {
            return modifiers == o.modifiers && modifierGroups == o.modifierGroups && top == o.top
                && hidden == o.hidden && id == o.id && name == o.name;
        }
    };
    friend size_t qHash(const HiddenKey& k, size_t seed)
    {
        return qHashMulti(seed, k.modifiers, k.modifierGroups, k.top, quickTextHash(k.id));
    }
    QHash<HiddenKey, bool> m_hidden;
    // Counts in the force scope within one run, keyed by the force and what the
    // count matches on: every constraint of one kind of unit asks the same.
    QHash<QString, qint64> m_forceCounts;
};

} // namespace varnhold
