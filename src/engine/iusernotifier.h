#pragma once

#include <QString>
#include <QStringList>

namespace varnhold {

// Short messages for the user (snackbars) and the violations dialog, drawn by the
// shell. The engine only says what to show; without a notifier nothing is shown.
class IUserNotifier {
public:
    virtual ~IUserNotifier() = default;

    enum class Placement { Top, Bottom };
    virtual void showSnackbar(const QString& title, const QString& message, int durationMs,
                              Placement placement) = 0;
    // A dialog titled `title` listing `lines`, closed by `closeLabel`.
    virtual void showListDialog(const QString& title, const QStringList& lines,
                                const QString& closeLabel) = 0;
};

} // namespace varnhold
