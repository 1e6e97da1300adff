#include "ui/gamedata/gamedata_ui.h"

#include "core/service_locator.h"
#include "gamedata/idownload_notifier.h"
#include "ui/gamedata/add_game_system_controller.h"
#include "ui/widgets/notifier.h"

#include <QQmlEngine>

namespace varnhold {

namespace {

// Download messages as snackbars.
class SnackbarDownloadNotifier : public IDownloadNotifier {
public:
    void showError(const QString& title, const QString& message, int durationMs) override
    {
        Notifier::instance()->show(title, message, durationMs);
    }
};

} // namespace

void installGameDataUi()
{
    static bool s_done = false;
    if (s_done) {
        return;
    }
    s_done = true;
    qmlRegisterType<AddGameSystemController>("Varnhold.GameData", 1, 0, "AddGameSystemController");
    ServiceLocator::put<IDownloadNotifier>(std::make_shared<SnackbarDownloadNotifier>(), true);
}

} // namespace varnhold
