/*
 * Links one play view to the streaming overlay. attachOverlayFeed starts the coroutine attach,
 * which reads the player's setting, builds an OverlayPlayFeed and connects the view's signals to
 * it. After that, changed passes on the expanded units, and rulesChanged goes through sendRules,
 * which compares with a shared SentRules and sends only what differs. Each connection is followed
 * by one direct call, so the feed also gets the state the view already had.
 */
#include "overlay_play_link.h"

#include "view_roster_state.h"

#include "engine/app_controller.h"
#include "engine/idevicesettingsstore.h"
#include "play/overlay_feed.h"
#include "play/overlay_service.h"
#include "ui/ui_log_category.h"

#include <QPointer>

namespace varnhold {

namespace {

// What the feed was last given, so that a card opening does not resend the rules.
struct SentRules {
    QList<OverlayStratagem> stratagems;
    QList<OverlayRule> armyRules;
    QList<OverlayRule> detachmentRules;
    QSet<QString> openStratagems;
    QSet<QString> openArmyRules;
    QSet<QString> openDetachmentRules;
};

// The rules of the detachment on screen and the open cards; the projection
// gives them to the side on screen.
void sendRules(const ViewRosterState& view, OverlayPlayFeed& feed, SentRules& sent)
{
    // The detachment's stratagems come first and the generic ones after them; the comparison below
    // is by order, so this order must stay the same between calls.
    QList<OverlayStratagem> stratagems;
    for (const auto* list : {&view.loadedStratagems(), &view.loadedGenericStratagems()}) {
        for (const auto& st : *list) {
            stratagems.append(OverlayStratagem{st.id, st.name, st.cpCost, st.whenRules, st.targetRules,
                                                st.effectRules, st.restrictionRules});
        }
    }
    QList<OverlayRule> army;
    for (const auto& r : view.loadedArmyRules()) {
        army.append(OverlayRule{r.id, r.name, r.description});
    }
    QList<OverlayRule> detachment;
    for (const auto& r : view.loadedDetachmentRules()) {
        detachment.append(OverlayRule{r.id, r.name, r.description});
    }
    // A difference in one list resends all three, since the feed takes them in a single call.
    // Opening a card changes none of them, so only the smaller call below runs.
    if (stratagems != sent.stratagems || army != sent.armyRules || detachment != sent.detachmentRules) {
        sent.stratagems = stratagems;
        sent.armyRules = army;
        sent.detachmentRules = detachment;
        feed.setRulesData(stratagems, army, detachment);
    }
    if (view.openStratagemIds() != sent.openStratagems || view.openArmyRuleIds() != sent.openArmyRules
        || view.openDetachmentRuleIds() != sent.openDetachmentRules) {
        sent.openStratagems = view.openStratagemIds();
        sent.openArmyRules = view.openArmyRuleIds();
        sent.openDetachmentRules = view.openDetachmentRuleIds();
        feed.setOpenCards(sent.openStratagems, sent.openArmyRules, sent.openDetachmentRules);
    }
}

// The arguments are taken by value because the coroutine outlives its caller's frame: the
// QPointers turn null if the view or controller is destroyed during the wait, and the shared_ptr
// keeps the service alive.
QCoro::Task<> attach(QPointer<ViewRosterState> view, QPointer<AppController> controller,
                     std::shared_ptr<OverlayService> service)
{
    try {
        if (!service) {
            co_return;
        }
        bool enabled = false;
        if (IDeviceSettingsStore* store = service->store()) {
            auto read = store->readDeviceSetting(kOverlayEnabledKey);
            const std::optional<Json> stored = co_await std::move(read);
            // No stored value means disabled; a value of another type throws and ends in the
            // warning below.
            if (stored && !stored->is_boolean()) {
                throw std::runtime_error("overlayEnabled is not a boolean");
            }
            enabled = stored && stored->get<bool>();
        }
        if (!enabled) {
            kUiLog.debug(QStringLiteral("Overlay: Disabled in settings, skipping initialization"));
            co_return;
        }
        // Either object may have gone while the setting was being read.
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
        // Held by the lambda as well, so the record of what was sent outlives this coroutine.
        auto sent = std::make_shared<SentRules>();
        QObject::connect(view.data(), &ViewRosterState::rulesChanged, feed,
                         [feed, v = view.data(), sent] { sendRules(*v, *feed, *sent); });
        sendRules(*view, *feed, *sent);
    } catch (const std::exception& e) {
        kUiLog.warning(QStringLiteral("Could not initialize overlay service: "), QString::fromUtf8(e.what()));
    }
}

} // namespace

void attachOverlayFeed(ViewRosterState& view, AppController& controller, std::shared_ptr<OverlayService> service)
{
    attach(&view, &controller, std::move(service));
}

} // namespace varnhold
