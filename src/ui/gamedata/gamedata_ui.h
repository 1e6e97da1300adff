#pragma once

#include <memory>

namespace varnhold {

class IDownloadNotifier;
class Notifier;

// Download messages as snackbars on the app-wide notifier, for the code-hosting
// client's collaborators.
std::shared_ptr<IDownloadNotifier> makeSnackbarDownloadNotifier(Notifier* notifier);

} // namespace varnhold
