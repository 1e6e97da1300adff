#pragma once

// Fixed names and ids of the main game's data (wh40k-10e) that the roster engine
// relies on as data repairs and configuration rules. Other game systems pass
// through the rules that use them unchanged. Keep every such literal here.

#include <QLatin1StringView>

namespace varnhold::gamekeys {

// Cost types and names.
inline constexpr QLatin1StringView kPointsCostTypeId{"51b2-306e-1021-d207"};
inline constexpr QLatin1StringView kPointsCostName{"pts"};
inline constexpr QLatin1StringView kCrusadePointsCostName{"Crusade Points"};
inline constexpr QLatin1StringView kPointsSuffix{" pts"};
inline constexpr QLatin1StringView kCrusadePointsSuffix{" CrPts"};

// Force entries of the game system.
inline constexpr QLatin1StringView kStandardForceEntryId{"bb9d-299a-ed60-2d8a"};
inline constexpr QLatin1StringView kCrusadeForceEntryId{"cac3-71d1-ea4b-795d"};
inline constexpr QLatin1StringView kCrusadeWord{"Crusade"};

// Constraints that validation passes over, and the one that counts the holder's number.
inline constexpr QLatin1StringView kSkippedConstraintId{"c312-7a4e-3c9e-d35a"};
inline constexpr QLatin1StringView kSkippedConstraintField{"716d-91b7-d55a-1022"};
inline constexpr QLatin1StringView kHolderNumberConstraintId{"c5a2-0842-57e9-1ab9"};

// A fixed id that conditions count as models.
inline constexpr QLatin1StringView kModelCountId{"6fc8-d787-7895-ec66"};

// Entry names with roles in the engine.
inline constexpr QLatin1StringView kDetachment{"Detachment"};
inline constexpr QLatin1StringView kDetachments{"Detachments"};
inline constexpr QLatin1StringView kShowLegends{"Show Legends"};
inline constexpr QLatin1StringView kBattleSize{"Battle Size"};
inline constexpr QLatin1StringView kExperiencePoints{"Experience Points"};
inline constexpr QLatin1StringView kEnhancement{"Enhancement"};
inline constexpr QLatin1StringView kWarlord{"Warlord"};

// The placeholder that entry lookups return instead of failing.
inline constexpr QLatin1StringView kDefaultEntryName{"Default Entry"};

// Data repair: the Intercessor Sergeant must not offer the grenade launcher.
inline constexpr QLatin1StringView kIntercessorSquad{"Intercessor Squad"};
inline constexpr QLatin1StringView kIntercessorsGroup{"Intercessors"};
inline constexpr QLatin1StringView kIntercessorSergeant{"Intercessor Sergeant"};
inline constexpr QLatin1StringView kAstartesGrenadeLauncher{"Astartes Grenade Launcher"};

// Data repair: the Twin Storm Bolter link is found inside the Redemptor Dreadnought.
inline constexpr QLatin1StringView kTwinStormBolter{"Twin Storm Bolter"};
inline constexpr QLatin1StringView kRedemptorDreadnought{"Redemptor Dreadnought"};
inline constexpr QLatin1StringView kWargearGroup{"Wargear"};
inline constexpr QLatin1StringView kWeaponOption3Group{"Weapon Option 3"};

// Invulnerable saves.
inline constexpr QLatin1StringView kInvulnerableSave{"Invulnerable Save"};
inline constexpr QLatin1StringView kDescriptionCharacteristic{"Description"};
inline constexpr QLatin1StringView kDescriptionTypeId{"9b8f-694b-e5e-b573"};

// Game-system ids and display names.
inline constexpr QLatin1StringView kMainGameSystem{"wh40k-10e"};
inline constexpr QLatin1StringView kMainGameSystemDisplayName{"Warhammer 40,000 10th Edition"};
inline constexpr QLatin1StringView kLegacyBranchName{"Brindlecoat"};
inline constexpr QLatin1StringView kMainBranch{"main"};

// The Warlord violation that the violations dialog leaves out.
inline constexpr QLatin1StringView kHiddenWarlordViolationSuffix{
    "Warlord > Warlord: requires min of 1, but has 0"};

// The fifteen well-known categories, in the order the roster screens group units.
struct WellKnownCategory {
    QLatin1StringView id;
    QLatin1StringView name;
};
inline constexpr WellKnownCategory kSystemCategories[] = {
    {QLatin1StringView("4ac9-fd30-1e3d-b249"), QLatin1StringView("Configuration")},
    {QLatin1StringView("ac7e-be7b-eb02-4752"), QLatin1StringView("Order of Battle")},
    {QLatin1StringView("4f3a-f0f7-6647-348d"), QLatin1StringView("Epic Hero")},
    {QLatin1StringView("9cfd-1c32-585f-7d5c"), QLatin1StringView("Character")},
    {QLatin1StringView("e338-111e-d0c6-b687"), QLatin1StringView("Battleline")},
    {QLatin1StringView("cf47-a0d7-7207-29dc"), QLatin1StringView("Infantry")},
    {QLatin1StringView("ba07-411c-2832-1f79"), QLatin1StringView("Dedicated Transport")},
    {QLatin1StringView("14a0-40c9-2748-ae6e"), QLatin1StringView("Mounted")},
    {QLatin1StringView("4c3e-9310-a516-3590"), QLatin1StringView("Beast")},
    {QLatin1StringView("b00b-5bae-444f-964e"), QLatin1StringView("Swarm")},
    {QLatin1StringView("2471-e2e0-3f55-d6cb"), QLatin1StringView("Drone")},
    {QLatin1StringView("9693-cf84-fe69-37a9"), QLatin1StringView("Monster")},
    // The Vehicle id really is this short in the data.
    {QLatin1StringView("dbd4-63-af05-998"), QLatin1StringView("Vehicle")},
    {QLatin1StringView("19d7-9c74-2140-5851"), QLatin1StringView("Fortification")},
    {QLatin1StringView("887b-ab87-92a2-20f5"), QLatin1StringView("Allied Units")},
};

} // namespace varnhold::gamekeys
