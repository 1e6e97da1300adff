#pragma once

// The play view's side of the overlay: it registers a state provider with a
// running overlay server and keeps the server's last state fresh. The
// provider owns a copy of what it reads (the rosters are shared), so it keeps
// answering with the last game after the view has closed.

#include "play/overlay_projection.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace varnhold {

class AppController;
class OverlayService;
class PlayViewState;

class OverlayPlayFeed : public QObject {
    Q_OBJECT

public:
    // Registers with the service when it runs; otherwise the feed stays idle.
    OverlayPlayFeed(PlayViewState& play, std::shared_ptr<OverlayService> service, AppController& controller,
                    QObject* parent = nullptr);
    ~OverlayPlayFeed() override;

    bool registered() const { return m_registered; }
    // What the screen has open: unit tiles by top-level selection id, and the
    // rules data of the side on screen with its open cards.
    void setExpandedUnits(const QSet<QString>& ids);
    void setRulesData(const QList<OverlayStratagem>& stratagems, const QList<OverlayRule>& armyRules,
                      const QList<OverlayRule>& detachmentRules);
    void setOpenCards(const QSet<QString>& stratagems, const QSet<QString>& armyRules,
                      const QSet<QString>& detachmentRules);

    // Copies the play state and refreshes the server's last state.
    void update();

private:
    void refresh();
    void sync();

    PlayViewState& m_play;
    std::shared_ptr<OverlayService> m_service;
    std::shared_ptr<OverlayViewData> m_data;
    std::shared_ptr<const OverlayContext> m_context;
    QTimer m_periodic;
    bool m_registered = false;
    QString m_lastPlayerId;
    QString m_lastOpponentId;
};

} // namespace varnhold
