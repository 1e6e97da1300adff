/*
 * Adapts the notifier to the interface through which downloads report errors.
 */
#include "ui/gamedata/gamedata_ui.h"

#include "gamedata/idownload_notifier.h"
#include "ui/widgets/notifier.h"

#include <QPointer>

namespace varnhold {

namespace {

// Download messages as snackbars.
class SnackbarDownloadNotifier : public IDownloadNotifier {
public:
    explicit SnackbarDownloadNotifier(Notifier* notifier) : m_notifier(notifier) {}

    void showError(const QString& title, const QString& message, int durationMs) override
    {
        if (m_notifier) {
            m_notifier->show(title, message, durationMs);
        }
    }

private:
    // Not owned: it turns null when the notifier is destroyed, and later errors are then dropped,
    // though a download may still hold this adapter.
    QPointer<Notifier> m_notifier;
};

} // namespace

std::shared_ptr<IDownloadNotifier> makeSnackbarDownloadNotifier(Notifier* notifier)
{
    return std::make_shared<SnackbarDownloadNotifier>(notifier);
}

} // namespace varnhold
