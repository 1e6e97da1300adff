#pragma once

#include <QList>
#include <QVariantMap>

namespace varnhold {

class Profile;
class Selection;

// The argument record of the calculator route for one unit: "selection" (id, name,
// entryId, number), "weaponProfiles" (each weapon profile once, in the order met) and
// "profileCounts" (profile key to the number of identical weapons in the unit).
QVariantMap calculatorArguments(const Selection& unit);

// A profile as the argument record and the stored copy hold it, and back.
QVariantMap profileToVariant(const Profile& profile);
Profile profileFromVariant(const QVariantMap& map);

} // namespace varnhold
