#pragma once

// The play view's state without a window: the roster on screen (one's own or
// the opponent's), the opponent, the recorded uses of both sides, the killed
// units and the counters kept during a game.

#include "play/play_forces.h"
#include "play/play_store.h"
#include "play/tracking.h"

#include <QCoroTask>
#include <QObject>

namespace varnhold {

class AppController;

class PlayViewState : public QObject {
    Q_OBJECT

public:
    PlayViewState(AppController& controller, IPlayStore& store, QObject* parent = nullptr);

    // Shows the player's roster: it becomes the controller's current roster and
    // its recorded uses are loaded, or reset when the player last played
    // another roster. Throws when the store fails; nothing is shown then.
    void open(const ArmyListPtr& roster);
    // Shows a roster that is not the player's (another player's published list):
    // nothing is read from or written to the tracking store.
    void openForViewing(const ArmyListPtr& roster);
    bool isViewingOnly() const { return m_viewingOnly; }
    // The view is left: the roster that was current before it opened becomes
    // current again (the player's own object when it is the same roster), so
    // no screen below goes on with the opponent's copy or a stranger's list.
    void leave();

    const ArmyListPtr& playerRoster() const { return m_player; }
    const ArmyListPtr& opponentRoster() const { return m_opponent; }
    // The roster on screen; none for an opponent given only as faction and detachment.
    ArmyListPtr shownRoster() const { return m_viewingOpponent ? m_opponent : m_player; }
    bool isViewingOpponent() const { return m_viewingOpponent; }
    QString detachmentName() const;
    QString opponentFaction() const { return m_opponentFaction; }
    QString opponentDetachment() const { return m_opponentDetachment; }
    bool hasOpponent() const { return m_opponent || !m_opponentFaction.isEmpty(); }

    // ---- Opponent -------------------------------------------------------------------------
    // Each shows the player's side again. Throws when the store refuses the
    // change; the opponent and the side on screen stay as they were then.
    void setOpponentRoster(const ArmyListPtr& roster);
    void setOpponentFaction(const QString& faction, const QString& detachment);
    void clearOpponent();
    // Switches sides; a failure is logged, announced through switchFailed and
    // leaves the side, the roster on screen and the tracking as they were.
    bool showOpponent(bool opponent);

    // ---- Uses ------------------------------------------------------------------------------
    // A use changes in memory (and so on screen and on the overlay) at once;
    // the two marks then throw when the store refuses them, the change kept.
    // A reset changes the screen only once it is stored: it throws when the
    // store refuses it, and the uses and the killed units stay as they were.
    const UseCounts& uses(UseKind kind) const { return kind == UseKind::Weapon ? m_weapons : m_abilities; }
    // Both store the uses, also when nothing changed; true when the count changed.
    bool recordUse(UseKind kind, const QString& trackingId, int max);
    bool giveBackUse(UseKind kind, const QString& trackingId);
    void resetTracking();

    // ---- Kills -----------------------------------------------------------------------------
    const KilledSet& killed() const { return m_killed; }
    bool isKilled(const QString& id) const { return !id.isEmpty() && m_killed.contains(id); }
    void kill(const QList<SelectionPtr>& members);
    void revive(const QList<SelectionPtr>& members);

    // ---- What the screen shows -------------------------------------------------------------
    QList<CategoryTile> categoryTiles(const Force& force) const;
    QList<PlayUnit> killedUnits(const Force& force) const;
    qint64 killedPoints(const Force& force) const;

    // ---- Counters and notes: kept in the roster on screen ---------------------------------
    QCoro::Task<> setUnitCounter(SelectionPtr member, QString name, qint64 value);
    QCoro::Task<> setListCounter(QString name, qint64 value);
    QCoro::Task<> setUnitNotes(SelectionPtr member, QString notes);
    // Writes the roster on screen where it belongs: the player's to the roster
    // library, the opponent's to the opponent store only; when the store
    // refuses it, the opponent's roster as stored is shown again and
    // opponentNotStored says why.
    QCoro::Task<> persistShownRoster();

signals:
    void changed();
    void switchFailed(const QString& message);
    void opponentNotStored(const QString& error);
    // The other side's roster is on screen now.
    void sideChanged();

private:
    UseCounts loadUses(UseKind kind, PlaySide side, const QString& rosterId);
    // The keys of the shown side's uses holding these counts; none while only viewing.
    PreferenceValues storedUses(const UseCounts& weapons, const UseCounts& abilities);
    void storeUses(UseKind kind, UseCounts counts);
    // What showing a side takes: the writes of the side left and the uses of
    // the side shown, read before anything changes.
    struct SideSwitch {
        PreferenceValues stored;
        ArmyListPtr roster;
        UseCounts weapons;
        UseCounts abilities;
    };
    SideSwitch prepareSwitch(bool opponent);
    void applySwitch(bool opponent, SideSwitch next);
    void changeOpponent(PreferenceValues set, const QStringList& removed, const ArmyListPtr& roster,
                        const QString& faction, const QString& detachment);
    void loadOpponent();
    void showStoredOpponent();
    void rememberBefore();

    AppController& m_controller;
    IPlayStore& m_store;
    ArmyListPtr m_player;
    ArmyListPtr m_opponent;
    // Current in the controller before the view opened.
    ArmyListPtr m_before;
    bool m_opened = false;
    QString m_opponentFaction;
    QString m_opponentDetachment;
    bool m_viewingOpponent = false;
    bool m_viewingOnly = false;
    UseCounts m_weapons;
    UseCounts m_abilities;
    KilledSet m_killed;
};

// Keys of the small preference store.
extern const QString kLastLoadedListIdKey;
extern const QString kLastPlayerListIdKey;
extern const QString kOpponentListXmlKey;
extern const QString kOpponentFactionKey;
extern const QString kOpponentDetachmentKey;

} // namespace varnhold
