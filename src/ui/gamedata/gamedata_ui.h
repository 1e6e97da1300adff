#pragma once

namespace varnhold {

class Notifier;

// Lets the download report to the user through the app-wide snackbar.
void installGameDataUi(Notifier* notifier);

} // namespace varnhold
