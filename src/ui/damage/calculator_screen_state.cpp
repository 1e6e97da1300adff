/*
 * Holds the state of the damage calculator screen for one unit: its weapons, the targets, the
 * modifiers and the results worked out from them. start fills m_profiles, m_weapons and m_keys in
 * step, so that one index names the same weapon in all three, then loads the settings and targets
 * and runs the first calculation. Later edits end in changed, which rebuilds the weapon card
 * before it takes a snapshot for a worker thread, because the snapshot reads the groups that the
 * card has built. A finished run is kept only if no newer one has been started. Coroutines hold
 * the screen through a QPointer and test it after waiting, as the screen may be gone by then.
 */
#include "calculator_screen_state.h"

#include "calculator_arguments.h"
#include "core/endpoints.h"
#include "core/secure_storage_service.h"
#include "damage/profile_adapter.h"
#include "monte_carlo_view_state.h"
#include "ui/shell/frame_qml.h"
#include "ui/shell/route_tables.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/ui_log.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace varnhold {

namespace {

// A weapon name that begins with this arrow is one variant of a weapon. Such names are grouped by
// base name into one row with a choice; names without it get a row of their own.
const QString kArrow = QStringLiteral("\u27A4");

bool isArrowMarked(const QString& name) { return name.trimmed().startsWith(kArrow); }

QString withoutArrow(const QString& name)
{
    QString text = name.trimmed();
    const qsizetype arrow = text.indexOf(kArrow);
    if (arrow >= 0) {
        text.remove(arrow, kArrow.size());
    }
    return text.trimmed();
}

// Cuts at the last hyphen, so a hyphen inside the weapon's own name survives: "Twin-linked gun -
// rapid" has the base "Twin-linked gun". A name with no hyphen is its own base.
QString baseName(const QString& name)
{
    const QString text = withoutArrow(name);
    const qsizetype hyphen = text.lastIndexOf(QLatin1Char('-'));
    return hyphen < 0 ? text : text.left(hyphen).trimmed();
}

// The part after the last hyphen, the counterpart of baseName: "Plasma gun - supercharge" gives
// "supercharge". It is empty when there is no hyphen, and the callers then need another label.
QString variantName(const QString& name)
{
    const QString text = withoutArrow(name);
    const qsizetype hyphen = text.lastIndexOf(QLatin1Char('-'));
    return hyphen < 0 ? QString() : text.mid(hyphen + 1).trimmed();
}

// Variant groups by base name, in the order they open; a variant name already present in
// every group of its base name opens another group.
QList<QList<int>> groupByBaseName(const QList<int>& indexes, const QList<WeaponProfile>& weapons)
{
    struct Group {
        QString base;
        QList<int> members;
        QStringList variants;
    };
    QList<Group> groups;
    for (int index : indexes) {
        const QString base = baseName(weapons[index].name);
        const QString variant = variantName(weapons[index].name);
        Group* found = nullptr;
        for (Group& g : groups) {
            // Names "X - a", "X - b", "X - a" at indexes 0, 1, 2 give the groups {0, 1} and {2}:
            // the third finds its variant taken in the first group and opens a second one.
            if (g.base == base && !g.variants.contains(variant)) {
                found = &g;
                break;
            }
        }
        if (!found) {
            groups.append(Group{base, {}, {}});
            // The pointer is taken after the append because growing the list may move its
            // elements. It is used only until the end of this pass, before another append can
            // happen.
            found = &groups.last();
        }
        found->members.append(index);
        found->variants.append(variant);
    }
    QList<QList<int>> result;
    for (const Group& g : groups) {
        result.append(g.members);
    }
    return result;
}

// One allowed value of a setting and the wording shown for it.
struct Option {
    int value;
    const char* label;
};

// The wordings of settings whose values each have a name of their own. The lists are static, so
// the returned pointer stays valid. Null means the setting has no such list, and modifierControls
// then builds the text from the number.
const QList<Option>* optionsOf(const QString& name)
{
    static const QList<Option> damage{{-2, "Half Damage"}, {-1, "-1 Damage"}, {0, "Damage"},
                                      {1, "+1 Damage"},    {2, "+2 Damage"}};
    static const QList<Option> hitRerolls{
        {0, "No Hit Rerolls"}, {1, "Reroll 1s to Hit"}, {2, "Full Rerolls to Hit"}, {3, "Fish for Crit Hits"}};
    static const QList<Option> woundRerolls{{0, "No Wound Rerolls"},
                                            {1, "Reroll 1s to Wound"},
                                            {2, "Full Rerolls to Wound"},
                                            {3, "Fish for Crit Wounds"}};
    static const QList<Option> sustained{
        {0, "No Sustained Hits"}, {1, "Sustained Hits 1"}, {2, "Sustained Hits 2"}, {3, "Sustained Hits 3"}};
    static const QList<Option> critHit{{2, "Crit Hit on 2+"},
                                       {3, "Crit Hit on 3+"},
                                       {4, "Crit Hit on 4+"},
                                       {5, "Crit Hit on 5+"},
                                       {6, "Crit Hit on 6+"}};
    static const QList<Option> critWound{{2, "Crit Wound on 2+"},
                                         {3, "Crit Wound on 3+"},
                                         {4, "Crit Wound on 4+"},
                                         {5, "Crit Wound on 5+"},
                                         {6, "Crit Wound on 6+"}};
    if (name == QLatin1String("damageModifier")) return &damage;
    if (name == QLatin1String("hitRerollLevel")) return &hitRerolls;
    if (name == QLatin1String("woundRerollLevel")) return &woundRerolls;
    if (name == QLatin1String("sustainedHits")) return &sustained;
    if (name == QLatin1String("criticalHitOn")) return &critHit;
    if (name == QLatin1String("criticalWoundOn")) return &critWound;
    return nullptr;
}

// For these two settings a smaller number is the stronger one: a critical on 5+ comes up more
// often than on 6+. Stepping up therefore lowers the value, and the neutral value is the maximum
// instead of 0.
bool isInverted(const QString& name)
{
    return name == QLatin1String("criticalHitOn") || name == QLatin1String("criticalWoundOn");
}

// Only positive numbers need a sign added: 2 gives "+2", while -1 already carries its own and 0
// stays "0".
QString signedText(int v) { return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v); }

QString saveText(int save) { return QStringLiteral("%1+").arg(save); }
// An invul of 0 stands for having none and is shown as a dash; 4 gives "4+".
QString invulText(int invul) { return invul == 0 ? QStringLiteral("-") : QStringLiteral("%1+").arg(invul); }

// Cuts an arrow only at the start of the name, unlike withoutArrow, and returns a name without one
// exactly as it came, outer spaces included.
QString breakdownName(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.startsWith(kArrow) ? trimmed.mid(kArrow.size()).trimmed() : name;
}

// The isModified flag is not written, so profileOfJson sets it to false. After a restore, only
// overrides typed on this screen mark a value with a star.
Json jsonOfProfile(const Profile& profile)
{
    Json characteristics = Json::array();
    for (const Characteristic& c : profile.characteristics) {
        characteristics.push_back(
            Json{{"name", toStd(c.name)}, {"typeId", toStd(c.typeId)}, {"value", toStd(c.value)}});
    }
    return Json{{"name", toStd(profile.name)},         {"typeId", toStd(profile.typeId)},
                {"typeName", toStd(profile.typeName)}, {"hidden", profile.hidden},
                {"id", toStd(profile.id)},             {"characteristics", characteristics}};
}

Profile profileOfJson(const Json& j)
{
    Profile p;
    p.name = jsonString(j, "name");
    p.typeId = jsonString(j, "typeId");
    p.typeName = jsonString(j, "typeName");
    p.id = jsonString(j, "id");
    // get<bool> throws on another kind of value, so the kind is tested first. A missing or odd
    // "hidden" leaves the field at its default instead of failing the whole restore.
    if (auto it = j.find("hidden"); it != j.end() && it->is_boolean()) p.hidden = it->get<bool>();
    if (auto it = j.find("characteristics"); it != j.end() && it->is_array()) {
        for (const Json& c : *it) {
            p.characteristics.append(
                Characteristic{jsonString(c, "name"), jsonString(c, "typeId"), jsonString(c, "value"), false});
        }
    }
    return p;
}

// Both parameters are taken by value and live in the coroutine's frame, so the writes can finish
// after the screen that started them has been destroyed.
QCoro::Task<> writeOnClose(std::shared_ptr<CalculatorStore> store, std::optional<CalculatorModifiers> pending)
{
    if (!store || !store->storage()) {
        co_return;
    }
    // The pending settings are written before the stored copy of the unit is cleared, one after
    // the other. Without pending settings only the clearing is done.
    if (pending) {
        auto write = store->saveModifiers(*pending);
        co_await std::move(write);
    }
    try {
        auto clear = store->storage()->clearZidarevuzoData();
        co_await std::move(clear);
    } catch (const std::exception& e) {
        UiLog::error(QStringLiteral("Error deleting mathhammer data: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

// Rounds halves upwards before formatting, so 1.125 gives "1.13". The test for zero keeps a minus
// sign from showing in front of "0.00".
QString twoDecimals(double value)
{
    const double rounded = std::floor(value * 100.0 + 0.5) / 100.0;
    return QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 2);
}

// Runs on a worker thread and works only on the input handed to it, without touching the screen's
// members. Keep it that way: the screen may change or be destroyed while this runs.
QList<TargetResult> computeTargetResults(const CalculatorInput& input)
{
    DamageCalculator calculator(input);
    QList<TargetResult> results;
    results.reserve(input.targets.size());
    for (const TargetRecord& target : input.targets) {
        TargetResult result;
        result.target = target;
        result.breakdowns = calculator.calculateTotalDamageWithBreakdown(TargetParameters::fromTarget(target));
        // A target's totals are the sums of its weapon rows, so rows with damage 1.5 and 2.0 give
        // 3.5. The breakdown on screen thus adds up to the average, apart from rounding.
        for (const WeaponBreakdown& row : result.breakdowns) {
            result.damage += row.damage;
            result.modelsKilled += row.modelsKilled;
        }
        results.append(result);
    }
    return results;
}

// ---- Construction ---------------------------------------------------------------------------

CalculatorScreenState::CalculatorScreenState(QObject* parent) : CalculatorScreenState(CalculatorServices{}, parent) {}

// The store is wrapped here from the services given and may be replaced in classBegin. The timer
// is single shot and is restarted by later edits, so a burst of steps on a modifier ends in one
// write.
CalculatorScreenState::CalculatorScreenState(CalculatorServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    m_store = std::make_shared<CalculatorStore>(m_services.store);
    sayRefusals();
    m_settingsTimer.setSingleShot(true);
    m_settingsTimer.setInterval(kSettingsWriteDelayMs);
    connect(&m_settingsTimer, &QTimer::timeout, this, [this]() {
        // Reads m_store and m_modifiers when the timer fires, not when it was set. A store
        // replaced in the meantime is therefore respected, and the newest settings are the ones
        // written.
        if (m_store->storage()) {
            m_store->saveModifiers(m_modifiers);
        }
    });
}

// Closes the screen only if nobody did so before, so that the stored copy is not cleared twice.
// The returned task is not awaited; the coroutine keeps the store alive by its own shared pointer.
CalculatorScreenState::~CalculatorScreenState()
{
    if (!m_closed) {
        close();
    }
}

// Fills in the services that the constructor was not given, taking them from the objects
// registered with the QML engine. A store or notifier passed in explicitly is kept, and without
// registered objects nothing changes.
void CalculatorScreenState::classBegin()
{
    const FrameQmlObjects* objects = frameQmlObjects(qmlEngine(this));
    if (!objects) {
        return;
    }
    if (!m_services.store && objects->calculator && objects->calculator->store) {
        m_services.store = objects->calculator->store;
        m_store = std::make_shared<CalculatorStore>(m_services.store);
    }
    if (!m_services.notifier) {
        m_services.notifier = objects->notifier;
    }
    // The refusal handler belongs to one store and captures one notifier. As either may just have
    // been replaced, it has to be set again.
    sayRefusals();
}

// Installs the handler on the current m_store with the current notifier. Call it again whenever
// one of the two is exchanged, or failed saves go to the old notifier or to no one.
void CalculatorScreenState::sayRefusals()
{
    // Saves may finish after the screen is gone; the notifier is the app's.
    QPointer<Notifier> notifier = m_services.notifier;
    m_store->setRefusalHandler([notifier](const QString& error) {
        const QString message = QStringLiteral("The calculator's settings could not be saved.\n") + error;
        // Several saves of one change fail alike: said once.
        if (notifier && !(notifier->isShowing() && notifier->currentMessage() == message)) {
            notifier->showError(QStringLiteral("Not saved"), message, 6000);
        }
    });
}

QString CalculatorScreenState::helpText()
{
    return QStringList{
        QStringLiteral("This screen helps you quickly and conveniently estimate average damage of your unit's selected "
                       "weapon loadout into a variety of targets. Weapon keywords are already factored in, but any "
                       "other abilities (including datasheet abilities) will need to be added as modifiers."),
        QStringLiteral("Click on any characteristic value (A, BS/WS, S, AP, D) to temporarily modify it to simulate "
                       "specific models or weapons getting extra buffs or debuffs. Use the export button to share "
                       "result summaries in image form for easy sharing or text form to easily construct comparison "
                       "spreadsheets."),
        QStringLiteral("Add custom targets to simulate specific defensive profiles. You can also apply conditional "
                       "target defensive modifiers to simulate various defensive abilities."),
        QStringLiteral("For detailed probability analysis, use the Monte Carlo simulation feature (available via the "
                       "button next to each target). This runs 10k dice simulations for your configuration to show "
                       "you the full distribution and statisticss of results, and the probability of achieving "
                       "specific outcomes at each attack step."),
        QStringLiteral("For features not yet implemented in this screen, we recommend checking out UnitCrunch."),
    }.join(QStringLiteral("\n\n"));
}

// A launcher passed in with the services takes precedence over the desktop's. Without one, an
// invalid address counts as a failure and is not handed to the desktop at all. Either failure
// gives the same message.
void CalculatorScreenState::launchUnitCrunch()
{
    const QUrl page(Endpoints::current().damageCalculator);
    const bool opened = m_services.launchUrl ? m_services.launchUrl(page)
                                             : page.isValid() && QDesktopServices::openUrl(page);
    if (!opened && m_services.notifier) {
        m_services.notifier->showError(QStringLiteral("Error"), QStringLiteral("Could not launch UnitCrunch"));
    }
}

void CalculatorScreenState::backPressed()
{
    UiLog::debug(QStringLiteral("ZIDAREVUZO BACK BUTTON PRESSED"));
}

void CalculatorScreenState::show(const QString& title, const QString& message)
{
    if (m_services.notifier) {
        m_services.notifier->show(title, message);
    }
}

void CalculatorScreenState::showError(const QString& title, const QString& message) { show(title, message); }

// ---- Start and close ----------------------------------------------------------------------

void CalculatorScreenState::begin() { start(); }

// Loads the unit, then the settings and targets, then publishes everything and calculates. It
// takes effect once; a second call gets a task that is already done. A failure on the way ends in
// closeRequested, which leaves it to the view to go back.
QCoro::Task<> CalculatorScreenState::start()
{
    if (m_started) {
        return []() -> QCoro::Task<> { co_return; }();
    }
    // Set before the coroutine begins, so a call arriving while the first one is waiting cannot
    // append the weapons a second time.
    m_started = true;
    // The screen is passed as a parameter and not captured. A capture would live in this temporary
    // lambda, which is gone once the statement ends, whereas parameters are copied into the
    // coroutine's frame and survive each wait.
    return [](QPointer<CalculatorScreenState> self) -> QCoro::Task<> {
        try {
            const QVariant arguments = self->m_services.arguments
                ? self->m_services.arguments()
                : RouteArgumentSlots::read(RouteArgumentSlots::kZidarevuzo);
            // Without route arguments the unit comes from the copy that saveStoredCopy wrote in an
            // earlier run. Only when that is missing too does the screen ask to be closed.
            if (!arguments.isValid() || arguments.isNull()) {
                UiLog::warning(QStringLiteral(
                    "ZidaRevuzo: No arguments provided - attempting to load from persistent storage"));
                std::optional<Json> stored;
                if (self->m_services.store) {
                    auto load = self->m_services.store->loadZidarevuzoData();
                    stored = co_await std::move(load);
                }
                // The wait above may have outlived the screen; the pointer is null in that case,
                // and nothing below may touch it.
                if (!self) co_return;
                if (!stored) {
                    UiLog::error(QStringLiteral("ZidaRevuzo: No arguments and no persistent data, navigating back"));
                    emit self->closeRequested();
                    co_return;
                }
                // Bad data shows in two ways: a missing part returns false here, a part of the
                // wrong kind throws and is caught at the end. Both log an error and ask for the
                // screen to be closed.
                if (!self->restoreStoredCopy(*stored)) {
                    UiLog::error(QStringLiteral("ZidaRevuzo: Invalid persistent data format, navigating back"));
                    emit self->closeRequested();
                    co_return;
                }
            } else {
                // The type has to be exactly a QVariantMap. Another kind, even a hash that could
                // be converted, is thrown out to the handler below instead of being read as an
                // empty map.
                if (arguments.metaType().id() != QMetaType::QVariantMap) {
                    throw std::runtime_error("the arguments are not a text-keyed map");
                }
                const QVariantMap map = arguments.toMap();
                const QVariantMap selection = map.value(QStringLiteral("selection")).toMap();
                if (!map.contains(QStringLiteral("selection"))) {
                    UiLog::error(QStringLiteral("ZidaRevuzo: selection argument is null"));
                    emit self->closeRequested();
                    co_return;
                }
                // The id decides whether the unit can be stored, as saveStoredCopy writes nothing
                // without one, so arguments lacking it are turned down before any member is
                // filled.
                if (selection.value(QStringLiteral("id")).toString().isEmpty()) {
                    UiLog::error(QStringLiteral("ZidaRevuzo: selection.id is empty"));
                    emit self->closeRequested();
                    co_return;
                }
                self->applyArguments(map);
            }
            if (self->m_weapons.isEmpty()) {
                UiLog::warning(QStringLiteral("ZidaRevuzo: No weapon profiles provided"));
            }
            emit self->loadingChanged(); // the unit's name
            // QCoro tasks start running when they are created, so the settings and the targets
            // load side by side and are only then awaited in turn. Without storage a finished task
            // with default settings stands in, and the code after it stays the same.
            auto settings = self->m_store->storage() ? self->m_store->loadModifiers()
                                                     : []() -> QCoro::Task<CalculatorModifiers> { co_return {}; }();
            auto targets = self->loadTargets();
            const CalculatorModifiers loaded = co_await std::move(settings);
            co_await std::move(targets);
            // One test after both waits is enough, since nothing of the screen is used between
            // them.
            if (!self) co_return;
            self->m_modifiers = loaded;
            // Until this is cleared refreshResults returns at once, so no calculation runs on
            // half-loaded settings. It has to be cleared before the call to refreshResults below.
            self->m_loading = false;
            // Comes before the calculation because it fills m_groups and m_ungrouped, from which
            // the snapshot takes its weapons.
            self->rebuildWeaponCard();
            emit self->weaponsChanged();
            emit self->loadingChanged();
            emit self->modifiersChanged();
            self->refreshResults();
            self->saveStoredCopy();
        } catch (const std::exception& e) {
            UiLog::error(QStringLiteral("ZidaRevuzo: Error initializing: ") + QString::fromUtf8(e.what()));
            // The exception may come from a wait that the screen did not survive, so the pointer
            // is tested here as well.
            if (self) emit self->closeRequested();
        }
    }(this);
}

// Appends to lists that are expected to be empty, which holds because start lets it run once. A
// wrong number or a missing part is read as 0 or as empty, following QVariant's conversions.
void CalculatorScreenState::applyArguments(const QVariantMap& map)
{
    const QVariantMap selection = map.value(QStringLiteral("selection")).toMap();
    m_selectionId = selection.value(QStringLiteral("id")).toString();
    m_selectionName = selection.value(QStringLiteral("name")).toString();
    m_selectionEntryId = selection.value(QStringLiteral("entryId")).toString();
    m_selectionNumber = selection.value(QStringLiteral("number")).toLongLong();
    for (const QVariant& item : map.value(QStringLiteral("weaponProfiles")).toList()) {
        m_profiles.append(profileFromVariant(item.toMap()));
    }
    const QVariantMap counts = map.value(QStringLiteral("profileCounts")).toMap();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        m_counts.insert(it.key(), it.value().toInt());
    }
    // Builds the weapons and keys from the profiles in the same order, which keeps the three lists
    // parallel. The keys come from the same function that made the keys of the counts in
    // calculatorArguments, and so they match.
    for (const Profile& p : m_profiles) {
        m_weapons.append(weaponProfileFromProfile(p));
        m_keys.append(profileKey(m_weapons.last()));
    }
}

// Returns false when one of the three parts is missing and throws when a part is of the wrong
// kind. Both checks come before the first assignment, so a refused copy leaves the members
// untouched.
bool CalculatorScreenState::restoreStoredCopy(const Json& stored)
{
    if (!stored.is_object() || !stored.contains("selection") || !stored.contains("weaponProfiles")
        || !stored.contains("profileCounts")) {
        return false;
    }
    // On a const Json the [] operator requires that the key exists, which the contains checks
    // above have settled. Keep those checks ahead of these lines.
    const Json& selection = stored["selection"];
    const Json& profiles = stored["weaponProfiles"];
    const Json& counts = stored["profileCounts"];
    if (!selection.is_object() || !profiles.is_array() || !counts.is_object()) {
        throw std::runtime_error("stored calculator data of the wrong kind");
    }
    m_selectionId = jsonString(selection, "id");
    m_selectionName = jsonString(selection, "name");
    m_selectionEntryId = jsonString(selection, "entryId");
    m_selectionNumber = selection.value("number", 0);
    for (const Json& p : profiles) {
        m_profiles.append(profileOfJson(p));
        m_weapons.append(weaponProfileFromProfile(m_profiles.last()));
        m_keys.append(profileKey(m_weapons.last()));
    }
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // A count that is not a number becomes 1, the same value that count() assumes for a key
        // without an entry.
        m_counts.insert(fromStd(it.key()), it->is_number() ? it->get<int>() : 1);
    }
    return true;
}

// Loads the targets, the hidden set and the order strictly one after another, because the hidden
// set refers to custom targets by their position in the list loaded first. The store is passed in
// by value, so it stays alive while the coroutine waits.
QCoro::Task<> CalculatorScreenState::loadTargets()
{
    return [](QPointer<CalculatorScreenState> self, std::shared_ptr<CalculatorStore> store) -> QCoro::Task<> {
        if (!store->storage()) co_return;
        auto loadTargets = store->loadCustomTargets();
        const CalculatorStore::LoadedTargets loaded = co_await std::move(loadTargets);
        if (!self) co_return;
        self->m_customTargets = loaded.targets;
        // Ids given out during the load are written back at once. The saved order names custom
        // targets by these ids, so they have to be the same at the next load.
        if (loaded.idsAdded && !loaded.targets.isEmpty()) {
            self->saveCustomTargetsLater();
        }
        auto loadHidden = store->loadHiddenTargets();
        const std::optional<HiddenTargets> hidden = co_await std::move(loadHidden);
        if (!self) co_return;
        // With no stored record the hidden flags that came with the targets stay as they are. With
        // one, it replaces them all: positions {1} hide the second target and show the others,
        // whatever their own flags said.
        if (hidden) {
            self->m_hiddenDefaultTargets.clear();
            for (const QString& name : hidden->defaultTargets) {
                // Keeps each name once while preserving the stored order.
                if (!self->m_hiddenDefaultTargets.contains(name)) self->m_hiddenDefaultTargets << name;
            }
            for (int i = 0; i < self->m_customTargets.size(); ++i) {
                self->m_customTargets[i].hidden = hidden->customIndices.contains(i);
            }
        }
        auto loadOrder = store->loadTargetOrder();
        const std::optional<QStringList> order = co_await std::move(loadOrder);
        if (!self) co_return;
        // An empty optional means that no order has been chosen yet. It is passed on as such to
        // targetDefinitions, and saveOrderLater then writes nothing.
        self->m_targetOrder = order;
    }(this, m_store);
}

// Keeps the unit so that a later start without arguments can restore it. A unit without id or
// weapons is not stored. The parts written here are the ones restoreStoredCopy asks for, so the
// names must stay the same in both.
void CalculatorScreenState::saveStoredCopy()
{
    if (m_selectionId.isEmpty() || m_profiles.isEmpty() || !m_services.store) {
        return;
    }
    const Json selection{{"id", toStd(m_selectionId)},
                         {"name", toStd(m_selectionName)},
                         {"entryId", toStd(m_selectionEntryId)},
                         {"number", m_selectionNumber}};
    Json profiles = Json::array();
    for (const Profile& p : m_profiles) {
        profiles.push_back(jsonOfProfile(p));
    }
    Json counts = Json::object();
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
        counts[toStd(it.key())] = it.value();
    }
    // The JSON parts are finished before this coroutine starts and are passed by value along with
    // the store. It therefore needs nothing of the screen and may end after it. A failed save is
    // logged and not shown.
    [](std::shared_ptr<SecureStorageService> store, Json s, Json p, Json c) -> QCoro::Task<> {
        try {
            auto save = store->saveZidarevuzoData(std::move(s), std::move(p), std::move(c));
            co_await std::move(save);
        } catch (const std::exception& e) {
            UiLog::error(QStringLiteral("Error saving mathhammer data: ") + QString::fromUtf8(e.what()));
        }
    }(m_services.store, selection, profiles, counts);
}

// Marks the screen as closed first, so that finish and the destructor do not start the same work
// again.
QCoro::Task<> CalculatorScreenState::close()
{
    m_closed = true;
    std::optional<CalculatorModifiers> pending;
    // A running timer means there is a settings change not yet written. If it is not running, no
    // delayed write is outstanding and only the stored unit has to be cleared.
    if (m_settingsTimer.isActive()) {
        // A change made just before closing is written now rather than dropped.
        m_settingsTimer.stop();
        pending = m_modifiers;
    }
    return writeOnClose(m_store, pending);
}

// Closes the screen for a caller that does not wait for the writes. Calling it again does nothing.
void CalculatorScreenState::finish()
{
    if (!m_closed) {
        close();
    }
}

// ---- Weapon card ----------------------------------------------------------------------------

QString CalculatorScreenState::weaponTitle() const
{
    return m_isRanged ? QStringLiteral("Ranged Weapon Profiles") : QStringLiteral("Melee Weapon Profiles");
}

QStringList CalculatorScreenState::weaponHeader() const
{
    return {QStringLiteral("Range"), QStringLiteral("A"),
            m_isRanged ? QStringLiteral("BS") : QStringLiteral("WS"), QStringLiteral("S"),
            QStringLiteral("AP"), QStringLiteral("D")};
}

// An empty text also serves as the answer "there is a weapon of this mode", and snapshot and
// generateTextSummary use it so. Rows removed by the user still count here, in contrast to
// hasActiveWeapon.
QString CalculatorScreenState::noWeaponsText() const
{
    for (const WeaponProfile& w : m_weapons) {
        if (isRangedProfile(w) == m_isRanged) return {};
    }
    return m_isRanged ? QStringLiteral("No ranged weapons found") : QStringLiteral("No melee weapons found");
}

// A weapon without an entry in the counts counts once. The index must be valid for m_keys.
int CalculatorScreenState::count(int profileIndex) const { return m_counts.value(m_keys[profileIndex], 1); }

// Adds the number only from two upwards: a count of 5 gives "Bolter (x5)", a count of 1 plain
// "Bolter". With baseOnly the variant part is left off, which suits a group row whose variants are
// listed separately.
QString CalculatorScreenState::displayName(int i, bool baseOnly) const
{
    const QString name = baseOnly ? baseName(m_weapons[i].name) : m_weapons[i].name;
    const int n = count(i);
    return n <= 1 ? name : QStringLiteral("%1 (x%2)").arg(name).arg(n);
}

// An override typed on this screen wins over the weapon's own value. Overrides are kept under the
// profile key, "::" and the characteristic's name, so they stay attached to the weapon when rows
// are rebuilt, regrouped or switched between variants.
QString CalculatorScreenState::characteristicValue(int i, const QString& name) const
{
    const auto it = m_overrides.constFind(m_keys[i] + QStringLiteral("::") + name);
    return it != m_overrides.cend() ? it.value() : m_weapons[i].characteristic(name);
}

// True when the value was already changed in the roster or has been overridden here. Such values
// get a star in the card and in the exports.
bool CalculatorScreenState::isCharacteristicModified(int i, const QString& name) const
{
    for (const Characteristic& c : m_profiles[i].characteristics) {
        if (c.name == name) {
            if (c.isModified) return true;
            // The first characteristic of that name decides, after which only an override can
            // still make it modified.
            break;
        }
    }
    return m_overrides.contains(m_keys[i] + QStringLiteral("::") + name);
}

// Works out the rows of the current mode in three steps: pick the weapons that are left, group the
// arrow-marked ones, then build one row per group followed by one per single weapon. m_groups and
// m_ungrouped are results as well, read by snapshot and updateMonteCarlo.
void CalculatorScreenState::rebuildWeaponCard()
{
    QList<int> ofMode;
    for (int i = 0; i < m_weapons.size(); ++i) {
        if (isRangedProfile(m_weapons[i]) == m_isRanged) ofMode << i;
    }
    m_weaponRows.clear();
    // This exit leaves m_groups and m_ungrouped as the other mode built them. Their readers
    // therefore check for a weapon of the mode first: snapshot through noWeaponsText,
    // updateMonteCarlo through hasActiveWeapon.
    if (ofMode.isEmpty()) {
        return; // nothing published: the engine finds no weapon of the mode
    }
    QList<int> arrows;
    QList<int> plain;
    for (int i : ofMode) {
        if (m_removedKeys.contains(m_keys[i])) continue;
        (isArrowMarked(m_weapons[i].name) ? arrows : plain) << i;
    }
    m_groups.clear();
    m_ungrouped.clear();
    for (const QList<int>& group : groupByBaseName(arrows, m_weapons)) {
        // A group of one offers no choice and is shown as a single row. Only groups of two or more
        // get a position in m_groups, and that position is the key of m_selectedVariants.
        if (group.size() >= 2) m_groups << group;
        else m_ungrouped << group.first();
    }
    m_ungrouped << plain;

    const QString skill = m_isRanged ? QStringLiteral("BS") : QStringLiteral("WS");
    const QStringList candidates{QStringLiteral("Range"), QStringLiteral("A"), skill,
                                 QStringLiteral("S"),     QStringLiteral("AP"), QStringLiteral("D"),
                                 QStringLiteral("Type"),  QStringLiteral("Ld")};
    // Builds the part that both kinds of row share. The columns are those found in any of the
    // members, while the values come from the shown one, so the columns of a group stay put when
    // another variant is chosen.
    auto rowFor = [&](int shown, const QList<int>& members) {
        QVariantList cells;
        for (const QString& column : candidates) {
            bool present = false;
            for (int m : members) {
                for (const WeaponCharacteristic& c : m_weapons[m].characteristics) {
                    present = present || c.name == column;
                }
            }
            if (!present) continue;
            const bool modified = isCharacteristicModified(shown, column);
            QStringList lines;
            const QStringList pieces = characteristicValue(shown, column).split(QStringLiteral("\u25A0"));
            for (int p = 0; p < pieces.size(); ++p) {
                QString line = p == 0 ? pieces[p].trimmed() : QStringLiteral("\u25A0 ") + pieces[p].trimmed();
                if (modified) line += QLatin1Char('*');
                lines << line;
            }
            cells.append(QVariantMap{{QStringLiteral("column"), column},
                                     {QStringLiteral("lines"), lines},
                                     {QStringLiteral("editable"), column != QLatin1String("Range")},
                                     {QStringLiteral("modified"), modified}});
        }
        QStringList keywords;
        const QString keywordText = m_weapons[shown].characteristic(QStringLiteral("Keywords"));
        // A lone dash means that there are no keywords, so it must not show up as one.
        if (!keywordText.isEmpty() && keywordText != QLatin1String("-")) {
            for (const QString& k : keywordText.split(QStringLiteral(", "))) {
                if (!k.isEmpty() && k != QLatin1String("-")) keywords << k;
            }
        }
        return QVariantMap{{QStringLiteral("profileIndex"), shown},
                           {QStringLiteral("cells"), cells},
                           {QStringLiteral("keywords"), keywords}};
    };

    for (int g = 0; g < m_groups.size(); ++g) {
        const QList<int>& group = m_groups[g];
        int chosen = m_selectedVariants.value(g, 0);
        // The stored choice belongs to a group position, and a regrouping may put a smaller group
        // there. A choice past its end falls back to the first variant. updateMonteCarlo and
        // exportWeaponRows apply the same rule and have to agree with this one.
        if (chosen >= group.size()) chosen = 0;
        QVariantMap row = rowFor(group[chosen], group);
        QVariantList variants;
        for (int v = 0; v < group.size(); ++v) {
            const QString label = variantName(m_weapons[group[v]].name);
            // A name without a hyphen has no variant part, so the whole name without its arrow
            // becomes the label.
            variants.append(QVariantMap{{QStringLiteral("label"), label.isEmpty() ? withoutArrow(m_weapons[group[v]].name) : label},
                                        {QStringLiteral("chosen"), v == chosen}});
        }
        row.insert(QStringLiteral("kind"), QStringLiteral("group"));
        row.insert(QStringLiteral("groupIndex"), g);
        row.insert(QStringLiteral("title"), displayName(group[chosen], true));
        row.insert(QStringLiteral("variants"), variants);
        m_weaponRows.append(row);
    }
    for (int i : m_ungrouped) {
        QVariantMap row = rowFor(i, {i});
        row.insert(QStringLiteral("kind"), QStringLiteral("single"));
        // The -1 tells removeWeaponRow that the row stands for one weapon, to be found by its
        // profileIndex.
        row.insert(QStringLiteral("groupIndex"), -1);
        row.insert(QStringLiteral("title"), displayName(i, false));
        row.insert(QStringLiteral("variants"), QVariantList());
        m_weaponRows.append(row);
    }
}

// The common end of an edit. The card comes first because both the calculation and the simulation
// read the groups it builds. Edits to modifiers or targets pass false, as they leave the weapon
// rows as they are.
void CalculatorScreenState::changed(bool weaponsToo)
{
    if (weaponsToo) {
        rebuildWeaponCard();
        emit weaponsChanged();
    }
    refreshResults();
    updateMonteCarlo();
}

void CalculatorScreenState::setRanged(bool ranged)
{
    // Has to be set before the signal and the rebuild, since the labels, toggles and rows are all
    // derived from it.
    m_isRanged = ranged;
    emit modifiersChanged(); // BS/WS and the mode's toggles
    changed();
}

// The choice is kept by group position and not by weapon, so it applies to whichever group stands
// at that position after the next rebuild.
void CalculatorScreenState::chooseVariant(int groupIndex, int variantIndex)
{
    m_selectedVariants.insert(groupIndex, variantIndex);
    changed();
}

// Marks keys as removed and leaves m_weapons alone, so the profile indexes held by rows and groups
// stay valid. Rows come from the view, hence the range check.
void CalculatorScreenState::removeWeaponRow(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= m_weaponRows.size()) return;
    const QVariantMap row = m_weaponRows[rowIndex].toMap();
    const int group = row.value(QStringLiteral("groupIndex")).toInt();
    if (group >= 0) {
        // Removing a group takes all its variants with it. Marking only the chosen one would bring
        // the row back with the next variant.
        for (int i : m_groups[group]) m_removedKeys.insert(m_keys[i]);
    } else {
        m_removedKeys.insert(m_keys[row.value(QStringLiteral("profileIndex")).toInt()]);
    }
    changed();
}

// "original" is the weapon's own value and "current" the one with an override applied, so an
// editor can show both. An index out of range gives an empty map.
QVariantMap CalculatorScreenState::characteristicInfo(int profileIndex, const QString& name) const
{
    if (profileIndex < 0 || profileIndex >= m_weapons.size()) return {};
    return {{QStringLiteral("title"), QStringLiteral("Edit ") + name},
            {QStringLiteral("profileName"), m_weapons[profileIndex].name},
            {QStringLiteral("original"), m_weapons[profileIndex].characteristic(name)},
            {QStringLiteral("current"), characteristicValue(profileIndex, name)}};
}

// Returns the message to show, or nothing when the text is acceptable. It expects text without
// outer spaces, which saveCharacteristic takes care of.
std::optional<QString> CalculatorScreenState::validateCharacteristicInput(const QString& name, const QString& t)
{
    // An optional number of dice, a capital D, the sides and an optional bonus: "2D6+3" is
    // captured as "2", "6" and "+3". "D3" leaves the first and last capture empty.
    static const QRegularExpression dice(QStringLiteral("^(\\d*)D(\\d+)(\\+\\d+)?$"));
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    static const QRegularExpression skill(QStringLiteral("^([2-6])(\\+)?$"));
    auto wholeIn = [&](int lo, int hi) {
        // The pattern admits only a sign and digits, and the conversion then catches numbers too
        // long for 64 bits, which are refused through ok.
        if (!whole.match(t).hasMatch()) return false;
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        return ok && v >= lo && v <= hi;
    };
    if (name == QLatin1String("A") || name == QLatin1String("D")) {
        const QString label = name == QLatin1String("A") ? QStringLiteral("A (Attacks)") : QStringLiteral("D (Damage)");
        const QRegularExpressionMatch m = dice.match(t);
        if (m.hasMatch()) {
            bool ok = false;
            const qlonglong sides = m.captured(2).toLongLong(&ok);
            // "D20" is the largest die accepted; "D0" and "D21" are refused.
            if (!ok || sides < 1 || sides > 20) {
                return label + QStringLiteral(": Die sides must be between 1 and 20 (e.g., D6, D3, D12)");
            }
            if (!m.captured(3).isEmpty()) {
                // mid(1) drops the plus sign. "D6+20" passes, while "D6+0" is refused because a
                // bonus has to be at least 1.
                const qlonglong mod = m.captured(3).mid(1).toLongLong(&ok);
                if (!ok || mod < 1 || mod > 20) return label + QStringLiteral(": Modifier must be between +1 and +20");
            }
            return std::nullopt;
        }
        // Text that is not dice notation has to be a plain number: "40" passes, "0" and "41" do
        // not.
        if (wholeIn(1, 40)) return std::nullopt;
        return label + QStringLiteral(" must be an integer between 1 and 40, or dice notation (e.g., D6+2, 2D6, D3)");
    }
    if (name == QLatin1String("S")) {
        if (wholeIn(1, 40)) return std::nullopt;
        return QStringLiteral("S (Strength) must be an integer between 1 and 40");
    }
    if (name == QLatin1String("AP")) {
        // Both signs are accepted because processCharacteristicValue turns a positive entry into
        // the negative form.
        if (wholeIn(-40, 40)) return std::nullopt;
        return QStringLiteral("AP must be an integer between -40 and 40");
    }
    if (name == QLatin1String("WS") || name == QLatin1String("BS")) {
        if (skill.match(t).hasMatch()) return std::nullopt;
        return name + QStringLiteral(" must be 2+, 3+, 4+, 5+, 6+ or just 2-6");
    }
    // Other characteristics have no known format, so anything but an empty text is let through.
    if (t.isEmpty()) return QStringLiteral("Value cannot be empty");
    return std::nullopt;
}

// Brings accepted text into the form that the profiles use. For WS and BS "3" becomes "3+"; for AP
// both "2" and "+2" become "-2", while "0" and "-2" stay. It runs after validation and does not
// check again.
QString CalculatorScreenState::processCharacteristicValue(const QString& name, const QString& t)
{
    if ((name == QLatin1String("WS") || name == QLatin1String("BS")) && t.size() == 1) {
        return t + QLatin1Char('+');
    }
    if (name == QLatin1String("AP")) {
        bool ok = false;
        const int v = t.toInt(&ok);
        if (ok && v > 0) return QString::number(-v);
    }
    return t;
}

// Returns the error message, or an empty text when the value was taken. An index out of range also
// returns an empty text and changes nothing.
QString CalculatorScreenState::saveCharacteristic(int profileIndex, const QString& name, const QString& text)
{
    if (profileIndex < 0 || profileIndex >= m_weapons.size()) return {};
    const QString trimmed = text.trimmed();
    if (const auto message = validateCharacteristicInput(name, trimmed)) {
        showError(QStringLiteral("Invalid Input"), *message);
        return *message;
    }
    const QString value = processCharacteristicValue(name, trimmed);
    const QString key = m_keys[profileIndex] + QStringLiteral("::") + name;
    // A characteristic that the profile lacks counts as "-", so entering a dash for it removes the
    // override again.
    QString own = QStringLiteral("-");
    for (const Characteristic& c : m_profiles[profileIndex].characteristics) {
        if (c.name == name) {
            own = c.value;
            break;
        }
    }
    // Typing the profile's own value back takes the override away instead of storing an equal one,
    // and the star it caused goes with it. The processed text is compared, so "3" matches an own
    // value of "3+".
    if (value == own) {
        m_overrides.remove(key);
    } else {
        m_overrides.insert(key, value);
    }
    changed();
    return {};
}

// ---- Modifiers ------------------------------------------------------------------------------

QVariantList CalculatorScreenState::modifierControls() const
{
    // Describes the controls in the order in which they are shown. The mode decides between BS and
    // WS and which toggles close the list.
    QVariantList controls;
    auto stepper = [&](const QString& name, const QString& label) {
        // The range is read from info without a test for null, so a name passed to stepper must be
        // one that modifierSetting knows.
        const ModifierSettingInfo* info = modifierSetting(name);
        const int value = modifierValue(m_modifiers, name);
        const bool inverted = isInverted(name);
        QString text;
        if (const QList<Option>* options = optionsOf(name)) {
            // The first label stands in when no option matches the value, so the control is not
            // left without text.
            text = QString::fromUtf8(options->first().label);
            for (const Option& o : *options) {
                if (o.value == value) {
                    text = QString::fromUtf8(o.label);
                    break;
                }
            }
        } else if (value > 0) {
            // Settings without a list of wordings build their text: a hit modifier of 1 reads "+1
            // to Hit", one of -1 reads "-1 to Hit", and 0 shows just "Hit".
            text = QStringLiteral("+%1 to %2").arg(value).arg(label);
        } else if (value < 0) {
            text = QStringLiteral("%1 to %2").arg(value).arg(label);
        } else {
            text = label;
        }
        const int neutral = inverted ? info->maximum : 0;
        QString tone = QStringLiteral("neutral");
        // An inverted setting has no negative tone, since its neutral value is its maximum and
        // each lower value is a gain. With a maximum of 6, a critical on 5+ is positive and on 6+
        // neutral.
        if (inverted ? value < info->maximum : value > 0) tone = QStringLiteral("positive");
        else if (!inverted && value < 0) tone = QStringLiteral("negative");
        // upEnabled and downEnabled mirror the limits in stepUp and stepDown. For inverted
        // settings "up" is possible while the value is still above the minimum. Change both places
        // together, or a button would be enabled without effect.
        controls.append(QVariantMap{
            {QStringLiteral("name"), name},
            {QStringLiteral("kind"), QStringLiteral("stepper")},
            {QStringLiteral("title"), label},
            {QStringLiteral("label"), text},
            {QStringLiteral("value"), value},
            {QStringLiteral("upEnabled"), inverted ? value > info->minimum : value < info->maximum},
            {QStringLiteral("downEnabled"), inverted ? value < info->maximum : value > info->minimum},
            {QStringLiteral("tone"), tone},
            {QStringLiteral("emphasised"), value != neutral}});
    };
    auto toggle = [&](const QString& name, const QString& label) {
        const bool on = modifierValue(m_modifiers, name) != 0;
        controls.append(QVariantMap{{QStringLiteral("name"), name},
                                    {QStringLiteral("kind"), QStringLiteral("toggle")},
                                    {QStringLiteral("label"), label},
                                    {QStringLiteral("value"), on ? 1 : 0},
                                    {QStringLiteral("on"), on}});
    };
    stepper(QStringLiteral("attacksModifier"), QStringLiteral("A"));
    stepper(QStringLiteral("skillModifier"), m_isRanged ? QStringLiteral("BS") : QStringLiteral("WS"));
    stepper(QStringLiteral("strengthModifier"), QStringLiteral("S"));
    stepper(QStringLiteral("apModifier"), QStringLiteral("AP"));
    stepper(QStringLiteral("damageModifier"), QStringLiteral("Damage"));
    stepper(QStringLiteral("hitModifier"), QStringLiteral("Hit"));
    stepper(QStringLiteral("woundModifier"), QStringLiteral("Wound"));
    stepper(QStringLiteral("hitRerollLevel"), QStringLiteral("Hit Rerolls"));
    stepper(QStringLiteral("woundRerollLevel"), QStringLiteral("Wound Rerolls"));
    stepper(QStringLiteral("criticalHitOn"), QStringLiteral("Critical Hit"));
    stepper(QStringLiteral("criticalWoundOn"), QStringLiteral("Critical Wound"));
    stepper(QStringLiteral("sustainedHits"), QStringLiteral("Sustained Hits"));
    toggle(QStringLiteral("lethalHits"), QStringLiteral("Lethal Hits"));
    toggle(QStringLiteral("devastatingWounds"), QStringLiteral("Devastating Wounds"));
    toggle(QStringLiteral("damageReroll"), QStringLiteral("Reroll Damage"));
    toggle(QStringLiteral("attackReroll"), QStringLiteral("Reroll # of Attacks"));
    // The toggles of the other mode are only left out of the list; their values stay in
    // m_modifiers. They come back unchanged after a mode switch, and activeModifierEntries has to
    // test the mode again for the same reason.
    if (m_isRanged) {
        toggle(QStringLiteral("cover"), QStringLiteral("Cover"));
        toggle(QStringLiteral("withinHalfRange"), QStringLiteral("Within Half Range"));
        toggle(QStringLiteral("stationary"), QStringLiteral("Stationary"));
        toggle(QStringLiteral("overwatch"), QStringLiteral("Overwatch"));
    } else {
        toggle(QStringLiteral("charged"), QStringLiteral("Charged"));
    }
    return controls;
}

// The single way in for a changed setting from the steppers and toggles. An unknown name is
// ignored before anything is signalled, scheduled or recalculated. The limits of stepping are
// checked by the callers, not here.
void CalculatorScreenState::setModifier(const QString& name, int value)
{
    if (!modifierSetting(name)) return;
    setModifierValue(m_modifiers, name, value);
    modifiersEdited();
}

// "Up" means stronger and not larger: a critical hit on 6+ steps to 5+, while a hit modifier of 0
// steps to 1. At the limit nothing happens, so neither a write nor a calculation is started.
void CalculatorScreenState::stepUp(const QString& name)
{
    const ModifierSettingInfo* info = modifierSetting(name);
    if (!info || info->isBool) return;
    const int value = modifierValue(m_modifiers, name);
    if (isInverted(name)) {
        if (value > info->minimum) setModifier(name, value - 1);
    } else if (value < info->maximum) {
        setModifier(name, value + 1);
    }
}

// The mirror of stepUp: inverted settings rise towards their maximum, the others fall towards
// their minimum.
void CalculatorScreenState::stepDown(const QString& name)
{
    const ModifierSettingInfo* info = modifierSetting(name);
    if (!info || info->isBool) return;
    const int value = modifierValue(m_modifiers, name);
    if (isInverted(name)) {
        if (value < info->maximum) setModifier(name, value + 1);
    } else if (value > info->minimum) {
        setModifier(name, value - 1);
    }
}

// Puts a stepper back to the value that modifierControls treats as neutral: the maximum for
// inverted settings, 0 for the rest.
void CalculatorScreenState::setNeutral(const QString& name)
{
    const ModifierSettingInfo* info = modifierSetting(name);
    if (!info || info->isBool) return;
    setModifier(name, isInverted(name) ? info->maximum : 0);
}

// Answers only to on/off settings, just as the step methods answer only to numeric ones, so a name
// sent to the wrong method has no effect.
void CalculatorScreenState::toggleModifier(const QString& name)
{
    const ModifierSettingInfo* info = modifierSetting(name);
    if (!info || !info->isBool) return;
    setModifier(name, modifierValue(m_modifiers, name) ? 0 : 1);
}

// Signals the new settings at once, delays only the write to storage, and recalculates without
// rebuilding the weapon card.
void CalculatorScreenState::modifiersEdited()
{
    emit modifiersChanged();
    scheduleSettingsWrite();
    changed(false);
}

// Starting a timer that is already running begins its delay anew, so the write follows the last
// edit of a series.
void CalculatorScreenState::scheduleSettingsWrite() { m_settingsTimer.start(); }

// Writes at once instead of waiting for the timer. A delayed write still under way does no harm:
// it reads m_modifiers when it fires and so stores the reset values, not the earlier ones.
void CalculatorScreenState::resetModifiers()
{
    m_modifiers = CalculatorModifiers{};
    emit modifiersChanged();
    changed(false);
    if (m_store->storage()) {
        m_store->saveModifiers(m_modifiers);
    }
}

// ---- Results --------------------------------------------------------------------------------

CalculatorInput CalculatorScreenState::snapshot() const
{
    // Copies whatever the calculation needs, so that the worker thread reads no member of the
    // screen while the user goes on editing.
    CalculatorInput input;
    input.isRanged = m_isRanged;
    input.weaponProfiles = m_weapons;
    input.profileCounts = m_counts;
    const bool anyOfMode = noWeaponsText().isEmpty();
    // Without a weapon of this mode the groups may still be those of the other mode, so they are
    // left out and the input carries no weapons to work with.
    if (anyOfMode) {
        for (const QList<int>& group : m_groups) {
            QList<WeaponProfile> profiles;
            for (int i : group) profiles << m_weapons[i];
            input.groupedProfiles << profiles;
        }
        // The choices are keyed by group position, so groupedProfiles above has to keep the order
        // of m_groups.
        input.selectedVariants = m_selectedVariants;
        for (int i : m_ungrouped) input.ungroupedProfiles << m_weapons[i];
    }
    input.removedProfileKeys = m_removedKeys;
    input.characteristicOverrides = m_overrides;
    input.modifiers = m_modifiers;
    input.targets = currentTargets();
    return input;
}

// Starts a calculation on a worker thread and returns at once. resultsChanged is sent twice: now,
// for the computing state, and again when the numbers are in, followed by resultsReady.
void CalculatorScreenState::refreshResults()
{
    if (m_loading) return;
    // Each run takes the next number. If three quick edits start runs 1, 2 and 3, all of them
    // finish, but only run 3 still matches m_generation and is kept, in whatever order they end.
    const quint64 generation = ++m_generation;
    m_computing = true;
    emit resultsChanged();
    auto* watcher = new QFutureWatcher<QList<TargetResult>>(this);
    // Connected before setFuture, so that even a run that ends at once is noticed. With the screen
    // as context object the handler is not called after the screen has been destroyed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation]() {
        watcher->deleteLater();
        if (generation != m_generation) {
            return; // a later change is on its way
        }
        // Until this point m_results holds the previous numbers, so targetRows keeps showing them
        // while a new run is going on.
        m_results = watcher->result();
        m_computing = false;
        emit resultsChanged();
        emit resultsReady();
    });
    // The snapshot is taken here on the screen's own thread, before the worker starts with its
    // copy.
    watcher->setFuture(QtConcurrent::run(&computeTargetResults, snapshot()));
}

// Default targets are hidden by name through the set passed here, custom ones by the flag in their
// own record.
QList<TargetRecord> CalculatorScreenState::currentTargets() const
{
    return targetDefinitions(m_customTargets, QSet<QString>(m_hiddenDefaultTargets.cbegin(), m_hiddenDefaultTargets.cend()),
                             m_targetOrder);
}

QVariantList CalculatorScreenState::targetRows() const
{
    QHash<QString, const TargetResult*> byId;
    // Points into m_results, which this const method does not change, so the pointers hold until
    // it returns.
    for (const TargetResult& r : m_results) byId.insert(r.target.orderId, &r);
    QVariantList rows;
    for (const TargetRecord& t : currentTargets()) {
        // Null for a target that the last run did not include, such as one just added. Its row
        // then shows an ellipsis and an empty breakdown until new results arrive.
        const TargetResult* result = byId.value(t.orderId);
        QVariantList breakdown;
        if (result) {
            for (const WeaponBreakdown& b : result->breakdowns) {
                breakdown.append(QVariantMap{{QStringLiteral("weapon"), breakdownName(b.weaponName)},
                                             {QStringLiteral("count"), QString::number(b.count)},
                                             {QStringLiteral("attacks"), QString::number(b.attacks, 'f', 1)},
                                             {QStringLiteral("hits"), twoDecimals(b.hits)},
                                             {QStringLiteral("wounds"), twoDecimals(b.wounds)},
                                             {QStringLiteral("failedSaves"), twoDecimals(b.failedSaves)},
                                             {QStringLiteral("damage"), twoDecimals(b.damage)},
                                             {QStringLiteral("modelsKilled"), twoDecimals(b.modelsKilled)}});
            }
        }
        rows.append(QVariantMap{{QStringLiteral("orderId"), t.orderId},
                                {QStringLiteral("name"), t.name},
                                {QStringLiteral("number"), QString::number(t.number)},
                                {QStringLiteral("isCustom"), t.isCustom},
                                {QStringLiteral("customIndex"), t.customIndex},
                                {QStringLiteral("toughness"), QString::number(t.toughness)},
                                {QStringLiteral("wounds"), QString::number(t.wounds)},
                                {QStringLiteral("save"), saveText(t.save)},
                                {QStringLiteral("invul"), invulText(t.invul)},
                                {QStringLiteral("averageDamage"), result ? twoDecimals(result->damage) : QStringLiteral("…")},
                                {QStringLiteral("averageKills"), result ? twoDecimals(result->modelsKilled) : QStringLiteral("…")},
                                {QStringLiteral("breakdown"), breakdown}});
    }
    return rows;
}

// Speaks up only when the unit has no weapons at all. A unit that merely lacks weapons of the
// current mode is covered by noWeaponsText.
QString CalculatorScreenState::resultsMessage() const
{
    return m_weapons.isEmpty() ? QStringLiteral("No weapons available for calculation") : QString();
}

bool CalculatorScreenState::hasHiddenTargets() const
{
    if (!m_hiddenDefaultTargets.isEmpty()) return true;
    for (const CustomTargetRecord& r : m_customTargets) {
        if (r.hidden) return true;
    }
    return false;
}

// ---- Targets --------------------------------------------------------------------------------

void CalculatorScreenState::saveCustomTargetsLater()
{
    // Without storage the targets last only as long as the screen. The save is started and not
    // awaited; the refusal handler set in sayRefusals reports its failure.
    if (m_store->storage()) m_store->saveCustomTargets(m_customTargets);
}

void CalculatorScreenState::saveHiddenLater()
{
    if (!m_store->storage()) return;
    // Default targets are recorded by name, custom ones by position: if only the third custom
    // target is hidden, customIndices is {2}. The record must be written again whenever positions
    // shift.
    HiddenTargets hidden{m_hiddenDefaultTargets, {}};
    for (int i = 0; i < m_customTargets.size(); ++i) {
        if (m_customTargets[i].hidden) hidden.customIndices << i;
    }
    m_store->saveHiddenTargets(hidden);
}

void CalculatorScreenState::saveOrderLater()
{
    // As long as no order has been chosen there is nothing to write.
    if (m_targetOrder && m_store->storage()) m_store->saveTargetOrder(*m_targetOrder);
}

// An id that is not among the current targets changes nothing. A default target is switched by
// adding its name to the hidden list or taking it out, a custom one through its own flag.
void CalculatorScreenState::toggleTargetHide(const QString& orderId)
{
    for (const TargetRecord& t : currentTargets()) {
        if (t.orderId != orderId) continue;
        if (t.isCustom) {
            m_customTargets[t.customIndex].hidden = !m_customTargets[t.customIndex].hidden;
        } else if (m_hiddenDefaultTargets.contains(t.name)) {
            m_hiddenDefaultTargets.removeAll(t.name);
        } else {
            m_hiddenDefaultTargets << t.name;
        }
        // A custom target's hidden state is held both in the hidden record and in the target
        // itself, so both are written to keep them in agreement.
        saveHiddenLater();
        saveCustomTargetsLater();
        changed(false);
        return;
    }
}

void CalculatorScreenState::unhideAllTargets()
{
    m_hiddenDefaultTargets.clear();
    for (CustomTargetRecord& r : m_customTargets) r.hidden = false;
    saveHiddenLater();
    saveCustomTargetsLater();
    changed(false);
}

// "to" is the gap to drop into, counted before the target is taken out, so it may equal the number
// of targets for a drop at the end.
void CalculatorScreenState::moveTarget(int from, int to)
{
    QStringList ids;
    for (const TargetRecord& t : currentTargets()) ids << t.orderId;
    if (from < 0 || from >= ids.size() || to < 0 || to > ids.size()) return;
    const QString moved = ids.takeAt(from);
    // Taking an earlier entry out shifts the gap down by one. Moving 0 to 3 in A B C D leaves B C
    // D, inserts at 2 and gives B C A D. Moving 3 to 1 needs no correction and gives A D B C.
    ids.insert(from < to ? to - 1 : to, moved);
    m_targetOrder = ids;
    // The numbers stay: a move changes no input of the engine.
    emit resultsChanged();
    saveOrderLater();
}

// Returns the position of the new target, or -1 when no further one is allowed. The new target
// starts with the lowest profile and no modifiers, ready to be edited.
int CalculatorScreenState::addCustomTarget()
{
    if (!canAddCustomTarget()) return -1;
    CustomTargetRecord r;
    r.id = CalculatorStore::newTargetId();
    r.name = QStringLiteral("Custom Target %1").arg(m_customTargets.size() + 1);
    r.number = 1;
    r.toughness = 1;
    r.wounds = 1;
    r.save = 6;
    r.invul = 0;
    r.feelNoPain = 0;
    r.damageModifier = 0;
    r.hitModifierOption = QStringLiteral("none");
    r.woundModifierOption = QStringLiteral("none");
    r.apModifierOption = QStringLiteral("none");
    r.keywords = QStringList();
    m_customTargets << r;
    // A chosen order gets the new target at its end. Without one none is created here, so the
    // default order stays in force. The "custom_" prefix with the id is also what
    // removeCustomTarget looks for.
    if (m_targetOrder) m_targetOrder->append(QStringLiteral("custom_") + *r.id);
    saveCustomTargetsLater();
    saveOrderLater();
    changed(false);
    const int index = static_cast<int>(m_customTargets.size()) - 1;
    // Sent last, when the target is in the list and the rows have been signalled, so a listener
    // can read it through customTarget.
    emit customTargetAdded(index);
    return index;
}

// Fields absent from a stored record are filled with the values that addCustomTarget starts with.
// A missing name is made from the position: index 1 gives "Custom Target 2".
QVariantMap CalculatorScreenState::customTarget(int index) const
{
    if (index < 0 || index >= m_customTargets.size()) return {};
    const CustomTargetRecord& r = m_customTargets[index];
    return {{QStringLiteral("title"), QStringLiteral("Edit Custom Target %1").arg(index + 1)},
            {QStringLiteral("name"), r.name.value_or(QStringLiteral("Custom Target %1").arg(index + 1))},
            {QStringLiteral("number"), r.number.value_or(1)},
            {QStringLiteral("toughness"), r.toughness.value_or(1)},
            {QStringLiteral("wounds"), r.wounds.value_or(1)},
            {QStringLiteral("save"), r.save.value_or(6)},
            {QStringLiteral("invul"), r.invul.value_or(0)},
            {QStringLiteral("feelNoPain"), r.feelNoPain.value_or(0)},
            {QStringLiteral("damageModifier"), r.damageModifier.value_or(0)},
            {QStringLiteral("hitModifierOption"), r.hitModifierOption.value_or(QStringLiteral("none"))},
            {QStringLiteral("woundModifierOption"), r.woundModifierOption.value_or(QStringLiteral("none"))},
            {QStringLiteral("apModifierOption"), r.apModifierOption.value_or(QStringLiteral("none"))},
            {QStringLiteral("keywords"), r.keywords.value_or(QStringList())}};
}

// Covers the fields that are picked from choices; the name and the typed numbers go through
// saveCustomTarget. The results follow at once, but nothing is stored here: the change reaches
// storage with the next write of the custom targets. An unknown key is ignored.
void CalculatorScreenState::setCustomTargetValue(int index, const QString& key, const QVariant& value)
{
    if (index < 0 || index >= m_customTargets.size() || !value.isValid()) return;
    CustomTargetRecord& r = m_customTargets[index];
    if (key == QLatin1String("save")) r.save = value.toInt();
    else if (key == QLatin1String("invul")) r.invul = value.toInt();
    else if (key == QLatin1String("feelNoPain")) r.feelNoPain = value.toInt();
    else if (key == QLatin1String("damageModifier")) r.damageModifier = value.toInt();
    else if (key == QLatin1String("hitModifierOption")) r.hitModifierOption = value.toString();
    else if (key == QLatin1String("woundModifierOption")) r.woundModifierOption = value.toString();
    else if (key == QLatin1String("apModifierOption")) r.apModifierOption = value.toString();
    else return;
    changed(false);
}

// Adds the keyword or takes it out, treating a missing list as empty. As in setCustomTargetValue,
// the results are refreshed and the write is left to a later save.
void CalculatorScreenState::toggleCustomTargetKeyword(int index, const QString& keyword)
{
    if (index < 0 || index >= m_customTargets.size()) return;
    QStringList keywords = m_customTargets[index].keywords.value_or(QStringList());
    if (keywords.contains(keyword)) keywords.removeAll(keyword);
    else keywords << keyword;
    m_customTargets[index].keywords = keywords;
    changed(false);
}

// Checks all inputs before it assigns any, so a refused entry leaves the target as it was. Returns
// the message in that case and an empty text on success.
QString CalculatorScreenState::saveCustomTarget(int index, const QString& name, const QString& number,
                                                const QString& toughness, const QString& wounds)
{
    if (index < 0 || index >= m_customTargets.size()) return {};
    auto parse = [](const QString& text) {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        // Text that is not a whole number is read as 1 and passes the check below, while real
        // numbers outside 1 to 99, such as 0 or 100, are refused.
        return ok ? v : 1;
    };
    const QString trimmed = name.trimmed();
    const int n = parse(number), t = parse(toughness), w = parse(wounds);
    auto inRange = [](int v) { return v >= 1 && v <= 99; };
    if (trimmed.isEmpty() || !inRange(n) || !inRange(t) || !inRange(w)) {
        const QString message = QStringLiteral("Please enter valid values (1-99 for numbers, non-empty name)");
        showError(QStringLiteral("Invalid Input"), message);
        return message;
    }
    CustomTargetRecord& r = m_customTargets[index];
    // Names longer than 20 characters are cut without a message.
    r.name = trimmed.left(20);
    r.number = n;
    r.toughness = t;
    r.wounds = w;
    if (!r.keywords) r.keywords = QStringList();
    // Writes all custom targets, which also stores what setCustomTargetValue and
    // toggleCustomTargetKeyword have changed since the last write.
    saveCustomTargetsLater();
    changed(false);
    return {};
}

void CalculatorScreenState::removeCustomTarget(int index)
{
    if (index < 0 || index >= m_customTargets.size()) return;
    // Copied before the removal, because the record is gone by the time the order is cleaned of
    // its id.
    const std::optional<QString> id = m_customTargets[index].id;
    m_customTargets.removeAt(index);
    if (id && m_targetOrder) m_targetOrder->removeAll(QStringLiteral("custom_") + *id);
    saveCustomTargetsLater();
    saveOrderLater();
    // The stored hidden set names custom targets by position; the positions after the
    // removed one have moved up.
    saveHiddenLater();
    changed(false);
}

QStringList CalculatorScreenState::customTargetKeywords() const
{
    return {QStringLiteral("Vehicle"),   QStringLiteral("Monster"),  QStringLiteral("Character"),
            QStringLiteral("Infantry"),  QStringLiteral("Epic Hero"), QStringLiteral("Mounted"),
            QStringLiteral("Beast"),     QStringLiteral("Swarm"),    QStringLiteral("Walker"),
            QStringLiteral("Chaos"),     QStringLiteral("Imperium"), QStringLiteral("Xenos")};
}

// ---- Monte Carlo ----------------------------------------------------------------------------

QObject* CalculatorScreenState::monteCarloObject() const { return m_monteCarlo.data(); }

// Whether the current mode has a weapon that the user has not removed. The simulation depends on
// this stricter test, as it needs at least one weapon to roll for.
bool CalculatorScreenState::hasActiveWeapon() const
{
    for (int i = 0; i < m_weapons.size(); ++i) {
        if (!m_removedKeys.contains(m_keys[i]) && isRangedProfile(m_weapons[i]) == m_isRanged) return true;
    }
    return false;
}

void CalculatorScreenState::openMonteCarlo(const QString& orderId)
{
    if (!hasActiveWeapon()) {
        showError(QStringLiteral("Simulation"), QStringLiteral("No weapons available for simulation"));
        return;
    }
    // Opening another target replaces the running simulation. deleteLater leaves the old object
    // alive until control returns to the event loop, so a view still bound to it is not cut off in
    // the middle of a call.
    if (m_monteCarlo) m_monteCarlo->deleteLater();
    // Set before updateMonteCarlo, which finds its target by this id. If the target is not found,
    // that call closes the simulation again.
    m_monteCarloOrderId = orderId;
    m_monteCarlo = new MonteCarloViewState(m_selectionName, m_services.notifier, this);
    updateMonteCarlo();
    emit monteCarloChanged();
}

void CalculatorScreenState::closeMonteCarlo()
{
    if (!m_monteCarlo) return;
    m_monteCarlo->deleteLater();
    // Cleared by hand because deleteLater has not destroyed the object yet. Otherwise
    // updateMonteCarlo would still take it for an open simulation.
    m_monteCarlo = nullptr;
    m_monteCarloOrderId.clear();
    emit monteCarloChanged();
}

// Hands the current weapons, target and modifiers to an open simulation after each change. It
// closes the simulation when its target or the last active weapon is gone, and does nothing when
// none is open.
void CalculatorScreenState::updateMonteCarlo()
{
    if (!m_monteCarlo) return;
    if (!hasActiveWeapon()) {
        closeMonteCarlo();
        return;
    }
    std::optional<TargetRecord> target;
    // Passes an empty set of hidden default targets, so that hiding a default target in the table
    // does not close the simulation opened for it.
    for (const TargetRecord& t : targetDefinitions(m_customTargets, {}, m_targetOrder)) {
        if (t.orderId == m_monteCarloOrderId) target = t;
    }
    if (!target) {
        closeMonteCarlo();
        return;
    }
    SimulationParameters p;
    const QStringList exportColumns{QStringLiteral("A"), m_isRanged ? QStringLiteral("BS") : QStringLiteral("WS"),
                                    QStringLiteral("S"), QStringLiteral("AP"), QStringLiteral("D")};
    QVariantList exportRows;
    QList<int> chosen;
    // One weapon takes part per group, namely the chosen variant, with the same fallback to the
    // first as in the weapon card. The single weapons follow.
    for (int g = 0; g < m_groups.size(); ++g) {
        int v = m_selectedVariants.value(g, 0);
        if (v >= m_groups[g].size()) v = 0;
        chosen << m_groups[g][v];
    }
    chosen << m_ungrouped;
    for (int i : chosen) {
        // The overrides are written into a copy, so the originals in m_weapons stay available for
        // comparison and for undoing an override.
        WeaponProfile copy = m_weapons[i];
        for (WeaponCharacteristic& c : copy.characteristics) {
            const auto it = m_overrides.constFind(m_keys[i] + QStringLiteral("::") + c.name);
            if (it != m_overrides.cend()) c.value = it.value();
        }
        // The weapon goes with the key of its unchanged profile. A key made from the overridden
        // copy could differ and would then miss its entry in profileCounts.
        p.weaponProfiles << SimulationWeapon{copy, m_keys[i]};
        QStringList cells{withoutArrow(m_weapons[i].name)
                          + (count(i) > 1 ? QStringLiteral(" (x%1)").arg(count(i)) : QString())};
        for (const QString& column : exportColumns) {
            cells << copy.characteristic(column) + (isCharacteristicModified(i, column) ? QStringLiteral("*") : QString());
        }
        exportRows.append(cells);
    }
    p.profileCounts = m_counts;
    p.target = *target;
    p.modifiers = m_modifiers;
    p.isRanged = m_isRanged;
    m_monteCarlo->setExportWeapons(QStringList{QStringLiteral("Name")} + exportColumns, exportRows);
    m_monteCarlo->setInputs(p);
}

// ---- Summary --------------------------------------------------------------------------------

QList<CalculatorScreenState::ExportWeaponRow> CalculatorScreenState::exportWeaponRows() const
{
    // Sorts the weapons afresh instead of reading m_groups, which may still belong to the other
    // mode when this one has no weapons. The split and the grouping have to follow
    // rebuildWeaponCard, or the export would list other weapons than the card.
    QList<int> arrows, plain;
    for (int i = 0; i < m_weapons.size(); ++i) {
        if (isRangedProfile(m_weapons[i]) != m_isRanged || m_removedKeys.contains(m_keys[i])) continue;
        (isArrowMarked(m_weapons[i].name) ? arrows : plain) << i;
    }
    QList<ExportWeaponRow> rows, singles;
    int groupPosition = 0;
    for (const QList<int>& group : groupByBaseName(arrows, m_weapons)) {
        if (group.size() >= 2) {
            // Advances only for groups of two or more, because single ones have no position in
            // m_groups. If the groups have sizes 1, 2 and 3, the last two use the choices 0 and 1.
            int v = m_selectedVariants.value(groupPosition++, 0);
            if (v >= group.size()) v = 0;
            const int i = group[v];
            // Keeps the variant part of the name, unlike the title on the card: an export has no
            // buttons to show which variant was chosen.
            QString name = withoutArrow(m_weapons[i].name);
            if (count(i) >= 2) name += QStringLiteral(" (x%1)").arg(count(i));
            rows << ExportWeaponRow{i, name};
        } else {
            singles << ExportWeaponRow{group.first(), displayName(group.first(), false)};
        }
    }
    for (int i : plain) singles << ExportWeaponRow{i, displayName(i, false)};
    // Groups come first, then the single weapons, in the same order as the rows on screen.
    return rows + singles;
}

QStringList CalculatorScreenState::activeModifierEntries() const
{
    // Lists only settings that differ from neutral, so an untouched calculator gives an empty list
    // and the text summary drops its heading.
    const CalculatorModifiers& m = m_modifiers;
    QStringList list;
    // Indexed by reroll level. Level 0 is a placeholder that is not shown, and the tests for 1 to
    // 3 below keep the index inside the array.
    const char* levels[] = {"", "1s", "Full", "Fish for crits"};
    if (m.hitModifier != 0) list << QStringLiteral("Hit: ") + signedText(m.hitModifier);
    if (m.woundModifier != 0) list << QStringLiteral("Wound: ") + signedText(m.woundModifier);
    if (m.attacksModifier != 0) list << QStringLiteral("A: ") + signedText(m.attacksModifier);
    if (m.skillModifier != 0)
        list << (m_isRanged ? QStringLiteral("BS: ") : QStringLiteral("WS: ")) + signedText(m.skillModifier);
    if (m.strengthModifier != 0) list << QStringLiteral("S: ") + signedText(m.strengthModifier);
    if (m.apModifier != 0) list << QStringLiteral("AP: ") + signedText(m.apModifier);
    if (m.damageModifier == 1) list << QStringLiteral("+1 Damage");
    else if (m.damageModifier == 2) list << QStringLiteral("+2 Damage");
    else if (m.damageModifier == -2) list << QStringLiteral("Half Damage");
    else if (m.damageModifier == -1) list << QStringLiteral("-1 Damage");
    if (m.damageReroll) list << QStringLiteral("Reroll Damage");
    if (m.attackReroll) list << QStringLiteral("Reroll # of Attacks");
    if (m.hitRerollLevel >= 1 && m.hitRerollLevel <= 3)
        list << QStringLiteral("Hit Rerolls: ") + QString::fromLatin1(levels[m.hitRerollLevel]);
    if (m.woundRerollLevel >= 1 && m.woundRerollLevel <= 3)
        list << QStringLiteral("Wound Rerolls: ") + QString::fromLatin1(levels[m.woundRerollLevel]);
    // 6 is the neutral value here, so only easier criticals such as 5+ are listed.
    if (m.criticalHitOn != 6) list << QStringLiteral("Critical hit on %1+").arg(m.criticalHitOn);
    if (m.criticalWoundOn != 6) list << QStringLiteral("Critical wound on %1+").arg(m.criticalWoundOn);
    if (m.sustainedHits > 0) list << QStringLiteral("Sustained Hits %1").arg(m.sustainedHits);
    // A toggle of the other mode keeps its value after a switch, so the mode is tested as well;
    // otherwise a melee summary could list Cover.
    if (m_isRanged && m.cover) list << QStringLiteral("Cover");
    if (m_isRanged && m.withinHalfRange) list << QStringLiteral("Within Half Range");
    if (m_isRanged && m.stationary) list << QStringLiteral("Stationary");
    if (m_isRanged && m.overwatch) list << QStringLiteral("Overwatch");
    if (m.lethalHits) list << QStringLiteral("Lethal Hits");
    if (m.devastatingWounds) list << QStringLiteral("Devastating Wounds");
    if (!m_isRanged && m.charged) list << QStringLiteral("Charged");
    return list;
}

QString CalculatorScreenState::generateTextSummary() const
{
    QString text;
    // Joins the cells with tabs and ends each line with a newline, so that the text falls into
    // columns when pasted into a spreadsheet.
    auto line = [&text](const QStringList& cells) { text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n'); };
    line({QStringLiteral("Varnhold Zidarevuzo")});
    line({m_selectionName});
    line({m_isRanged ? QStringLiteral("Ranged Summary") : QStringLiteral("Melee Summary")});
    line({QString()});
    const QString skill = m_isRanged ? QStringLiteral("BS") : QStringLiteral("WS");
    if (!noWeaponsText().isEmpty()) {
        line({m_isRanged ? QStringLiteral("No ranged weapons found") : QStringLiteral("No melee weapons found")});
    } else {
        const QStringList columns{QStringLiteral("A"), skill, QStringLiteral("S"), QStringLiteral("AP"),
                                  QStringLiteral("D")};
        line(QStringList{QStringLiteral("Name")} + columns);
        for (const ExportWeaponRow& row : exportWeaponRows()) {
            QStringList cells{row.name};
            for (const QString& c : columns) {
                cells << characteristicValue(row.profileIndex, c)
                        + (isCharacteristicModified(row.profileIndex, c) ? QStringLiteral("*") : QString());
            }
            line(cells);
        }
    }
    line({QString()});
    const QStringList active = activeModifierEntries();
    if (!active.isEmpty()) {
        line({QStringLiteral("Active Modifiers")});
        for (const QString& entry : active) line({QStringLiteral("\u2022 ") + entry});
    }
    line({QString()});
    line({QStringLiteral("Damage Results")});
    line({QStringLiteral("Target"), QStringLiteral("T"), QStringLiteral("W"), QStringLiteral("Sv"),
          QStringLiteral("Invul"), QStringLiteral("Avg Dmg"), QStringLiteral("Avg Kills")});
    // Takes the result rows from summaryCard, so the text and the image show the same figures. The
    // cells there must keep the order of the headings above.
    for (const QVariant& item : summaryCard().value(QStringLiteral("results")).toList()) {
        line(item.toStringList());
    }
    return text;
}

QStringList CalculatorScreenState::exportColumns() const
{
    // Optional columns appear only if at least one exported weapon has them. The fixed list below
    // sets their order, since a set has none.
    QSet<QString> present;
    for (const ExportWeaponRow& row : exportWeaponRows()) {
        for (const WeaponCharacteristic& c : m_weapons[row.profileIndex].characteristics) present.insert(c.name);
    }
    QStringList columns{QStringLiteral("Name")};
    for (const QString& c : {QStringLiteral("A"), m_isRanged ? QStringLiteral("BS") : QStringLiteral("WS"),
                             QStringLiteral("S"), QStringLiteral("AP"), QStringLiteral("D"), QStringLiteral("Type"),
                             QStringLiteral("Ld")}) {
        if (present.contains(c)) columns << c;
    }
    return columns;
}

QVariantMap CalculatorScreenState::summaryCard() const
{
    const QStringList columns = exportColumns();
    QVariantList weaponRows;
    for (const ExportWeaponRow& row : exportWeaponRows()) {
        QStringList cells{row.name};
        // Starts at 1 because column 0 is the name, which is already in the row.
        for (int c = 1; c < columns.size(); ++c) {
            cells << characteristicValue(row.profileIndex, columns[c])
                    + (isCharacteristicModified(row.profileIndex, columns[c]) ? QStringLiteral("*") : QString());
        }
        weaponRows.append(cells);
    }
    // The table's own numbers, so the summary and the screen agree.
    QHash<QString, const TargetResult*> byId;
    for (const TargetResult& r : m_results) byId.insert(r.target.orderId, &r);
    QVariantList results;
    for (const TargetRecord& t : currentTargets()) {
        // A target without a result yet is given as 0.00 here, whereas the table on screen shows
        // an ellipsis.
        const TargetResult* r = byId.value(t.orderId);
        results.append(QStringList{QStringLiteral("%1x %2").arg(t.number).arg(t.name), QString::number(t.toughness),
                                   QString::number(t.wounds), saveText(t.save), invulText(t.invul),
                                   twoDecimals(r ? r->damage : 0.0), twoDecimals(r ? r->modelsKilled : 0.0)});
    }
    return {{QStringLiteral("unitName"), m_selectionName},
            {QStringLiteral("modeTitle"), m_isRanged ? QStringLiteral("Ranged Summary") : QStringLiteral("Melee Summary")},
            {QStringLiteral("weaponColumns"), columns},
            {QStringLiteral("weaponRows"), weaponRows},
            {QStringLiteral("modifiers"), activeModifierEntries()},
            {QStringLiteral("results"), results}};
}

void CalculatorScreenState::copySummaryText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        showError(QStringLiteral("Share Failed"), QStringLiteral("Failed to share/copy text: no clipboard"));
        return;
    }
    clipboard->setText(generateTextSummary());
    show(QStringLiteral("Copied"), QStringLiteral("Text copied to clipboard"));
}

// Returns true only when the image has been handed to the clipboard. Each outcome is also shown as
// a message, so callers need not report it themselves.
bool CalculatorScreenState::copySummaryImage(const QImage& image)
{
    if (image.isNull()) {
        showError(QStringLiteral("Export Failed"),
                  QStringLiteral("Failed to export summary image: Exception: Failed to generate image"));
        return false;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        showError(QStringLiteral("Share Failed"), QStringLiteral("Failed to share/copy image: no clipboard"));
        return false;
    }
    clipboard->setImage(image);
    show(QStringLiteral("Copied"), QStringLiteral("Image copied to clipboard"));
    return true;
}

bool CalculatorScreenState::copySummaryImageFrom(const QVariant& grabResult)
{
    QImage image;
    // Reads the picture through the "image" property of the grab result. Anything that is not such
    // an object leaves the image null, and copySummaryImage then reports the failed export.
    if (QObject* result = grabResult.value<QObject*>()) {
        image = result->property("image").value<QImage>();
    }
    return copySummaryImage(image);
}

} // namespace varnhold
