#include "gamedata/irosterengine.h"

#include "core/service_locator.h"
#include "gamedata/catalogue.h"

namespace varnhold {

namespace {

// Answers by the records' own flags until the roster engine registers itself.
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
            for (Modifier m : group.modifiers) {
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

PlainRosterEngine s_plainEngine;
IRosterEngine* s_engine = nullptr;

} // namespace

IRosterEngine& controller()
{
    if (s_engine) {
        return *s_engine;
    }
    // An engine registered in the service container under this interface serves as well.
    if (const auto registered = ServiceLocator::find<IRosterEngine>()) {
        return *registered;
    }
    return s_plainEngine;
}

void setController(IRosterEngine* engine)
{
    s_engine = engine;
}

} // namespace varnhold
