#include "overlay_play_link.h"

#include "view_roster_state.h"

#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "engine/idevicesettingsstore.h"
#include "play/overlay_feed.h"
#include "play/overlay_service.h"
#include "ui/ui_log_category.h"

#include <QPointer>

namespace varnhold {

namespace {

QCoro::Task<> attach(QPointer<ViewRosterState> view, QPointer<AppController> controller)
{
    try {
        auto service = ServiceLocator::find<OverlayService>();
        if (!service) {
            co_return;
        }
        bool enabled = false;
        if (IDeviceSettingsStore* store = service->store()) {
            auto read = store->readDeviceSetting(kOverlayEnabledKey);
            const std::optional<Json> stored = co_await std::move(read);
            if (stored && !stored->is_boolean()) {
                throw std::runtime_error("overlayEnabled is not a boolean");
            }
            enabled = stored && stored->get<bool>();
        }
        if (!enabled) {
            kUiLog.debug(QStringLiteral("Overlay: Disabled in settings, skipping initialization"));
            co_return;
        }
        if (!view || !controller) {
            co_return;
        }
        auto* feed = new OverlayPlayFeed(view->play(), service, *controller, view.data());
        if (!feed->registered()) {
            delete feed;
            co_return;
        }
        QObject::connect(view.data(), &ViewRosterState::changed, feed,
                         [feed, v = view.data()] { feed->setExpandedUnits(v->expandedUnitIds()); });
        feed->setExpandedUnits(view->expandedUnitIds());
    } catch (const std::exception& e) {
        kUiLog.warning(QStringLiteral("Could not initialize overlay service: "), QString::fromUtf8(e.what()));
    }
}

} // namespace

void attachOverlayFeed(ViewRosterState& view, AppController& controller)
{
    attach(&view, &controller);
}

} // namespace varnhold
