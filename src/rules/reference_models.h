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

struct StratagemWithDetachment {
    Stratagem stratagem;
    QString detachmentName;
};

} // namespace varnhold
