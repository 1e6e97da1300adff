#pragma once

namespace varnhold {

class Notifier;

// Makes the game-data views available to QML (Varnhold.GameData 1.0) and lets
// the download report to the user through the app-wide snackbar.
void installGameDataUi(Notifier* notifier);

} // namespace varnhold
