/*
 * Answers a roster engine's questions from the records alone: a hidden check returns the record's
 * flag, and modifier groups are flattened into one list with no condition evaluated.
 */
#include "gamedata/irosterengine.h"

#include "gamedata/catalogue.h"

namespace varnhold {

namespace {

// Answers by the records' own flags.
class PlainRosterEngine final : public IRosterEngine {
public:
    bool isEntryHidden(const InfoLink& link) override { return link.hidden; }
    bool isEntryHidden(const InfoGroup& group) override { return group.hidden; }
    bool isEntryHidden(const Profile& profile) override { return profile.hidden; }

    QList<Modifier> processModifiers(const OptList<Modifier>& modifiers,
                                     const OptList<ModifierGroup>& modifierGroups) override
    {
        QList<Modifier> out = orEmpty(modifiers);
        for (const ModifierGroup& group : orEmpty(modifierGroups)) {
            // Taken by value, so adding the group's conditions below leaves the caller's group as
            // it was.
            for (Modifier m : group.modifiers) {
                // The modifier's own conditions come first: one of its own and two of the group's
                // make three.
                QList<Condition> conditions = orEmpty(m.conditions);
                conditions += group.conditions;
                QList<ConditionGroup> conditionGroups = orEmpty(m.conditionGroups);
                conditionGroups += group.conditionGroups;
                m.conditions = conditions;
                m.conditionGroups = conditionGroups;
                out.append(m);
            }
        }
        return out;
    }
};

} // namespace

IRosterEngine& plainRosterEngine()
{
    static PlainRosterEngine engine;
    return engine;
}

} // namespace varnhold
