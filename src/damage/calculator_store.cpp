/*
 * Translates the calculator's modifiers, custom targets, hidden targets and row order to and from
 * JSON and moves them through the secure store. One table of setting descriptions drives both
 * directions for the modifiers: a name leads to a stored key and, through two member-pointer
 * tables, to a field. Each load or save is a coroutine that copies the members it needs before its
 * first suspension and then works on its own copies. A load that fails is logged and yields
 * defaults or an empty result. A save that fails is logged and its words go to the refusal
 * handler, if one is set.
 */
#include "damage/calculator_store.h"

#include "core/error.h"
#include "core/secure_storage_service.h"
#include "damage/internal/damage_log.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>

namespace varnhold {

namespace {

// The stored key is derived from the name, so renaming a setting also moves where it is kept and
// values saved under the old key are no longer found.
ModifierSettingInfo intSetting(const char* name, int def, int min, int max)
{
    return {QString::fromLatin1(name), QStringLiteral("zidarevuzo_") + QString::fromLatin1(name), false, def, min,
            max};
}

// Uses the range 0 to 1 with default 0, so code that treats settings as numbers can handle both
// kinds alike.
ModifierSettingInfo boolSetting(const char* name)
{
    return {QString::fromLatin1(name), QStringLiteral("zidarevuzo_") + QString::fromLatin1(name), true, 0, 0, 1};
}

// Returns a pointer into m, valid only as long as m lives, or null when the name belongs to no int
// field.
int* intField(CalculatorModifiers& m, const QString& name)
{
    // A name listed in modifierSettings() must appear here or in boolField. Otherwise
    // setModifierValue drops the value without a word and modifierValue reports 0.
    static const QHash<QString, int CalculatorModifiers::*> fields{
        {QStringLiteral("hitModifier"), &CalculatorModifiers::hitModifier},
        {QStringLiteral("woundModifier"), &CalculatorModifiers::woundModifier},
        {QStringLiteral("apModifier"), &CalculatorModifiers::apModifier},
        {QStringLiteral("damageModifier"), &CalculatorModifiers::damageModifier},
        {QStringLiteral("attacksModifier"), &CalculatorModifiers::attacksModifier},
        {QStringLiteral("skillModifier"), &CalculatorModifiers::skillModifier},
        {QStringLiteral("strengthModifier"), &CalculatorModifiers::strengthModifier},
        {QStringLiteral("hitRerollLevel"), &CalculatorModifiers::hitRerollLevel},
        {QStringLiteral("woundRerollLevel"), &CalculatorModifiers::woundRerollLevel},
        {QStringLiteral("sustainedHits"), &CalculatorModifiers::sustainedHits},
        {QStringLiteral("criticalHitOn"), &CalculatorModifiers::criticalHitOn},
        {QStringLiteral("criticalWoundOn"), &CalculatorModifiers::criticalWoundOn},
    };
    auto it = fields.find(name);
    return it == fields.end() ? nullptr : &(m.*(it.value()));
}

// The same lookup for the true-or-false fields. The two tables share no name, so the order in
// which callers try them does not matter.
bool* boolField(CalculatorModifiers& m, const QString& name)
{
    static const QHash<QString, bool CalculatorModifiers::*> fields{
        {QStringLiteral("damageReroll"), &CalculatorModifiers::damageReroll},
        {QStringLiteral("attackReroll"), &CalculatorModifiers::attackReroll},
        {QStringLiteral("cover"), &CalculatorModifiers::cover},
        {QStringLiteral("withinHalfRange"), &CalculatorModifiers::withinHalfRange},
        {QStringLiteral("stationary"), &CalculatorModifiers::stationary},
        {QStringLiteral("devastatingWounds"), &CalculatorModifiers::devastatingWounds},
        {QStringLiteral("lethalHits"), &CalculatorModifiers::lethalHits},
        {QStringLiteral("overwatch"), &CalculatorModifiers::overwatch},
        {QStringLiteral("charged"), &CalculatorModifiers::charged},
    };
    auto it = fields.find(name);
    return it == fields.end() ? nullptr : &(m.*(it.value()));
}

// Reads one optional member of an object. A missing key and a value of the wrong kind both give
// nullopt, so a damaged field costs only itself and not the whole record.
template <typename T>
std::optional<T> optionalOf(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if constexpr (std::is_same_v<T, int>) {
        if (it->is_number_integer()) {
            // The clamp runs on the 64-bit value before the narrowing, so a stored 5000000000
            // becomes 1000 instead of wrapping to an unrelated int.
            return static_cast<int>(std::clamp<qint64>(it->template get<qint64>(), -1000, 1000));
        }
        if (it->is_number_float()) {
            // Clamping first keeps the cast within what an int can hold. The cast then drops the
            // fraction, so 3.9 reads as 3.
            return static_cast<int>(std::clamp(it->template get<double>(), -1000.0, 1000.0));
        }
    } else if constexpr (std::is_same_v<T, QString>) {
        if (it->is_string()) {
            return fromStd(it->template get<std::string>());
        }
    }
    return std::nullopt;
}

} // namespace

const QList<ModifierSettingInfo>& modifierSettings()
{
    // Built once and kept for the life of the program, which is why modifierSetting can hand out
    // pointers into it.
    static const QList<ModifierSettingInfo> settings{
        intSetting("hitModifier", 0, -2, 2),
        intSetting("woundModifier", 0, -2, 2),
        intSetting("apModifier", 0, -8, 8),
        intSetting("damageModifier", 0, -2, 2),
        intSetting("attacksModifier", 0, -5, 5),
        intSetting("skillModifier", 0, -5, 5),
        intSetting("strengthModifier", 0, -5, 5),
        intSetting("hitRerollLevel", 0, 0, 3),
        intSetting("woundRerollLevel", 0, 0, 3),
        boolSetting("damageReroll"),
        boolSetting("attackReroll"),
        boolSetting("cover"),
        boolSetting("withinHalfRange"),
        boolSetting("stationary"),
        boolSetting("devastatingWounds"),
        boolSetting("lethalHits"),
        boolSetting("overwatch"),
        intSetting("sustainedHits", 0, 0, 3),
        intSetting("criticalHitOn", 6, 2, 6),
        intSetting("criticalWoundOn", 6, 2, 6),
        boolSetting("charged"),
    };
    return settings;
}

// Gives null for an unknown name, so callers have to test the result before using it.
const ModifierSettingInfo* modifierSetting(const QString& name)
{
    for (const ModifierSettingInfo& info : modifierSettings()) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

int modifierValue(const CalculatorModifiers& modifiers, const QString& name)
{
    // The field lookups take a mutable reference so that reading and writing can share one table.
    // This function only reads through the pointer, which keeps the const promise to the caller.
    auto& m = const_cast<CalculatorModifiers&>(modifiers);
    if (int* field = intField(m, name)) {
        return *field;
    }
    if (bool* field = boolField(m, name)) {
        return *field ? 1 : 0;
    }
    return 0;
}

// Stores the value as given, without a range check, so limits have to be applied beforehand as
// modifiersFromDeviceSettings does. For a true-or-false field any value but 0 means true, and an
// unknown name changes nothing.
void setModifierValue(CalculatorModifiers& modifiers, const QString& name, int value)
{
    if (int* field = intField(modifiers, name)) {
        *field = value;
    } else if (bool* field = boolField(modifiers, name)) {
        *field = value != 0;
    }
}

CalculatorModifiers modifiersFromDeviceSettings(const Json& settings)
{
    // Entries skipped below keep what a fresh CalculatorModifiers holds. The defaultValue in the
    // table is not consulted here, so the two have to agree.
    CalculatorModifiers modifiers;
    if (!settings.is_object()) {
        return modifiers;
    }
    for (const ModifierSettingInfo& info : modifierSettings()) {
        auto it = settings.find(toStd(info.storedKey));
        // An explicit null counts as not stored and is passed over without a warning.
        if (it == settings.end() || it->is_null()) {
            continue;
        }
        if (info.isBool) {
            // Only a real JSON boolean is accepted. A stored 1 or "true" is logged and the field
            // keeps its default.
            if (it->is_boolean()) {
                setModifierValue(modifiers, info.name, it->get<bool>() ? 1 : 0);
            } else {
                kDamageLog.warning(QStringLiteral("Stored setting %1 is not true or false").arg(info.storedKey));
            }
            continue;
        }
        if (!it->is_number()) {
            kDamageLog.warning(QStringLiteral("Stored setting %1 is not a number").arg(info.storedKey));
            continue;
        }
        const double stored = it->get<double>();
        // Clamped as a double before the cast, so a huge stored number cannot overflow the int. A
        // stored 12 for hitModifier, whose range is -2 to 2, becomes 2 and is logged below.
        const int value = static_cast<int>(std::clamp(stored, double(info.minimum), double(info.maximum)));
        if (value != stored) {
            kDamageLog.warning(QStringLiteral("Stored setting %1 lies outside %2 to %3")
                                   .arg(info.storedKey)
                                   .arg(info.minimum)
                                   .arg(info.maximum));
        }
        setModifierValue(modifiers, info.name, value);
    }
    return modifiers;
}

// Fields without a value leave their key out instead of writing null, so customTargetFromJson
// reads them back as missing.
Json customTargetToJson(const CustomTargetRecord& r)
{
    Json j = Json::object();
    if (r.id) j["id"] = toStd(*r.id);
    if (r.name) j["name"] = toStd(*r.name);
    if (r.number) j["number"] = *r.number;
    if (r.toughness) j["toughness"] = *r.toughness;
    if (r.wounds) j["wounds"] = *r.wounds;
    if (r.save) j["save"] = *r.save;
    if (r.invul) j["invul"] = *r.invul;
    if (r.feelNoPain) j["feelNoPain"] = *r.feelNoPain;
    if (r.damageModifier) j["damageModifier"] = *r.damageModifier;
    if (r.hitModifierOption) j["hitModifierOption"] = toStd(*r.hitModifierOption);
    if (r.woundModifierOption) j["woundModifierOption"] = toStd(*r.woundModifierOption);
    if (r.apModifierOption) j["apModifierOption"] = toStd(*r.apModifierOption);
    // An empty list is still written as an empty array, which keeps "no keywords" distinct from
    // "keywords not given".
    if (r.keywords) {
        Json keywords = Json::array();
        for (const QString& k : *r.keywords) {
            keywords.push_back(toStd(k));
        }
        j["keywords"] = keywords;
    }
    if (r.hidden) j["hidden"] = true;
    return j;
}

CustomTargetRecord customTargetFromJson(const Json& j)
{
    CustomTargetRecord r;
    // Anything but an object gives a blank record and not an error. loadCustomTargets still keeps
    // it as a row, so the positions of the records after it do not shift.
    if (!j.is_object()) {
        return r;
    }
    r.id = optionalOf<QString>(j, "id");
    r.name = optionalOf<QString>(j, "name");
    r.number = optionalOf<int>(j, "number");
    r.toughness = optionalOf<int>(j, "toughness");
    r.wounds = optionalOf<int>(j, "wounds");
    r.save = optionalOf<int>(j, "save");
    r.invul = optionalOf<int>(j, "invul");
    r.feelNoPain = optionalOf<int>(j, "feelNoPain");
    r.damageModifier = optionalOf<int>(j, "damageModifier");
    r.hitModifierOption = optionalOf<QString>(j, "hitModifierOption");
    r.woundModifierOption = optionalOf<QString>(j, "woundModifierOption");
    r.apModifierOption = optionalOf<QString>(j, "apModifierOption");
    // Elements that are not strings are dropped one by one. An array with nothing usable still
    // yields an empty list, not a missing one.
    if (auto it = j.find("keywords"); it != j.end() && it->is_array()) {
        QStringList keywords;
        for (const Json& k : *it) {
            if (k.is_string()) {
                keywords << fromStd(k.get<std::string>());
            }
        }
        r.keywords = keywords;
    }
    if (auto it = j.find("hidden"); it != j.end() && it->is_boolean()) {
        r.hidden = it->get<bool>();
    }
    return r;
}

CalculatorStore::CalculatorStore(std::shared_ptr<SecureStorageService> store) : m_store(std::move(store)) {}

// Records repaired during one load can fall into the same millisecond, so the position is what
// keeps their ids apart. The third record gets an id of the form time_2_random.
QString CalculatorStore::newTargetId(std::optional<int> position)
{
    const QString now = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString random = QString::number(QRandomGenerator::global()->bounded(9999));
    return position ? now + QLatin1Char('_') + QString::number(*position) + QLatin1Char('_') + random
                    : now + QLatin1Char('_') + random;
}

QCoro::Task<CalculatorModifiers> CalculatorStore::loadModifiers()
{
    // This copy keeps the storage alive while the coroutine is suspended, even if the
    // CalculatorStore is destroyed meanwhile. After a co_await no member may be touched, and the
    // other operations follow the same rule.
    const std::shared_ptr<SecureStorageService> storage = m_store;
    try {
        auto read = storage->getDeviceSettings();
        const Json settings = co_await std::move(read);
        CalculatorModifiers modifiers = modifiersFromDeviceSettings(settings);
        co_return modifiers;
    } catch (const std::exception& e) {
        kDamageLog.debug(QStringLiteral("Error loading modifier settings: ") + QString::fromUtf8(e.what()));
    }
    co_return CalculatorModifiers{};
}

// Takes the modifiers by value because the coroutine goes on reading them after each suspension,
// when a caller's object could already be gone.
QCoro::Task<> CalculatorStore::saveModifiers(CalculatorModifiers modifiers)
{
    const std::shared_ptr<SecureStorageService> storage = m_store;
    // Copied for the same reason as the storage: the handler is called after a suspension, when
    // m_refused may no longer exist.
    const RefusalHandler refused = m_refused;
    try {
        for (const ModifierSettingInfo& info : modifierSettings()) {
            const int value = modifierValue(modifiers, info.name);
            // True-or-false settings have to be written as JSON booleans, since loading rejects a
            // number for them.
            Json stored = info.isBool ? Json(value != 0) : Json(value);
            auto write = storage->saveDeviceSetting(info.storedKey, stored);
            // Each write is awaited before the next begins. A failure leaves the loop, so earlier
            // entries stay written, later ones are not attempted, and the handler is told once.
            co_await std::move(write);
        }
    } catch (const std::exception& e) {
        kDamageLog.debug(QStringLiteral("Error saving modifier settings: ") + QString::fromUtf8(e.what()));
        if (refused) {
            refused(errorText(e));
        }
    }
}

// Reads the list and repairs records lacking keywords or an id. The repairs exist only in memory:
// idsAdded tells the caller that the list needs saving if the new ids are to last.
QCoro::Task<CalculatorStore::LoadedTargets> CalculatorStore::loadCustomTargets()
{
    const std::shared_ptr<SecureStorageService> storage = m_store;
    LoadedTargets loaded;
    try {
        auto read = storage->getCustomTargetsData();
        const Json stored = co_await std::move(read);
        if (stored.is_array()) {
            for (const Json& element : stored) {
                CustomTargetRecord record = customTargetFromJson(element);
                if (!record.keywords) {
                    record.keywords = QStringList();
                }
                if (!record.id) {
                    // The current size is the index this record is about to take, because the
                    // append comes afterwards.
                    record.id = newTargetId(static_cast<int>(loaded.targets.size()));
                    loaded.idsAdded = true;
                }
                loaded.targets.append(record);
            }
        }
    } catch (const std::exception& e) {
        kDamageLog.debug(QStringLiteral("Error loading custom targets data: ") + QString::fromUtf8(e.what()));
        // Clears the records and the flag together, so a failure does not hand back part of a list
        // that a later save could write over the full one.
        loaded = {};
    }
    co_return loaded;
}

// Replaces the whole stored list in a single write, so the caller must pass every record it wants
// to keep.
QCoro::Task<> CalculatorStore::saveCustomTargets(QList<CustomTargetRecord> targets)
{
    const std::shared_ptr<SecureStorageService> storage = m_store;
    const RefusalHandler refused = m_refused;
    try {
        Json list = Json::array();
        for (const CustomTargetRecord& record : targets) {
            list.push_back(customTargetToJson(record));
        }
        auto write = storage->saveCustomTargetsData(list);
        co_await std::move(write);
    } catch (const std::exception& e) {
        kDamageLog.debug(QStringLiteral("Error saving custom targets data: ") + QString::fromUtf8(e.what()));
        if (refused) {
            refused(errorText(e));
        }
    }
}

// The setting is a string that itself holds JSON text. Nothing stored and unreadable text both
// give nullopt, while a stored object with empty lists gives an empty HiddenTargets.
QCoro::Task<std::optional<HiddenTargets>> CalculatorStore::loadHiddenTargets()
{
    const std::shared_ptr<SecureStorageService> storage = m_store;
    std::optional<HiddenTargets> hidden;
    try {
        auto read = storage->getDeviceSetting(kHiddenTargetsKey);
        const Json stored = co_await std::move(read);
        if (!stored.is_string() || stored.get<std::string>().empty()) {
            co_return hidden;
        }
        const Json object = Json::parse(stored.get<std::string>());
        if (!object.is_object()) {
            // Thrown only to reach the catch below, so text of the wrong shape is logged and reset
            // like text that does not parse.
            throw std::runtime_error("not a JSON object");
        }
        // Filled on the side and assigned to the result only after both lists are read. A name
        // that is not a string throws, and then neither list is used.
        HiddenTargets parsed;
        if (auto it = object.find("defaultTargets"); it != object.end()) {
            for (const Json& name : *it) {
                parsed.defaultTargets << fromStd(name.get<std::string>());
            }
        }
        if (auto it = object.find("customIndices"); it != object.end()) {
            for (const Json& index : *it) {
                parsed.customIndices << index.get<int>();
            }
        }
        hidden = parsed;
    } catch (const std::exception& e) {
        kDamageLog.debug(QStringLiteral("Error loading hidden targets: ") + QString::fromUtf8(e.what()));
        hidden.reset();
    }
    co_return hidden;
}

QCoro::Task<> CalculatorStore::saveHiddenTargets(HiddenTargets hidden)
{
    const std::shared_ptr<SecureStorageService> storage = m_store;
    const RefusalHandler refused = m_refused;
    try {
        Json object = Json::object();
        Json names = Json::array();
        for (const QString& name : hidden.defaultTargets) {
            names.push_back(toStd(name));
        }
        Json indices = Json::array();
        for (int index : hidden.customIndices) {
            indices.push_back(index);
        }
        object["defaultTargets"] = names;
        object["customIndices"] = indices;
        // The object is dumped to text and stored as a string because loadHiddenTargets accepts
        // nothing else. Both keys are written even when their lists are empty.
        auto write = storage->saveDeviceSetting(kHiddenTargetsKey, Json(object.dump()));
        co_await std::move(write);
    } catch (const std::exception& e) {
        kDamageLog.debug(QStringLiteral("Error saving hidden targets: ") + QString::fromUtf8(e.what()));
        if (refused) {
            refused(errorText(e));
        }
    }
}

// Returns the ids as stored, without checking for duplicates or for targets that no longer exist.
// An empty stored array gives an empty list, which differs from nullopt.
QCoro::Task<std::optional<QStringList>> CalculatorStore::loadTargetOrder()
{
    const std::shared_ptr<SecureStorageService> storage = m_store;
    std::optional<QStringList> order;
    try {
        auto read = storage->getDeviceSetting(kTargetOrderKey);
        const Json stored = co_await std::move(read);
        if (!stored.is_string() || stored.get<std::string>().empty()) {
            co_return order;
        }
        const Json list = Json::parse(stored.get<std::string>());
        if (!list.is_array()) {
            throw std::runtime_error("not a JSON array");
        }
        QStringList ids;
        for (const Json& id : list) {
            // An id that is not a string is kept as its JSON text, so a stored 42 becomes "42" and
            // its row keeps its place in the order.
            ids << (id.is_string() ? fromStd(id.get<std::string>()) : fromStd(id.dump()));
        }
        order = ids;
    } catch (const std::exception& e) {
        kDamageLog.debug(QStringLiteral("Error loading target order: ") + QString::fromUtf8(e.what()));
        order.reset();
    }
    co_return order;
}

// Writes the ids as a JSON array inside a string, the form loadTargetOrder parses.
QCoro::Task<> CalculatorStore::saveTargetOrder(QStringList order)
{
    const std::shared_ptr<SecureStorageService> storage = m_store;
    const RefusalHandler refused = m_refused;
    try {
        Json list = Json::array();
        for (const QString& id : order) {
            list.push_back(toStd(id));
        }
        auto write = storage->saveDeviceSetting(kTargetOrderKey, Json(list.dump()));
        co_await std::move(write);
    } catch (const std::exception& e) {
        kDamageLog.debug(QStringLiteral("Error saving target order: ") + QString::fromUtf8(e.what()));
        if (refused) {
            refused(errorText(e));
        }
    }
}

} // namespace varnhold
