#pragma once

// Records of the rules database and its queries.

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

struct ArmyRule {
    QString id;
    QString name;
    QString description;
};

struct DetachmentRule {
    QString id;
    QString name;
    QString description;
};

struct Stratagem {
    QString id;
    QString name;
    int cpCost = 0;
    QString whenRules;
    QString targetRules;
    QString effectRules;
    QString restrictionRules;
    QString key; // the turn key, compared case-insensitively by its readers
};

struct Enhancement {
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<int> basePointsCost;
};

struct RuleSection {
    QString id;
    QString name;
    int displayOrder = 0;
};

struct RuleContainer {
    QString id;
    QString title;
    QString text;
};

struct CoreRuleSearchEntry {
    QString title;
    QString searchText;
    QString sectionId;
    QString sectionName;
    QString rootCategory;
};

// The summary of one datasheet. `data` is the datasheet row itself, shared with
// the rules database in memory and read-only for every holder.
class Unit {
public:
    QString id;
    QString name;
    std::shared_ptr<const Json> data;

    // Builds a unit from a datasheet row; none (logged) when the row is unusable.
    static std::optional<Unit> fromJson(std::shared_ptr<const Json> row,
                                        const std::function<QString(const QString&)>& clean);
};

struct UnitWithFactions {
    Unit unit;
    QStringList factions;
};

// Everything the datasheet page shows of one datasheet, as one string-keyed map
// whose keys stand in a fixed order; empty when no datasheet has the id or the
// query failed. The rule-container tables are not copied into it: the page reads
// them from the document the map was built from, shared and read-only.
struct UnitDetails {
    Json map = Json::object();
    std::shared_ptr<const Json> document;

    bool isEmpty() const { return map.empty(); }
    const Json& ruleContainers() const { return documentTable("rule_container"); }
    const Json& ruleContainerComponents() const { return documentTable("rule_container_component"); }

private:
    const Json& documentTable(const char* name) const
    {
        static const Json empty = Json::array();
        if (!document || !document->is_object()) {
            return empty;
        }
        const auto it = document->find(name);
        return it != document->end() && it->is_array() ? *it : empty;
    }
};

struct StratagemWithDetachment {
    Stratagem stratagem;
    QString detachmentName;
};

} // namespace varnhold
