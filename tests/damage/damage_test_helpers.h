/*
 * Builds the inputs that damage tests share: weapon profiles, a calculator input over them and a
 * single target. The profile builders take characteristics as text, so a test can hand dice or
 * unreadable values to the parsers unchanged. The functions are inline, so several test sources
 * can include this header without duplicate definitions.
 */
#pragma once

#include "damage/damage_calculator.h"
#include "damage/weapon_profile.h"

namespace varnhold::test {

// A ranged weapon profile in printed order: Range, A, BS, S, AP, D, Keywords.
inline WeaponProfile rangedWeapon(const QString& name, const QString& a, const QString& bs,
                                  const QString& s, const QString& ap, const QString& d,
                                  const QString& keywords = QString())
{
    // The range is fixed. The Keywords entry exists even when no keywords are passed, with an
    // empty text.
    return {name,
            {{QStringLiteral("Range"), QStringLiteral("24\"")},
             {QStringLiteral("A"), a},
             {QStringLiteral("BS"), bs},
             {QStringLiteral("S"), s},
             {QStringLiteral("AP"), ap},
             {QStringLiteral("D"), d},
             {QStringLiteral("Keywords"), keywords}}};
}

// Same layout as rangedWeapon, but the range is Melee and WS takes the place of BS.
inline WeaponProfile meleeWeapon(const QString& name, const QString& a, const QString& ws,
                                 const QString& s, const QString& ap, const QString& d,
                                 const QString& keywords = QString())
{
    return {name,
            {{QStringLiteral("Range"), QStringLiteral("Melee")},
             {QStringLiteral("A"), a},
             {QStringLiteral("WS"), ws},
             {QStringLiteral("S"), s},
             {QStringLiteral("AP"), ap},
             {QStringLiteral("D"), d},
             {QStringLiteral("Keywords"), keywords}}};
}

// A calculator over these weapons (all shown alone) against the built-in targets.
inline CalculatorInput inputFor(const QList<WeaponProfile>& weapons,
                                const CalculatorModifiers& modifiers = {}, bool isRanged = true)
{
    CalculatorInput input;
    // Pass false for melee profiles; nothing here checks that the flag fits the weapons.
    input.isRanged = isRanged;
    input.weaponProfiles = weapons;
    input.ungroupedProfiles = weapons;
    input.modifiers = modifiers;
    input.targets = targetDefinitions({}, {}, std::nullopt);
    return input;
}

// A save of 7 cannot be rolled on a six-sided die, so it means no save. Fields not set here keep
// the defaults of TargetRecord.
inline TargetRecord simpleTarget(int number, int toughness, int wounds, int save, int invul = 0)
{
    TargetRecord target;
    target.name = QStringLiteral("Test target");
    target.number = number;
    target.toughness = toughness;
    target.wounds = wounds;
    target.save = save;
    target.invul = invul;
    return target;
}

} // namespace varnhold::test
