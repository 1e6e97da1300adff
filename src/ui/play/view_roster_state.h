#pragma once

// The play view's screen state: the roster to show from the route, and what
// the tiles, cards and killed units show, as plain lists for QML. The game
// logic is PlayViewState's.

#include "play/play_view_state.h"

#include <QObject>
#include <QSet>
#include <QVariant>

#include <functional>
#include <memory>

namespace varnhold {

class AppController;
class Notifier;

struct ViewRosterServices {
    std::function<QVariant()> routeArgument;
    std::function<void(const QString& route, const QVariant& args)> navigate;
    std::function<void()> back;
    Notifier* notifier = nullptr;
    // The small preference store; made over the app's file when empty.
    std::shared_ptr<IPlayStore> store;
};

class ViewRosterState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool viewingOpponent READ viewingOpponent NOTIFY changed)
    Q_PROPERTY(bool hasOpponent READ hasOpponent NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QVariantList killedUnits READ killedUnits NOTIFY changed)
    Q_PROPERTY(int killedPoints READ killedPoints NOTIFY changed)
    Q_PROPERTY(QVariantList listCounters READ listCounters NOTIFY changed)

public:
    ViewRosterState(AppController& controller, ViewRosterServices services, QObject* parent = nullptr);
    ~ViewRosterState() override;

    Q_INVOKABLE void start();
    // Opens the given roster directly (tests and the walk-through).
    void openRoster(const ArmyListPtr& roster);
    PlayViewState& play() { return *m_play; }

    bool loading() const { return m_loading; }
    QString title() const;
    QString subtitle() const;
    bool viewingOpponent() const { return m_play->isViewingOpponent(); }
    bool hasOpponent() const { return m_play->opponentRoster() != nullptr; }
    QVariantList tiles() const;
    QVariantList killedUnits() const;
    int killedPoints() const;
    QVariantList listCounters() const;

    Q_INVOKABLE void toggleExpanded(const QString& unitKey);
    Q_INVOKABLE bool isExpanded(const QString& unitKey) const { return m_expanded.contains(unitKey); }
    // The open tiles by top-level selection id: a group by its host.
    QSet<QString> expandedUnitIds() const;
    // The kill action of a tile: kills, revives, or names the members to choose from.
    Q_INVOKABLE QVariantList killTap(const QString& unitKey);
    Q_INVOKABLE void killMember(const QString& memberId);
    Q_INVOKABLE void killAll(const QString& unitKey);
    Q_INVOKABLE void recordUse(bool weapon, const QString& trackingId, int max);
    Q_INVOKABLE void giveBackUse(bool weapon, const QString& trackingId);
    Q_INVOKABLE void showOpponent(bool opponent);
    Q_INVOKABLE void resetTracking();
    Q_INVOKABLE void stepListCounter(const QString& name, int delta);
    Q_INVOKABLE void openCalculator(const QString& unitKey);
    // The player's other stored lists, to pick the opponent from: [{id, name}].
    Q_INVOKABLE QVariantList opponentChoices() const;
    Q_INVOKABLE void chooseOpponent(const QString& listId);
    Q_INVOKABLE void clearOpponent();
    Q_INVOKABLE void stepUnitCounter(const QString& memberId, const QString& name, int delta);

signals:
    void changed();

private:
    QVariantMap unitRow(const PlayUnit& unit) const;
    QVariantMap cardsOf(const PlayUnit& unit) const;
    std::optional<PlayUnit> findUnit(const QString& unitKey) const;
    QList<PlayUnit> allUnits() const;
    QCoro::Task<> loadOpponent(QString listId);

    AppController& m_controller;
    ViewRosterServices m_services;
    std::unique_ptr<PlayViewState> m_play;
    bool m_loading = true;
    QSet<QString> m_expanded;
};

// The key of a unit tile: its members' ids joined, so a group keeps one key.
QString playUnitKey(const PlayUnit& unit);

} // namespace varnhold
