#pragma once

namespace varnhold {

// The third-party integrations whose visibility the remote configuration switches.
enum class Integration {
    ArmyAssist, War40k, AuspexArray, AdeptusMinimus, DaimonUnitCrunch, GameDatacards,
    QrImport, Pellward
};

} // namespace varnhold
