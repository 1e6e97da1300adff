#include "ui/gamedata/gamedata_ui.h"

#include "core/service_locator.h"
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
    QPointer<Notifier> m_notifier;
};

} // namespace

void installGameDataUi(Notifier* notifier)
{
    // The notifier goes into the container each time, as the container may
    // have been emptied since.
    ServiceLocator::put<IDownloadNotifier>(std::make_shared<SnackbarDownloadNotifier>(notifier), true);
}

} // namespace varnhold
