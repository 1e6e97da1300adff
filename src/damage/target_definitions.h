#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

// A target as the engine and the tables read it. Built-in targets carry no modifier
// options; an absent option reads as 0 with type "all" and condition "always".
struct TargetRecord {
    QString name;
    int number = 1;     // models in the unit
    int toughness = 1;
    int wounds = 1;     // wounds per model
    int save = 6;       // 3 stands for 3+
    int invul = 0;      // 0 = none
    int feelNoPain = 0; // 0 = none
    int damageModifier = 0;
    QStringList keywords;
    int hitModifier = 0;
    QString hitModifierType = QStringLiteral("all");
    int woundModifier = 0;
    QString woundModifierType = QStringLiteral("all");
    QString woundModifierCondition = QStringLiteral("always");
    int apModifier = 0;
    QString apModifierType = QStringLiteral("all");
    bool isCustom = false;
    int customIndex = -1;
    QString customId;
    QString orderId;

    bool operator==(const TargetRecord&) const = default;
};

// A stored custom target; every value may be missing and then takes its default.
struct CustomTargetRecord {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<int> number;
    std::optional<int> toughness;
    std::optional<int> wounds;
    std::optional<int> save;
    std::optional<int> invul;
    std::optional<int> feelNoPain;
    std::optional<int> damageModifier;
    std::optional<QString> hitModifierOption;
    std::optional<QString> woundModifierOption;
    std::optional<QString> apModifierOption;
    std::optional<QStringList> keywords;
    bool hidden = false;
};

// A parsed hit, wound or AP option of a custom target.
struct TargetOption {
    int modifier = 0;
    QString type = QStringLiteral("all");
    QString condition = QStringLiteral("always");
};

// The six built-in targets in their fixed order.
QList<TargetRecord> builtInTargets();

// The current list of targets: the visible built-ins, then the visible custom targets,
// sorted by the stored order when there is one (unknown order ids last, stable).
QList<TargetRecord> targetDefinitions(const QList<CustomTargetRecord>& customTargets,
                                      const QSet<QString>& hiddenDefaultTargets,
                                      const std::optional<QStringList>& targetOrder);

// "none", "always", "melee_only", "ranged_only"; used for the hit and the AP option.
TargetOption parseHitModifierOption(const QString& option);

// "none" or "<all|ranged|melee>_<always|s_gt_t|s_gte_t>".
TargetOption parseWoundModifierOption(const QString& option);

} // namespace varnhold
