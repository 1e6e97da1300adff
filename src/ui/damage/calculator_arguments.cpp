/*
 * Turns the selection tree of one unit into the plain variant maps that the calculator route
 * carries, and converts single profiles to such maps and back. calculatorArguments hands the tree
 * to collect, which walks it depth first and fills two containers side by side: a list that keeps
 * the order of distinct weapon profiles and a hash that tallies them by profile key. The two
 * profile conversions share their map keys as plain text, so a key renamed in one must be renamed
 * in the other, or that field comes back empty or false.
 */
#include "calculator_arguments.h"

#include "damage/profile_adapter.h"
#include "damage/weapon_profile.h"
#include "gamedata/army_list.h"

#include <QHash>

namespace varnhold {

namespace {

// Goes by the end of the type name and respects case: "Ranged Weapons" and "Melee Weapons" pass,
// "Abilities" does not.
bool isWeaponProfile(const Profile& profile)
{
    return profile.typeName.endsWith(QLatin1String("Weapons"));
}

// A selection's number already counts its copies across the models above it, so a weapon
// counts as many times as the selection that carries it.
void collect(const Selection& selection, QList<Profile>& profiles, QHash<QString, int>& counts)
{
    for (const Profile& profile : orEmpty(selection.profiles)) {
        if (!isWeaponProfile(profile)) {
            continue;
        }
        const QString key = profileKey(weaponProfileFromProfile(profile));
        // Has to be asked before the tally below, since counts[key] creates the entry and the
        // profile would then not be listed.
        if (!counts.contains(key)) {
            profiles.append(profile);
        }
        // A number of 0 or less still counts as one weapon. Two selections carrying the same
        // profile with numbers 4 and 1 add up to 5.
        counts[key] += static_cast<int>(std::max<qint64>(1, selection.number));
    }
    for (const SelectionPtr& child : orEmpty(selection.selections)) {
        if (child) {
            collect(*child, profiles, counts);
        }
    }
}

} // namespace

QVariantMap profileToVariant(const Profile& profile)
{
    QVariantList characteristics;
    for (const Characteristic& c : profile.characteristics) {
        characteristics.append(QVariantMap{{QStringLiteral("name"), c.name},
                                           {QStringLiteral("typeId"), c.typeId},
                                           {QStringLiteral("value"), c.value},
                                           {QStringLiteral("isModified"), c.isModified}});
    }
    return {{QStringLiteral("name"), profile.name},         {QStringLiteral("typeId"), profile.typeId},
            {QStringLiteral("typeName"), profile.typeName}, {QStringLiteral("hidden"), profile.hidden},
            {QStringLiteral("id"), profile.id},             {QStringLiteral("characteristics"), characteristics}};
}

// A key missing from the map gives an empty string or false, and a missing characteristics list
// gives a profile without any.
Profile profileFromVariant(const QVariantMap& map)
{
    Profile profile;
    profile.name = map.value(QStringLiteral("name")).toString();
    profile.typeId = map.value(QStringLiteral("typeId")).toString();
    profile.typeName = map.value(QStringLiteral("typeName")).toString();
    profile.hidden = map.value(QStringLiteral("hidden")).toBool();
    profile.id = map.value(QStringLiteral("id")).toString();
    for (const QVariant& item : map.value(QStringLiteral("characteristics")).toList()) {
        const QVariantMap c = item.toMap();
        Characteristic characteristic;
        characteristic.name = c.value(QStringLiteral("name")).toString();
        characteristic.typeId = c.value(QStringLiteral("typeId")).toString();
        characteristic.value = c.value(QStringLiteral("value")).toString();
        characteristic.isModified = c.value(QStringLiteral("isModified")).toBool();
        profile.characteristics.append(characteristic);
    }
    return profile;
}

QVariantMap calculatorArguments(const Selection& unit)
{
    QList<Profile> profiles;
    QHash<QString, int> counts;
    collect(unit, profiles, counts);
    QVariantList list;
    for (const Profile& profile : profiles) {
        list.append(profileToVariant(profile));
    }
    // The hash has no fixed order, which is harmless here: counts are looked up by key, and the
    // order of the weapons is kept by the list.
    QVariantMap countMap;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        countMap.insert(it.key(), it.value());
    }
    const QVariantMap selection{{QStringLiteral("id"), unit.id},
                                {QStringLiteral("name"), unit.name},
                                {QStringLiteral("entryId"), unit.entryId},
                                {QStringLiteral("number"), unit.number}};
    return {{QStringLiteral("selection"), selection},
            {QStringLiteral("weaponProfiles"), list},
            {QStringLiteral("profileCounts"), countMap}};
}

} // namespace varnhold
