#pragma once

// How the game-data download tells the user something without a view of its
// own: the UI fills it with the app-wide snackbar.

#include <QString>

namespace varnhold {

class IDownloadNotifier {
public:
    virtual ~IDownloadNotifier() = default;
    // A snackbar in the theme's error colours.
    virtual void showError(const QString& title, const QString& message, int durationMs) = 0;
};

} // namespace varnhold
