#pragma once

// The play view's screen state: the roster to show from the route, and what
// the tiles, cards and killed units show, as plain lists for QML. The game
// logic is PlayViewState's.

#include "exchange/share_import.h"
#include "play/play_view_state.h"
#include "rules/reference_models.h"

#include <QObject>
#include <QSet>
#include <QVariant>

#include <functional>
#include <memory>

namespace varnhold {

class AppController;
class Notifier;
class OpponentDialogState;
class StratagemService;

struct ViewRosterServices {
    std::function<QVariant()> routeArgument;
    std::function<void(const QString& route, const QVariant& args)> navigate;
    // As navigate, but nothing happens when the tab already shows that route.
    std::function<void(const QString& route, const QVariant& args)> navigateWithValidation;
    std::function<void()> back;
    Notifier* notifier = nullptr;
    // The small preference store; made over the app's file when empty.
    std::shared_ptr<IPlayStore> store;
    // The rules database of the rules and stratagem sections and the opponent's pickers.
    StratagemService* rules = nullptr;
    // The unit's datasheet in the reference browser, searched for `initialQuery`
    // when that is not empty; false when none matched.
    std::function<QCoro::Task<bool>(QString unitName, QString catalogueName, QString initialQuery)> openDatasheet;
    // The opponent's list from a share code; unset hides that way.
    std::optional<ShareImportSources> shareImport;
    // Adds another player's published roster to the player's lists.
    std::function<QCoro::Task<>(ArmyListPtr roster)> importToMyLists;
    // Loads the roster's game system by its name and makes it current; fails
    // when it is not downloaded. Unset: the view opens without loading one.
    std::function<QCoro::Task<>(QString gameSystemName)> loadGameSystem;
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
    Q_PROPERTY(QVariantList listNotes READ listNotes NOTIFY changed)
    Q_PROPERTY(QVariantList forces READ forces NOTIFY changed)
    Q_PROPERTY(QVariantList forceLayout READ forceLayout NOTIFY changed)
    Q_PROPERTY(bool showsForces READ showsForces NOTIFY changed)
    Q_PROPERTY(QVariantList armyRules READ armyRules NOTIFY rulesChanged)
    Q_PROPERTY(QVariantList detachmentRules READ detachmentRules NOTIFY rulesChanged)
    Q_PROPERTY(QVariantList stratagems READ stratagems NOTIFY rulesChanged)
    Q_PROPERTY(QVariantList genericStratagems READ genericStratagems NOTIFY rulesChanged)
    Q_PROPERTY(bool armyRulesOpen READ armyRulesOpen WRITE setArmyRulesOpen NOTIFY rulesChanged)
    Q_PROPERTY(bool detachmentRulesOpen READ detachmentRulesOpen WRITE setDetachmentRulesOpen NOTIFY rulesChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool profileView READ profileView NOTIFY changed)
    Q_PROPERTY(QString vsToolTip READ vsToolTip NOTIFY changed)
    Q_PROPERTY(QObject* opponentDialog READ opponentDialog CONSTANT)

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
    QVariantList listNotes() const;
    // One entry per force of the roster on screen: {id, name, tiles, killedUnits, killedPoints}.
    QVariantList forces() const;
    // As forces, with each unit as {key} only (a detachment whole): these lists change
    // only when units come or go, so the view keeps its tiles, which read unitData.
    QVariantList forceLayout() const;
    // The tile of the unit with this key (as in forces); empty when it is not on screen.
    Q_INVOKABLE QVariantMap unitData(const QString& unitKey) const;
    // False while the opponent is only a faction and detachment.
    bool showsForces() const { return m_play->shownRoster() != nullptr; }

    // ---- Rules and stratagem sections ------------------------------------------------------
    QVariantList armyRules() const;
    QVariantList detachmentRules() const;
    QVariantList stratagems() const { return stratagemRows(m_stratagems); }
    QVariantList genericStratagems() const { return stratagemRows(m_genericStratagems); }
    bool armyRulesOpen() const { return m_armyRulesOpen; }
    void setArmyRulesOpen(bool open);
    bool detachmentRulesOpen() const { return m_detachmentRulesOpen; }
    void setDetachmentRulesOpen(bool open);
    // kind: "army", "detachment" or "stratagem"; both stratagem sections share one state.
    Q_INVOKABLE void toggleRuleCard(const QString& kind, const QString& id);
    // Finishes when the rules of the detachment on screen have loaded.
    QCoro::Task<> rulesLoaded();
    // The loaded lists in their loaded order and the open card ids, as the overlay takes them.
    const QList<ArmyRule>& loadedArmyRules() const { return m_armyRules; }
    const QList<DetachmentRule>& loadedDetachmentRules() const { return m_detachmentRules; }
    const QList<Stratagem>& loadedStratagems() const { return m_stratagems; }
    const QList<Stratagem>& loadedGenericStratagems() const { return m_genericStratagems; }
    const QSet<QString>& openArmyRuleIds() const { return m_openArmyRules; }
    const QSet<QString>& openDetachmentRuleIds() const { return m_openDetachmentRules; }
    const QSet<QString>& openStratagemIds() const { return m_openStratagems; }

    // ---- Screen lock, profile view ---------------------------------------------------------
    bool locked() const { return m_locked; }
    Q_INVOKABLE void toggleLock();
    bool profileView() const { return m_profileView; }
    Q_INVOKABLE void importProfileList();
    QString vsToolTip() const;
    // "VS": switches sides, or asks for an opponent when there is none (false then).
    Q_INVOKABLE bool vsPressed();
    QObject* opponentDialog() const;
    OpponentDialogState& opponentDialogState() { return *m_opponentDialog; }

    // The reference browser's datasheet of the tile's unit (its host for a group).
    Q_INVOKABLE void openDatasheet(const QString& unitKey);
    QCoro::Task<> openDatasheetOf(QString unitKey);
    // The tile's own datasheet (a group's combined name) searched for a category.
    Q_INVOKABLE void openDatasheetWithKeyword(const QString& unitKey, const QString& keyword);
    QCoro::Task<> openDatasheetWithKeywordOf(QString unitKey, QString keyword);

    // A tile's header is laid out in one row from this window width on.
    static constexpr double kWideHeaderWidth = 350;
    Q_INVOKABLE static bool wideHeader(double windowWidth) { return windowWidth >= kWideHeaderWidth; }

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
    // A unit's notes, and a new counter at 0; kept where the roster on screen belongs
    // (the opponent's never becomes one of the player's lists). False when nothing changed.
    Q_INVOKABLE bool setUnitNotes(const QString& memberId, const QString& notes);
    Q_INVOKABLE bool addUnitCounter(const QString& memberId, const QString& name);

signals:
    void changed();
    void rulesChanged();
    // The dialog to set an opponent should open.
    void opponentDialogRequested();

private:
    QVariantMap unitRow(const PlayUnit& unit) const;
    // The reduced tile of a selection whose name holds "Detachment": its name and
    // the rules of its whole subtree; none for any other selection.
    static std::optional<QVariantMap> detachmentRow(const PlayUnit& unit);
    QVariantMap cardsOf(const PlayUnit& unit) const;
    std::optional<PlayUnit> findUnit(const QString& unitKey) const;
    QList<PlayUnit> allUnits() const;
    SelectionPtr findMember(const QString& memberId) const;
    QCoro::Task<> loadOpponent(QString listId);
    QCoro::Task<> openWithGameSystem(ArmyListPtr roster);
    QCoro::Task<> loadShownGameSystem();
    using UnitRowOf = std::function<QVariantMap(const PlayUnit&)>;
    QVariantList tileRows(const Force& force, const UnitRowOf& rowOf) const;
    QVariantList forceRows(const UnitRowOf& rowOf) const;
    QVariantList stratagemRows(const QList<Stratagem>& list) const;
    void reloadRulesIfMoved();
    QCoro::Task<> loadRules(QString detachment);
    void setOpponentFromShare(const ArmyListPtr& roster);
    // A write the store refused: logged, and said with the disk's words.
    void sayNotStored(const QString& log, const QString& what, const std::exception& e);

    AppController& m_controller;
    ViewRosterServices m_services;
    std::unique_ptr<PlayViewState> m_play;
    bool m_loading = true;
    quint64 m_switches = 0;
    QSet<QString> m_expanded;
    bool m_locked = false;
    bool m_profileView = false;
    bool m_importingProfile = false;
    OpponentDialogState* m_opponentDialog = nullptr;

    // Rules of the detachment on screen; the open cards stay for the life of the view.
    std::optional<QString> m_rulesFor;
    quint64 m_rulesGeneration = 0;
    bool m_rulesLoading = false;
    QList<ArmyRule> m_armyRules;
    QList<DetachmentRule> m_detachmentRules;
    QList<Stratagem> m_stratagems;
    QList<Stratagem> m_genericStratagems;
    bool m_armyRulesOpen = true;
    bool m_detachmentRulesOpen = true;
    QSet<QString> m_openArmyRules;
    QSet<QString> m_openDetachmentRules;
    QSet<QString> m_openStratagems;
};

// The key of a unit tile: its members' ids joined, so a group keeps one key.
QString playUnitKey(const PlayUnit& unit);

} // namespace varnhold
