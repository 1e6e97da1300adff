/*
 * Copies the play view's state into m_data and publishes what buildOverlayState makes of it. The
 * setters and the changed signal run sync() and then refresh(), while the timers run refresh()
 * alone. The service gets the same data by two routes: the provider registered in the constructor,
 * which builds a state on request, and the last state that refresh() pushes. Both need the service
 * to be running when the feed is constructed.
 */
#include "play/overlay_feed.h"

#include "core/log_category.h"
#include "engine/app_controller.h"
#include "play/overlay_service.h"
#include "play/play_view_state.h"

#include <QPointer>

namespace varnhold {

namespace {

constexpr LogCategory kOverlayLog{"varnhold.overlay"};

// Adds the selection's own costs and those of its whole subtree, without multiplying by number:
// 100 pts with a child of 15 pts gives 115. Costs under other names are left out.
qint64 ownPoints(const Selection& s)
{
    qint64 points = 0;
    for (const auto& c : s.costs.value_or(QList<Cost>{})) {
        if (c.name == u"pts" || c.name == u"points") {
            points += c.value.toLongLong();
        }
    }
    for (const auto& child : s.selections.value_or(QList<SelectionPtr>{})) {
        points += ownPoints(*child);
    }
    return points;
}

} // namespace

OverlayPlayFeed::OverlayPlayFeed(PlayViewState& play, std::shared_ptr<OverlayService> service,
                                 AppController& controller, QObject* parent)
    : QObject(parent)
    , m_play(play)
    , m_service(std::move(service))
    , m_data(std::make_shared<OverlayViewData>())
{
    auto context = std::make_shared<OverlayContext>();
    // The provider may outlive the controller in tests and at shutdown; the
    // selection's own costs stand in then.
    context->cost = [c = QPointer<AppController>(&controller)](const Selection& s) {
        return c ? c->calculateSelectionCost(s) : ownPoints(s);
    };
    context->systemCategories = AppController::systemCategories();
    m_context = context;
    // Fills m_data before the provider is registered, so that its first answer already has the
    // rosters.
    sync();
    if (!m_service || !m_service->isRunning()) {
        kOverlayLog.debug(QStringLiteral("Overlay: Service not running, skipping state registration"));
        return;
    }
    // Captures the shared data and context instead of this, so the provider holds no pointer to
    // the feed and can still run after the feed is destroyed.
    m_service->setStateProvider([data = m_data, context = m_context] { return buildOverlayState(*data, *context); });
    m_registered = true;
    connect(&m_play, &PlayViewState::changed, this, &OverlayPlayFeed::update);
    // Early refreshes come at 100, 500 and 1000 ms, then one every 2000 ms. With this as context,
    // a pending shot is dropped when the feed is destroyed.
    QTimer::singleShot(100, this, &OverlayPlayFeed::refresh);
    QTimer::singleShot(1000, this, &OverlayPlayFeed::refresh);
    m_periodic.setInterval(2000);
    connect(&m_periodic, &QTimer::timeout, this, &OverlayPlayFeed::refresh);
    m_periodic.start();
    QTimer::singleShot(500, this, &OverlayPlayFeed::refresh);
}

OverlayPlayFeed::~OverlayPlayFeed() = default;

void OverlayPlayFeed::setExpandedUnits(const QSet<QString>& ids)
{
    m_data->expandedUnits = ids;
    update();
}

// A card is shown only if its id is also in the sets given to setOpenCards, so the two calls may
// come in either order.
void OverlayPlayFeed::setRulesData(const QList<OverlayStratagem>& stratagems, const QList<OverlayRule>& armyRules,
                                   const QList<OverlayRule>& detachmentRules)
{
    m_data->stratagems = stratagems;
    m_data->armyRules = armyRules;
    m_data->detachmentRules = detachmentRules;
    update();
}

void OverlayPlayFeed::setOpenCards(const QSet<QString>& stratagems, const QSet<QString>& armyRules,
                                   const QSet<QString>& detachmentRules)
{
    m_data->openStratagems = stratagems;
    m_data->openArmyRules = armyRules;
    m_data->openDetachmentRules = detachmentRules;
    update();
}

void OverlayPlayFeed::sync()
{
    OverlayViewData& d = *m_data;
    d.player = m_play.playerRoster();
    d.opponent = m_play.opponentRoster();
    d.opponentDetachment = m_play.opponentDetachment();
    d.viewingOpponent = m_play.isViewingOpponent();
    d.weapons = m_play.uses(UseKind::Weapon);
    d.abilities = m_play.uses(UseKind::Ability);
    d.killed = m_play.killed();
}

void OverlayPlayFeed::update()
{
    sync();
    refresh();
}

// Publishes from m_data without asking the play view again, so a caller with new data has to go
// through update().
void OverlayPlayFeed::refresh()
{
    if (!m_registered || !m_service || !m_service->isRunning()) {
        return;
    }
    try {
        const OverlayState state = buildOverlayState(*m_data, *m_context);
        // An id counts only when its list was built, so state.playerList can be dereferenced below
        // whenever playerId is not empty.
        const QString playerId = state.playerList && m_data->player ? m_data->player->id : QString();
        const QString opponentId = state.opponentList && m_data->opponent ? m_data->opponent->id : QString();
        if (playerId != m_lastPlayerId) {
            if (!playerId.isEmpty()) {
                kOverlayLog.info(QStringLiteral("Overlay: Player list loaded/changed: ") + state.playerList->name);
            } else {
                kOverlayLog.info(QStringLiteral("Overlay: Player list cleared"));
            }
            m_lastPlayerId = playerId;
        }
        if (opponentId != m_lastOpponentId) {
            if (!opponentId.isEmpty()) {
                kOverlayLog.info(QStringLiteral("Overlay: Opponent list loaded/changed: ") + state.opponentList->name);
            } else {
                kOverlayLog.info(QStringLiteral("Overlay: Opponent list cleared"));
            }
            m_lastOpponentId = opponentId;
        }
        m_service->setLastState(state);
    } catch (const std::exception& e) {
        kOverlayLog.error(QStringLiteral("Error updating overlay: "), e);
    }
}

} // namespace varnhold
