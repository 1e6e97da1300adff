/*
 * Runs a Monte Carlo simulation of one unit's weapons against one target and turns the outcome
 * into the texts, chips, statistics and chart points a view shows. New inputs go through
 * setInputs, which starts a run when they differ; runTask waits for the simulation, stores its
 * results and emits changed, then runFinished. The getters build their values on each call from
 * the current parameters, the last good results and the chosen step, so changed is the cue to read
 * them again. While a run is under way, or after one fails, the earlier results stay in place
 * beside the new parameters. A generation number ensures that only the latest run writes to the
 * object.
 */
#include "monte_carlo_view_state.h"

#include "ui/widgets/ui_log.h"
#include "ui/widgets/notifier.h"

#include <QCoroTimer>
#include <QMap>

#include <cmath>

namespace varnhold {

namespace {

// One stage of the attack sequence the user can look at. The key is what the results are queried
// with, the label is what is shown, and overall marks the stages that also get a section for all
// weapons together.
struct StepInfo {
    const char* key;
    const char* label;
    bool overall;
};

// The order here is the order steps() hands to the view. Only damage and models killed have an
// overall section; the four stages before them are shown per weapon.
const StepInfo kSteps[] = {
    {"attacks", "Attacks", false},     {"hits", "Hits", false},
    {"wounds", "Wounds", false},       {"failedSaves", "Failed Saves", false},
    {"damage", "Damage", true},        {"modelsKilled", "Models Killed", true},
};

// The pointer refers to the static table, so it stays valid and must not be deleted. An unknown
// key gives null, which setStep uses to reject it.
const StepInfo* stepInfo(const QString& key)
{
    for (const StepInfo& s : kSteps) {
        if (key == QLatin1String(s.key)) {
            return &s;
        }
    }
    return nullptr;
}

// Compares position by position, so the same weapons in another order count as different and lead
// to a new run.
bool sameWeapons(const QList<SimulationWeapon>& a, const QList<SimulationWeapon>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a[i].profile == b[i].profile) || a[i].originalProfileKey != b[i].originalProfileKey) {
            return false;
        }
    }
    return true;
}

// Puts a plus before positive values, as QString::number does not: 2 reads "+2", -1 reads "-1" and
// 0 reads "0".
QString signedValue(int v) { return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v); }

// An empty type counts as "all". A type not known here is shown as it stands.
QString scopeOf(const QString& type)
{
    if (type.isEmpty() || type == QLatin1String("all")) return QStringLiteral("Always");
    if (type == QLatin1String("melee")) return QStringLiteral("Melee Only");
    if (type == QLatin1String("ranged")) return QStringLiteral("Ranged Only");
    return type;
}

// Adds the strength against toughness condition to the scope: "melee" with "s_gt_t" reads "Melee
// Attacks (S > T)". A type outside the three known ones is returned at once, without its
// condition.
QString woundScope(const QString& type, const QString& condition)
{
    QString base;
    if (type == QLatin1String("all")) base = QStringLiteral("All Attacks");
    else if (type == QLatin1String("melee")) base = QStringLiteral("Melee Attacks");
    else if (type == QLatin1String("ranged")) base = QStringLiteral("Ranged Attacks");
    else return type;
    if (condition == QLatin1String("s_gt_t")) return base + QStringLiteral(" (S > T)");
    if (condition == QLatin1String("s_gte_t")) return base + QStringLiteral(" (S \u2265 T)");
    return base;
}

QString fixed2(double v) { return QString::number(v, 'f', 2); }

} // namespace

// The notifier may be null; a failed run is then only logged.
MonteCarloViewState::MonteCarloViewState(QString unitName, Notifier* notifier, QObject* parent)
    : QObject(parent)
    , m_unitName(std::move(unitName))
    , m_notifier(notifier)
{
}

// Starts a run only when a compared input changed, so calling it again with equal inputs costs no
// simulation. The first call has nothing to compare with and always runs.
void MonteCarloViewState::setInputs(const SimulationParameters& p)
{
    const bool same = m_hasInputs && p.isRanged == m_parameters.isRanged && p.modifiers == m_parameters.modifiers
        && p.target == m_parameters.target && p.profileCounts == m_parameters.profileCounts
        && sameWeapons(p.weaponProfiles, m_parameters.weaponProfiles);
    m_parameters = p;
    m_hasInputs = true;
    if (!same) {
        run();
    }
}

// Sets loading before emitting, so that listeners already see it. The returned task is dropped: a
// QCoro task starts at once and goes on without its handle. Raising the generation makes a run
// still in flight stale.
void MonteCarloViewState::run()
{
    m_loading = true;
    ++m_runsStarted;
    emit changed();
    runTask(QPointer<MonteCarloViewState>(this), m_parameters, ++m_generation);
}

// Takes its parameters by value because they must outlive the caller across each co_await. The
// object may be destroyed meanwhile, so it is reached only through the QPointer, and only after
// the check that follows the last wait.
QCoro::Task<> MonteCarloViewState::runTask(QPointer<MonteCarloViewState> self, SimulationParameters parameters,
                                           quint64 generation)
{
    std::optional<MonteCarloResults> results;
    QString error;
    try {
        auto simulation = MonteCarloSimulationService::runSimulation(std::move(parameters));
        results = co_await std::move(simulation);
        // A run that yields no samples is treated as a failure, and thrown here so that it takes
        // the same path as an error from the simulation.
        if (results->runCount == 0) {
            throw SimulationError("no run finished");
        }
    } catch (const std::exception& e) {
        // The error is carried out of the handler in a string, since C++ does not allow co_await
        // inside a catch block.
        results.reset();
        error = QString::fromUtf8(e.what());
        UiLog::error(QStringLiteral("Monte Carlo simulation error: ") + error);
    }
    // Workers that all finish before they are awaited end the run inside the call that
    // started it, before its caller can listen: the end is told from the event loop.
    auto nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0)); // named: g++ 12 destroys co_await temporaries twice
    co_await std::move(nextTurn);
    if (!self || generation != self->m_generation) {
        co_return; // closed, or a later run supersedes this one
    }
    // Reached only by the latest run. A superseded one leaves loading set, because its successor
    // is still working.
    self->m_loading = false;
    if (results) {
        self->m_results = std::move(results);
    } else if (self->m_notifier) {
        self->m_notifier->show(QStringLiteral("Simulation Failed"), QStringLiteral("Error running simulation: ") + error);
    }
    emit self->changed();
    emit self->runFinished();
}

// The arguments are filled in with one call, so a "%1" inside a unit or target name is not taken
// for a placeholder.
QString MonteCarloViewState::title() const
{
    return QStringLiteral("Simulation: %1 vs %2 (%3)")
        .arg(m_unitName, targetName(), m_parameters.isRanged ? QStringLiteral("Ranged") : QStringLiteral("Melee"));
}

// Changes only which part of the results is shown; no simulation is started. Unknown keys are
// ignored.
void MonteCarloViewState::setStep(const QString& step)
{
    if (step == m_step || !stepInfo(step)) {
        return;
    }
    m_step = step;
    emit changed();
}

QVariantList MonteCarloViewState::steps() const
{
    QVariantList list;
    for (const StepInfo& s : kSteps) {
        list.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(s.key)},
                                {QStringLiteral("label"), QString::fromLatin1(s.label)}});
    }
    return list;
}

bool MonteCarloViewState::overallShown() const
{
    const StepInfo* s = stepInfo(m_step);
    return s && s->overall;
}

QString MonteCarloViewState::targetName() const
{
    return m_parameters.target.name.isEmpty() ? QStringLiteral("Target") : m_parameters.target.name;
}

// Toughness, wounds, save and invulnerable save are always listed, the last as a dash when it is
// 0. Feel No Pain and the model count appear only when they matter, as in "T: 4, W: 2, Sv: 3+,
// Inv: -, 5 models".
QString MonteCarloViewState::targetLine() const
{
    const TargetRecord& t = m_parameters.target;
    QStringList parts{QStringLiteral("T: %1").arg(t.toughness), QStringLiteral("W: %1").arg(t.wounds),
                      QStringLiteral("Sv: %1+").arg(t.save),
                      t.invul == 0 ? QStringLiteral("Inv: -") : QStringLiteral("Inv: %1+").arg(t.invul)};
    if (t.feelNoPain > 0) parts << QStringLiteral("FNP: %1+").arg(t.feelNoPain);
    if (t.number > 1) parts << QStringLiteral("%1 models").arg(t.number);
    return parts.join(QStringLiteral(", "));
}

// One chip for each modifier that is not 0, such as "Hit: -1 (Melee Only)". A damage modifier of
// -2 stands for half damage, not for two points less.
QStringList MonteCarloViewState::targetChips() const
{
    const TargetRecord& t = m_parameters.target;
    QStringList chips;
    if (t.hitModifier != 0)
        chips << QStringLiteral("Hit: %1 (%2)").arg(signedValue(t.hitModifier), scopeOf(t.hitModifierType));
    if (t.woundModifier != 0)
        chips << QStringLiteral("Wound: %1 (%2)")
                     .arg(signedValue(t.woundModifier), woundScope(t.woundModifierType, t.woundModifierCondition));
    if (t.apModifier != 0)
        chips << QStringLiteral("AP: %1 (%2)").arg(signedValue(t.apModifier), scopeOf(t.apModifierType));
    if (t.damageModifier != 0)
        chips << (t.damageModifier == -2 ? QStringLiteral("Damage: Half Damage")
                                         : QStringLiteral("Damage: %1").arg(signedValue(t.damageModifier)));
    return chips;
}

// Damage keeps one decimal; the other steps drop the fraction, so a median of 2.5 reads "2" there.
// medianChance compares with the full value.
QString MonteCarloViewState::medianChanceLabel() const
{
    const StepInfo* s = stepInfo(m_step);
    double median = 0.0;
    if (m_results) {
        if (auto stats = m_results->getStatisticsForStep(m_step)) median = stats->median;
    }
    const QString m = m_step == QLatin1String("damage") ? QString::number(median, 'f', 1)
                                                        : QString::number(static_cast<qint64>(median));
    return QStringLiteral("Chance \u2265 Median (%1 %2)").arg(m, s ? QString::fromLatin1(s->label) : m_step);
}

// The share of runs that reached the median or more. Ties count, so it can be well above half: for
// 1, 2, 2, 5 the median is 2 and three of four runs reach it, giving "75.0%".
QString MonteCarloViewState::medianChance() const
{
    if (!m_results) return QStringLiteral("0.0%");
    const QList<int> values = m_results->getDistributionForStep(m_step);
    const auto stats = m_results->getStatisticsForStep(m_step);
    const double median = stats ? stats->median : 0.0;
    // Keeps the division below from running on an empty distribution.
    if (values.isEmpty()) return QStringLiteral("0.0%");
    qsizetype atLeast = 0;
    for (int v : values) {
        if (v >= median) ++atLeast;
    }
    return QString::number(100.0 * atLeast / values.size(), 'f', 1) + QLatin1Char('%');
}

// The stored probability is a fraction, so 0.25 reads "25.0%". It does not depend on the chosen
// step, which lets exportData use it too.
QString MonteCarloViewState::killChance() const
{
    return QString::number((m_results ? m_results->killProbability : 0.0) * 100.0, 'f', 1) + QLatin1Char('%');
}

// Turns raw run values into one point per distinct value, in ascending order. For 0, 1, 1, 3 the
// percents are 25, 50, 25 and the at-or-above figures 100, 75, 25; the value 2 never occurred and
// gets no point. Empty input gives only an empty "points" list, without axis limits.
QVariantMap MonteCarloViewState::chartData(const QList<int>& values)
{
    QVariantMap chart;
    QVariantList points;
    if (values.isEmpty()) {
        chart.insert(QStringLiteral("points"), points);
        return chart;
    }
    QMap<int, int> counts;
    for (int v : values) counts[v] += 1;
    const double runs = values.size();
    QList<double> atOrAbove(counts.size());
    double running = 0.0;
    int i = static_cast<int>(counts.size()) - 1;
    // Walks from the highest value down, because each at-or-above figure is its own share plus
    // those of all higher values. The iterator starts past the end, so it is moved before it is
    // read.
    for (auto it = counts.cend(); it != counts.cbegin();) {
        --it;
        running += it.value() / runs * 100.0;
        // Summed floating-point shares can end slightly above 100, hence the clamp.
        atOrAbove[i--] = std::clamp(running, 0.0, 100.0);
    }
    double maxPercent = 0.0;
    i = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it, ++i) {
        const double percent = it.value() / runs * 100.0;
        maxPercent = std::max(maxPercent, percent);
        points.append(QVariantMap{{QStringLiteral("value"), it.key()},
                                  {QStringLiteral("percent"), percent},
                                  {QStringLiteral("atOrAbove"), atOrAbove[i]}});
    }
    chart.insert(QStringLiteral("points"), points);
    // Leaves half a unit on each side of the outer values, but does not start below 0: values 3 to
    // 7 span 2.5 to 7.5, and values 0 to 3 span 0 to 3.5.
    chart.insert(QStringLiteral("minX"), std::max(0.0, counts.firstKey() - 0.5));
    chart.insert(QStringLiteral("maxX"), counts.lastKey() + 0.5);
    // Whole tens, or twenties above half, so the right axis keeps at most six labels.
    const double step = maxPercent > 50.0 ? 20.0 : 10.0;
    // Rounds the tallest share up to a full step: 34 gives 40, and 62 gives 80. The cap keeps a
    // share a hair over 100 from adding another step.
    chart.insert(QStringLiteral("maxPercent"), std::min(100.0, std::max(step, std::ceil(maxPercent / step) * step)));
    return chart;
}

// The chart title comes from the chosen step, so callers must pass values and statistics of that
// same step. Missing statistics read "0.00".
QVariantMap MonteCarloViewState::section(const QString& title, const QList<int>& values,
                                         const std::optional<StepStatistics>& stats) const
{
    const StepInfo* s = stepInfo(m_step);
    return {{QStringLiteral("title"), title},
            {QStringLiteral("chartTitle"), QString::fromLatin1(s ? s->label : "") + QStringLiteral(" Distribution")},
            {QStringLiteral("mean"), fixed2(stats ? stats->mean : 0.0)},
            {QStringLiteral("median"), fixed2(stats ? stats->median : 0.0)},
            {QStringLiteral("mode"), fixed2(stats ? stats->mode : 0.0)},
            {QStringLiteral("stdDev"), fixed2(stats ? stats->stdDev : 0.0)},
            {QStringLiteral("chart"), chartData(values)}};
}

// Empty before the first results and for steps that are shown per weapon only.
QVariantMap MonteCarloViewState::overall() const
{
    if (!m_results || !overallShown()) return {};
    return section(QStringLiteral("All Weapons"), m_results->getDistributionForStep(m_step),
                   m_results->getStatisticsForStep(m_step));
}

// Sections are built by weapon key, so two weapons with the same name stay apart. A key without a
// name is shown itself.
QVariantList MonteCarloViewState::weaponSections() const
{
    QVariantList list;
    if (!m_results) return list;
    for (const QString& key : m_results->weaponKeys) {
        const QString name = m_results->weaponNames.value(key, key);
        list.append(section(name, m_results->getWeaponDistributionForStep(key, m_step),
                            m_results->getWeaponStatisticsForStep(key, m_step)));
    }
    return list;
}

// Only stores the table for exportData and emits nothing, so it has to be called before the export
// is read.
void MonteCarloViewState::setExportWeapons(const QStringList& columns, const QVariantList& rows)
{
    m_exportColumns = columns;
    m_exportRows = rows;
}

// Lists only what departs from neutral, so untouched modifiers give an empty list. Neutral is 0 or
// off for most, but 6 for the two critical thresholds.
QStringList MonteCarloViewState::modifierChips(const CalculatorModifiers& m)
{
    QStringList chips;
    const char* rerolls[] = {"", "Reroll 1s", "Full Rerolls", "Fish for Crits"};
    if (m.hitModifier != 0) chips << QStringLiteral("Hit: ") + signedValue(m.hitModifier);
    if (m.woundModifier != 0) chips << QStringLiteral("Wound: ") + signedValue(m.woundModifier);
    if (m.apModifier != 0) chips << QStringLiteral("AP: ") + signedValue(m.apModifier);
    if (m.damageModifier != 0)
        chips << (m.damageModifier == -2 ? QStringLiteral("Damage: Half")
                                         : QStringLiteral("Damage: ") + signedValue(m.damageModifier));
    if (m.attacksModifier != 0) chips << QStringLiteral("Attacks: ") + signedValue(m.attacksModifier);
    if (m.skillModifier != 0) chips << QStringLiteral("Skill: ") + signedValue(m.skillModifier);
    if (m.strengthModifier != 0) chips << QStringLiteral("Strength: ") + signedValue(m.strengthModifier);
    if (m.cover) chips << QStringLiteral("Cover");
    if (m.withinHalfRange) chips << QStringLiteral("Within Half Range");
    if (m.stationary) chips << QStringLiteral("Stationary");
    if (m.devastatingWounds) chips << QStringLiteral("Devastating Wounds");
    if (m.lethalHits) chips << QStringLiteral("Lethal Hits");
    if (m.overwatch) chips << QStringLiteral("Overwatch");
    if (m.charged) chips << QStringLiteral("Charged");
    // The range check guards the array index; level 0 means no reroll and gets no chip.
    if (m.hitRerollLevel >= 1 && m.hitRerollLevel <= 3)
        chips << QStringLiteral("Hit: ") + QString::fromLatin1(rerolls[m.hitRerollLevel]);
    if (m.woundRerollLevel >= 1 && m.woundRerollLevel <= 3)
        chips << QStringLiteral("Wound: ") + QString::fromLatin1(rerolls[m.woundRerollLevel]);
    if (m.sustainedHits > 0) chips << QStringLiteral("Sustained Hits %1").arg(m.sustainedHits);
    if (m.criticalHitOn != 6) chips << QStringLiteral("Crit Hit: %1+").arg(m.criticalHitOn);
    if (m.criticalWoundOn != 6) chips << QStringLiteral("Crit Wound: %1+").arg(m.criticalWoundOn);
    return chips;
}

// Gathers everything for the exported image. It picks its own step and ignores the one on screen:
// damage for a target of one model, models killed for a larger one. Without results the statistics
// and chart points are empty, while the weapons, modifiers and target are still filled in.
QVariantMap MonteCarloViewState::exportData() const
{
    const QString step = m_parameters.target.number <= 1 ? QStringLiteral("damage") : QStringLiteral("modelsKilled");
    const QString label = step == QLatin1String("damage") ? QStringLiteral("Damage") : QStringLiteral("Models Killed");
    QVariantList stats;
    QList<int> values;
    double median = 0.0;
    if (m_results) {
        values = m_results->getDistributionForStep(step);
        const auto s = m_results->getStatisticsForStep(step);
        median = s ? s->median : 0.0;
        const QString medianText = step == QLatin1String("damage") ? QString::number(median, 'f', 1)
                                                                   : QString::number(static_cast<qint64>(median));
        // Counted here rather than taken from medianChance, which works on the step chosen on
        // screen and not on the exported one.
        qsizetype atLeast = 0;
        for (int v : values) {
            if (v >= median) ++atLeast;
        }
        auto rowOf = [](const QString& l, const QString& v) {
            return QVariantMap{{QStringLiteral("label"), l}, {QStringLiteral("value"), v}};
        };
        stats << rowOf(QStringLiteral("Mean"), fixed2(s ? s->mean : 0.0))
              << rowOf(QStringLiteral("Median"), medianText)
              << rowOf(QStringLiteral("Mode"), fixed2(s ? s->mode : 0.0))
              << rowOf(QStringLiteral("Std Dev"), fixed2(s ? s->stdDev : 0.0))
              << rowOf(QStringLiteral("Chance \u2265 Median (%1 %2)").arg(medianText, label),
                       QString::number(values.isEmpty() ? 0.0 : 100.0 * atLeast / values.size(), 'f', 1) + QLatin1Char('%'))
              << rowOf(QStringLiteral("Chance to Kill"), killChance());
    }
    return {{QStringLiteral("subtitle"), QStringLiteral("%1 vs %2 (%3)")
                                             .arg(m_unitName, targetName(),
                                                  m_parameters.isRanged ? QStringLiteral("Ranged") : QStringLiteral("Melee"))},
            {QStringLiteral("weaponColumns"), m_exportColumns},
            {QStringLiteral("weaponRows"), m_exportRows},
            {QStringLiteral("modifierChips"), modifierChips(m_parameters.modifiers)},
            {QStringLiteral("targetName"), targetName()},
            {QStringLiteral("targetLine"), targetLine()},
            {QStringLiteral("targetChips"), targetChips()},
            {QStringLiteral("statsTitle"), label},
            {QStringLiteral("stats"), stats},
            {QStringLiteral("chart"), chartData(values)}};
}

} // namespace varnhold
