#pragma once

// The damage calculator screen: one unit's weapons weighed against every target. It holds
// the weapon card (mode, variants, removals, overrides), the 21 modifier settings, the
// targets (built-in and custom, hidden, ordered) with their expected damage, the summary
// export and the Monte Carlo view of one target. The view lays them out; everything it
// does comes back here. The expected damage is computed off the UI thread.

#include "damage/calculator_modifiers.h"
#include "damage/calculator_store.h"
#include "damage/damage_calculator.h"
#include "damage/target_definitions.h"
#include "damage/weapon_profile.h"
#include "gamedata/army_list.h"
#include "monte_carlo_view_state.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class MonteCarloViewState;
class Notifier;
class SecureStorageService;

struct CalculatorServices {
    std::shared_ptr<SecureStorageService> store;
    Notifier* notifier = nullptr;
    // The route's arguments; by default the calculator route's argument slot.
    std::function<QVariant()> arguments;
    // Opens a page in the outside browser; false when it was not opened.
    std::function<bool(const QUrl&)> launchUrl;
};

// One target's expected damage, summed over the chosen weapons.
struct TargetResult {
    TargetRecord target;
    QList<WeaponBreakdown> breakdowns;
    double damage = 0.0;
    double modelsKilled = 0.0;
};

// The expected damage of one snapshot against each target, in the targets' order.
QList<TargetResult> computeTargetResults(const CalculatorInput& input);

// Two decimals, a half rounded up.
QString twoDecimals(double value);

class CalculatorScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString unitName READ unitName NOTIFY loadingChanged)
    Q_PROPERTY(bool isRanged READ isRanged NOTIFY weaponsChanged)
    Q_PROPERTY(QString weaponTitle READ weaponTitle NOTIFY weaponsChanged)
    Q_PROPERTY(QStringList weaponHeader READ weaponHeader NOTIFY weaponsChanged)
    Q_PROPERTY(QVariantList weaponRows READ weaponRows NOTIFY weaponsChanged)
    Q_PROPERTY(QString noWeaponsText READ noWeaponsText NOTIFY weaponsChanged)
    Q_PROPERTY(QVariantList modifierControls READ modifierControls NOTIFY modifiersChanged)
    Q_PROPERTY(QVariantList targetRows READ targetRows NOTIFY resultsChanged)
    Q_PROPERTY(bool computing READ computing NOTIFY resultsChanged)
    Q_PROPERTY(QString resultsMessage READ resultsMessage NOTIFY resultsChanged)
    Q_PROPERTY(bool hasHiddenTargets READ hasHiddenTargets NOTIFY resultsChanged)
    Q_PROPERTY(bool canAddCustomTarget READ canAddCustomTarget NOTIFY resultsChanged)
    Q_PROPERTY(QObject* monteCarlo READ monteCarloObject NOTIFY monteCarloChanged)
    Q_PROPERTY(QStringList customTargetKeywords READ customTargetKeywords CONSTANT)

public:
    static constexpr int kMaxCustomTargets = 10;
    static constexpr int kSettingsWriteDelayMs = 500;

    // Made by QML: takes the secure store from the service locator and the snackbars
    // installed on its engine.
    explicit CalculatorScreenState(QObject* parent = nullptr);
    CalculatorScreenState(CalculatorServices services, QObject* parent = nullptr);
    ~CalculatorScreenState() override;

    void classBegin() override;

    // The help dialog's text, its paragraphs apart by an empty line.
    Q_INVOKABLE static QString helpText();
    // The outside calculator's page in the browser, or an error snackbar.
    Q_INVOKABLE void launchUnitCrunch();
    // The app bar's back button, before the screen goes back.
    Q_INVOKABLE void backPressed();
    void componentComplete() override {}

    bool loading() const { return m_loading; }
    QString unitName() const { return m_selectionName; }
    bool isRanged() const { return m_isRanged; }
    QString weaponTitle() const;
    QStringList weaponHeader() const;
    QVariantList weaponRows() const { return m_weaponRows; }
    QString noWeaponsText() const;
    QVariantList modifierControls() const;
    QVariantList targetRows() const;
    bool computing() const { return m_computing; }
    QString resultsMessage() const;
    bool hasHiddenTargets() const;
    bool canAddCustomTarget() const { return m_customTargets.size() < kMaxCustomTargets; }
    QObject* monteCarloObject() const;
    MonteCarloViewState* monteCarlo() const { return m_monteCarlo; }
    QStringList customTargetKeywords() const;

    // ---- Start and close ------------------------------------------------------------------
    // Reads the arguments (or the stored copy), the settings and the targets. Emits
    // closeRequested when there is nothing to show.
    QCoro::Task<> start();
    Q_INVOKABLE void begin();
    // Writes a settings change still waiting for its timer and deletes the stored copy.
    QCoro::Task<> close();
    Q_INVOKABLE void finish();

    // ---- Weapon card ----------------------------------------------------------------------
    Q_INVOKABLE void setRanged(bool ranged);
    Q_INVOKABLE void chooseVariant(int groupIndex, int variantIndex);
    Q_INVOKABLE void removeWeaponRow(int rowIndex);
    // "title", "profileName", "original", "current" of the override dialog.
    Q_INVOKABLE QVariantMap characteristicInfo(int profileIndex, const QString& name) const;
    // Empty when saved; otherwise the message, also shown as a snackbar.
    Q_INVOKABLE QString saveCharacteristic(int profileIndex, const QString& name, const QString& text);
    static std::optional<QString> validateCharacteristicInput(const QString& name, const QString& text);
    static QString processCharacteristicValue(const QString& name, const QString& text);

    // ---- Modifiers ------------------------------------------------------------------------
    Q_INVOKABLE void stepUp(const QString& name);
    Q_INVOKABLE void stepDown(const QString& name);
    Q_INVOKABLE void setNeutral(const QString& name);
    Q_INVOKABLE void toggleModifier(const QString& name);
    Q_INVOKABLE void resetModifiers();
    void setModifier(const QString& name, int value);
    const CalculatorModifiers& modifiers() const { return m_modifiers; }

    // ---- Targets --------------------------------------------------------------------------
    QList<TargetRecord> currentTargets() const;
    const QList<TargetResult>& results() const { return m_results; }
    const QList<CustomTargetRecord>& customTargets() const { return m_customTargets; }
    Q_INVOKABLE void toggleTargetHide(const QString& orderId);
    Q_INVOKABLE void unhideAllTargets();
    Q_INVOKABLE void moveTarget(int from, int to);
    // The new record's position.
    Q_INVOKABLE int addCustomTarget();
    Q_INVOKABLE QVariantMap customTarget(int index) const;
    Q_INVOKABLE void setCustomTargetValue(int index, const QString& key, const QVariant& value);
    Q_INVOKABLE void toggleCustomTargetKeyword(int index, const QString& keyword);
    // Empty when saved; otherwise the message, also shown as a snackbar.
    Q_INVOKABLE QString saveCustomTarget(int index, const QString& name, const QString& number,
                                         const QString& toughness, const QString& wounds);
    Q_INVOKABLE void removeCustomTarget(int index);

    // ---- Monte Carlo ----------------------------------------------------------------------
    Q_INVOKABLE void openMonteCarlo(const QString& orderId);
    Q_INVOKABLE void closeMonteCarlo();

    // ---- Summary --------------------------------------------------------------------------
    QString generateTextSummary() const;
    Q_INVOKABLE QVariantMap summaryCard() const;
    Q_INVOKABLE void copySummaryText();
    Q_INVOKABLE bool copySummaryImage(const QImage& image);
    // For QML's grabToImage result.
    Q_INVOKABLE bool copySummaryImageFrom(const QVariant& grabResult);
    QStringList activeModifierEntries() const;

    // For tests: emitted when results for the latest inputs are in.
    CalculatorInput snapshot() const;

signals:
    void loadingChanged();
    void weaponsChanged();
    void modifiersChanged();
    void resultsChanged();
    void monteCarloChanged();
    void closeRequested();
    void resultsReady();
    void customTargetAdded(int index);

private:
    // Says each save of the calculator's settings the store refuses.
    void sayRefusals();
    struct ExportWeaponRow {
        int profileIndex = -1;
        QString name;
    };
    QList<ExportWeaponRow> exportWeaponRows() const;
    QStringList exportColumns() const;

    void applyArguments(const QVariantMap& arguments);
    bool restoreStoredCopy(const Json& stored);
    QCoro::Task<> loadTargets();
    void rebuildWeaponCard();
    void changed(bool weaponsToo = true);
    void refreshResults();
    void modifiersEdited();
    void scheduleSettingsWrite();
    void showError(const QString& title, const QString& message);
    void show(const QString& title, const QString& message);
    bool hasActiveWeapon() const;
    void updateMonteCarlo();
    QString displayName(int profileIndex, bool baseOnly) const;
    QString characteristicValue(int profileIndex, const QString& name) const;
    bool isCharacteristicModified(int profileIndex, const QString& name) const;
    int count(int profileIndex) const;
    void saveCustomTargetsLater();
    void saveHiddenLater();
    void saveOrderLater();
    void saveStoredCopy();

    CalculatorServices m_services;
    std::shared_ptr<CalculatorStore> m_store;
    bool m_loading = true;
    bool m_started = false;
    bool m_closed = false;
    bool m_isRanged = true;
    QString m_selectionId;
    QString m_selectionName;
    QString m_selectionEntryId;
    qint64 m_selectionNumber = 0;
    QList<Profile> m_profiles;
    QList<WeaponProfile> m_weapons;
    QList<QString> m_keys; // profile key per profile
    QHash<QString, int> m_counts;
    CalculatorModifiers m_modifiers;
    QList<CustomTargetRecord> m_customTargets;
    QStringList m_hiddenDefaultTargets; // insertion order, no repeats
    std::optional<QStringList> m_targetOrder;
    QHash<QString, QString> m_overrides;
    QSet<QString> m_removedKeys;
    QHash<int, int> m_selectedVariants;
    QList<QList<int>> m_groups; // profile indexes
    QList<int> m_ungrouped;
    QVariantList m_weaponRows;
    QTimer m_settingsTimer;

    QList<TargetResult> m_results;
    bool m_computing = false;
    quint64 m_generation = 0;

    QPointer<MonteCarloViewState> m_monteCarlo;
    QString m_monteCarloOrderId;
};

} // namespace varnhold
