/*
 * Copies the name and characteristics of game-data profiles into the calculator's own weapon type;
 * the list function runs the single one on each profile in turn, so order and length match and an
 * empty list stays empty.
 */
#include "damage/profile_adapter.h"

#include "gamedata/army_list.h"

namespace varnhold {

WeaponProfile weaponProfileFromProfile(const Profile& profile)
{
    WeaponProfile weapon;
    weapon.name = profile.name;
    weapon.characteristics.reserve(profile.characteristics.size());
    for (const Characteristic& c : profile.characteristics) {
        weapon.characteristics.append({c.name, c.value});
    }
    return weapon;
}

QList<WeaponProfile> weaponProfilesFromProfiles(const QList<Profile>& profiles)
{
    QList<WeaponProfile> weapons;
    weapons.reserve(profiles.size());
    for (const Profile& profile : profiles) {
        weapons.append(weaponProfileFromProfile(profile));
    }
    return weapons;
}

} // namespace varnhold
