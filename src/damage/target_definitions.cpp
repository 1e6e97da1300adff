/*
 * Builds the list of targets the calculator offers from fixed built-in records and stored custom
 * ones. Both kinds become the same record type and get an order id, and the stored order is then
 * applied to the merged list by that id. Modifier options are stored as text, and the two parsers
 * turn them into a modifier, a type and a condition while a custom target is converted. No state
 * is kept between calls.
 */
#include "damage/target_definitions.h"

#include <QHash>

#include <algorithm>

namespace varnhold {

namespace {

TargetRecord builtIn(const char* name, int number, int toughness, int wounds, int save,
                     int invul, QStringList keywords)
{
    TargetRecord target;
    target.name = QString::fromLatin1(name);
    target.number = number;
    target.toughness = toughness;
    target.wounds = wounds;
    target.save = save;
    target.invul = invul;
    target.feelNoPain = 0;
    target.damageModifier = 0;
    target.keywords = std::move(keywords);
    return target;
}

// Fills a record from stored values, using a default only where a value is absent: a stored 0 or
// empty name is kept as it is. The position counts from 0, so the first unnamed target becomes
// "Custom Target 1".
TargetRecord fromCustom(const CustomTargetRecord& custom, int position)
{
    TargetRecord target;
    target.name = custom.name.value_or(QStringLiteral("Custom Target %1").arg(position + 1));
    target.number = custom.number.value_or(1);
    target.toughness = custom.toughness.value_or(1);
    target.wounds = custom.wounds.value_or(1);
    target.save = custom.save.value_or(6);
    target.invul = custom.invul.value_or(0);
    target.feelNoPain = custom.feelNoPain.value_or(0);
    target.damageModifier = custom.damageModifier.value_or(0);
    target.keywords = custom.keywords.value_or(QStringList{QStringLiteral("Custom")});

    const TargetOption hit = parseHitModifierOption(custom.hitModifierOption.value_or(QStringLiteral("none")));
    target.hitModifier = hit.modifier;
    target.hitModifierType = hit.type;
    const TargetOption wound = parseWoundModifierOption(custom.woundModifierOption.value_or(QStringLiteral("none")));
    target.woundModifier = wound.modifier;
    target.woundModifierType = wound.type;
    target.woundModifierCondition = wound.condition;
    // The AP option has the same four spellings as the hit option, so it shares that parser, which
    // never sets a condition.
    const TargetOption ap = parseHitModifierOption(custom.apModifierOption.value_or(QStringLiteral("none")));
    target.apModifier = ap.modifier;
    target.apModifierType = ap.type;

    target.isCustom = true;
    target.customIndex = position;
    // Without a stored id the position stands in, so the target at position 2 gets the order id
    // "custom_2".
    target.customId = custom.id.value_or(QString::number(position));
    return target;
}

} // namespace

QList<TargetRecord> builtInTargets()
{
    const QString infantry = QStringLiteral("Infantry");
    const QString vehicle = QStringLiteral("Vehicle");
    return {
        builtIn("Light Infantry", 20, 3, 1, 5, 0, {infantry}),
        builtIn("Elite Infantry", 10, 4, 2, 3, 0, {infantry}),
        builtIn("Heavy Infantry", 5, 5, 3, 2, 4, {infantry}),
        builtIn("Light Vehicle", 1, 9, 11, 3, 0, {vehicle}),
        builtIn("Heavy Vehicle", 1, 12, 18, 2, 0, {vehicle}),
        builtIn("Titanic Vehicle", 1, 11, 28, 3, 5,
                {vehicle, QStringLiteral("Character"), QStringLiteral("Titanic")}),
    };
}

QList<TargetRecord> targetDefinitions(const QList<CustomTargetRecord>& customTargets,
                                      const QSet<QString>& hiddenDefaultTargets,
                                      const std::optional<QStringList>& targetOrder)
{
    QList<TargetRecord> targets;
    // The range-for keeps the temporary list alive until the loop ends, so its records can be
    // changed in place.
    for (TargetRecord& target : builtInTargets()) {
        if (!hiddenDefaultTargets.contains(target.name)) {
            target.orderId = target.name;
            targets.append(target);
        }
    }
    // Hidden targets are skipped but still counted, so hiding one does not shift the position,
    // default name or fallback id of those after it.
    for (int i = 0; i < customTargets.size(); ++i) {
        if (customTargets[i].hidden) {
            continue;
        }
        TargetRecord target = fromCustom(customTargets[i], i);
        target.orderId = QStringLiteral("custom_") + target.customId;
        targets.append(target);
    }

    if (targetOrder && !targetOrder->isEmpty()) {
        QHash<QString, qsizetype> positions;
        for (qsizetype i = 0; i < targetOrder->size(); ++i) {
            if (!positions.contains(targetOrder->at(i))) {
                positions.insert(targetOrder->at(i), i); // a repeated id keeps its first position
            }
        }
        // One past the last index, so ids absent from the order sort behind the listed ones. With
        // the order "custom_0", "Heavy Vehicle" those two get 0 and 1, and the other targets all
        // get 2 and keep their relative order.
        const qsizetype missing = targetOrder->size();
        std::stable_sort(targets.begin(), targets.end(),
                         [&](const TargetRecord& a, const TargetRecord& b) {
                             return positions.value(a.orderId, missing)
                                 < positions.value(b.orderId, missing);
                         });
    }
    return targets;
}

// Matches the exact spelling; "none" and unknown text fall through to the default, a modifier of
// 0.
TargetOption parseHitModifierOption(const QString& option)
{
    TargetOption parsed;
    if (option == QLatin1String("always")) {
        parsed.modifier = -1;
    } else if (option == QLatin1String("melee_only")) {
        parsed.modifier = -1;
        parsed.type = QStringLiteral("melee");
    } else if (option == QLatin1String("ranged_only")) {
        parsed.modifier = -1;
        parsed.type = QStringLiteral("ranged");
    }
    return parsed;
}

TargetOption parseWoundModifierOption(const QString& option)
{
    TargetOption parsed;
    // Only the first underscore separates, because conditions contain underscores themselves:
    // "ranged_s_gt_t" splits into "ranged" and "s_gt_t". "none" has no underscore and returns the
    // default.
    const qsizetype underscore = option.indexOf(QLatin1Char('_'));
    if (underscore < 0) {
        return parsed;
    }
    const QString type = option.left(underscore);
    const QString condition = option.mid(underscore + 1);
    const bool knownType = type == QLatin1String("all") || type == QLatin1String("ranged")
        || type == QLatin1String("melee");
    const bool knownCondition = condition == QLatin1String("always")
        || condition == QLatin1String("s_gt_t") || condition == QLatin1String("s_gte_t");
    // Both halves must be known, otherwise nothing is applied: "melee_only" has a known type but
    // an unknown condition and leaves the modifier at 0.
    if (knownType && knownCondition) {
        parsed.modifier = -1;
        parsed.type = type;
        parsed.condition = condition;
    }
    return parsed;
}

} // namespace varnhold
