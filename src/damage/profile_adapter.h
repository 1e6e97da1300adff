#pragma once

#include "damage/weapon_profile.h"

#include <QList>

namespace varnhold {

class Profile;

// The calculator's view of a game-data profile: its name and its characteristics'
// names and values, in order.
WeaponProfile weaponProfileFromProfile(const Profile& profile);
QList<WeaponProfile> weaponProfilesFromProfiles(const QList<Profile>& profiles);

} // namespace varnhold
