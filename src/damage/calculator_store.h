#pragma once

#include "core/json.h"
#include "damage/calculator_modifiers.h"
#include "damage/target_definitions.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class SecureStorageService;

// One of the 21 modifier settings: its name, its key among the device settings, its kind,
// default and the range its control offers.
struct ModifierSettingInfo {
    QString name;
    QString storedKey;
    bool isBool = false;
    int defaultValue = 0;
    int minimum = 0;
    int maximum = 1;
};

// The 21 settings in the order they are loaded, written and reset.
const QList<ModifierSettingInfo>& modifierSettings();
const ModifierSettingInfo* modifierSetting(const QString& name);
int modifierValue(const CalculatorModifiers& modifiers, const QString& name);
void setModifierValue(CalculatorModifiers& modifiers, const QString& name, int value);

// The settings held in a device-settings object. A missing or unreadable entry takes its
// default and a number beyond its control's range is brought back into it, so one bad
// stored value cannot turn every result to nothing.
CalculatorModifiers modifiersFromDeviceSettings(const Json& settings);

Json customTargetToJson(const CustomTargetRecord& record);
// A value of the wrong kind reads as missing.
CustomTargetRecord customTargetFromJson(const Json& object);

// The hidden built-in targets by name and the hidden custom targets by position.
struct HiddenTargets {
    QStringList defaultTargets;
    QList<int> customIndices;
};

// The calculator's device data in the secure store: the modifier settings, the custom
// targets, the hidden targets and the order of the target rows. Writes are mostly left
// running; each operation holds the secure store itself, so it may outlive this object.
class CalculatorStore {
public:
    explicit CalculatorStore(std::shared_ptr<SecureStorageService> store);

    SecureStorageService* storage() const { return m_store.get(); }

    // Told the words of each save the store refuses (a save is logged either way).
    using RefusalHandler = std::function<void(const QString& error)>;
    void setRefusalHandler(RefusalHandler handler) { m_refused = std::move(handler); }

    QCoro::Task<CalculatorModifiers> loadModifiers();
    // Writes the 21 entries one after another.
    QCoro::Task<> saveModifiers(CalculatorModifiers modifiers);

    struct LoadedTargets {
        QList<CustomTargetRecord> targets;
        bool idsAdded = false; // records without an id were given one
    };
    QCoro::Task<LoadedTargets> loadCustomTargets();
    QCoro::Task<> saveCustomTargets(QList<CustomTargetRecord> targets);

    // None when nothing is stored.
    QCoro::Task<std::optional<HiddenTargets>> loadHiddenTargets();
    QCoro::Task<> saveHiddenTargets(HiddenTargets hidden);

    QCoro::Task<std::optional<QStringList>> loadTargetOrder();
    QCoro::Task<> saveTargetOrder(QStringList order);

    // "<milliseconds since the epoch>_<random>" for a new record; with a position for a
    // stored record that had none.
    static QString newTargetId(std::optional<int> position = std::nullopt);

    static inline const QString kHiddenTargetsKey = QStringLiteral("zidarevuzo_hidden_targets");
    static inline const QString kTargetOrderKey = QStringLiteral("zidarevuzo_target_order");

private:
    std::shared_ptr<SecureStorageService> m_store;
    RefusalHandler m_refused;
};

} // namespace varnhold
