/*
 * Prices selections and turns the prices into short texts. The sums rest on one recursive walk,
 * sumCosts, which adds the costs of a given name in a selection and everything below it; category
 * and roster totals then add its results over top-level selections. Crusade totals of a category
 * or roster are 0 unless isCrusadeForce accepts the roster, while the sums for a single selection
 * don't ask. The text methods format these sums, except that a catalogue entry shows its stored
 * cost text and a roster summary its stored points.
 */
#include "engine/cost_service.h"

#include "engine/internal/constants.h"
#include "gamedata/common_models.h"
#include "gamedata/catalogue.h"

#include <limits>

namespace varnhold {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Sums saturate: a corrupt value must not wrap a total into nonsense.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 out = 0;
    // An addition can only overflow when both operands have the same sign, so the sign of b alone
    // tells which limit was passed.
    if (__builtin_add_overflow(a, b, &out)) {
        return b > 0 ? kMax : kMin;
    }
    return out;
}

qint64 saturatingMul(qint64 a, qint64 b)
{
    qint64 out = 0;
    if (__builtin_mul_overflow(a, b, &out)) {
        // Equal signs overflow upwards and different signs downwards. Zero never gets here,
        // because a product with 0 can't overflow.
        return (a < 0) == (b < 0) ? kMax : kMin;
    }
    return out;
}

QString pointsText(qint64 points)
{
    return QString::number(points) + gamekeys::kPointsSuffix;
}

QString crusadeText(qint64 points)
{
    return QString::number(points) + gamekeys::kCrusadePointsSuffix;
}

// "<p> pts", ", <c> CrPts" joined as the selection, entry and category texts join them.
QString joinWithCrusade(const QString& pointsPart, const QString& crusadePart)
{
    // Without a points part the crusade part stands alone, so the text never starts with a comma.
    if (pointsPart.isEmpty()) {
        return crusadePart;
    }
    return pointsPart + QStringLiteral(", ") + crusadePart;
}

bool belongsToCategory(const Selection& selection, const QString& categoryId)
{
    // Only a primary category counts. A selection that also lists the category as a secondary one
    // adds nothing to it, which keeps its points from showing up under several headings.
    for (const Category& category : orEmpty(selection.categories)) {
        if (category.primary && category.entryId == categoryId) {
            return true;
        }
    }
    return false;
}

QString firstCostValue(const SelectionEntry& entry, QLatin1StringView costName)
{
    // Takes the first cost of that name and ignores later ones, unlike sumCosts, which adds them
    // up. A missing cost reads "0", which the caller treats like an empty value.
    for (const Cost& cost : orEmpty(entry.costs)) {
        if (cost.name == costName) {
            return cost.value;
        }
    }
    return QStringLiteral("0");
}

} // namespace

qint64 CostService::parseWholeNumber(const QString& text)
{
    bool ok = false;
    // The whole text has to be a base-10 integer within 64 bits: "120" gives 120 and "-5" gives
    // -5, but "12.5", "" and a number too large for qint64 give 0.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

qint64 CostService::sumCosts(const Selection& selection, QLatin1StringView costName) const
{
    qint64 total = 0;
    // The multiplier covers this selection's own costs and not its children, which apply their own
    // number. With number 5 at 20 points and a child of number 2 at 10 points, the sum is 5 * 20 +
    // 2 * 10 = 120.
    if (selection.costs) {
        // A unit of number 0 still costs its own price once.
        const qint64 multiplier = std::max<qint64>(selection.number, 1);
        for (const Cost& cost : *selection.costs) {
            if (cost.name == costName) {
                total = saturatingAdd(total, saturatingMul(parseWholeNumber(cost.value), multiplier));
            }
        }
    }
    for (const SelectionPtr& child : orEmpty(selection.selections)) {
        // Null children are skipped; the others are summed to any depth.
        if (child) {
            total = saturatingAdd(total, sumCosts(*child, costName));
        }
    }
    return total;
}

qint64 CostService::calculateSelectionPoints(const Selection& selection) const
{
    return sumCosts(selection, gamekeys::kPointsCostName);
}

qint64 CostService::calculateSelectionCrusadePoints(const Selection& selection) const
{
    return sumCosts(selection, gamekeys::kCrusadePointsCostName);
}

qint64 CostService::calculateDeployedSelectionPoints(const Selection& selection) const
{
    // The flag is read on the given selection alone. If it isn't deployed its whole subtree counts
    // 0, and if it is, the children count without being asked.
    return selection.isDeployed() ? calculateSelectionPoints(selection) : 0;
}

qint64 CostService::calculateDeployedSelectionCrusadePoints(const Selection& selection) const
{
    return selection.isDeployed() ? calculateSelectionCrusadePoints(selection) : 0;
}

qint64 CostService::calculateTotalPoints(const ArmyList& roster) const
{
    qint64 total = 0;
    for (const ForcePtr& force : roster.forces()) {
        for (const SelectionPtr& selection : force->selections) {
            total = saturatingAdd(total, calculateSelectionPoints(*selection));
        }
    }
    return total;
}

qint64 CostService::calculateDeployedPoints(const ArmyList& roster) const
{
    qint64 total = 0;
    for (const ForcePtr& force : roster.forces()) {
        for (const SelectionPtr& selection : force->selections) {
            total = saturatingAdd(total, calculateDeployedSelectionPoints(*selection));
        }
    }
    return total;
}

qint64 CostService::calculateTotalCrusadePoints(const ArmyList& roster) const
{
    // The gate comes first, so crusade costs stored in a roster of another kind never reach a
    // total.
    if (!isCrusadeForce(roster)) {
        return 0;
    }
    qint64 total = 0;
    for (const ForcePtr& force : roster.forces()) {
        for (const SelectionPtr& selection : force->selections) {
            total = saturatingAdd(total, calculateSelectionCrusadePoints(*selection));
        }
    }
    return total;
}

qint64 CostService::calculateDeployedCrusadePoints(const ArmyList& roster) const
{
    if (!isCrusadeForce(roster)) {
        return 0;
    }
    qint64 total = 0;
    for (const ForcePtr& force : roster.forces()) {
        for (const SelectionPtr& selection : force->selections) {
            total = saturatingAdd(total, calculateDeployedSelectionCrusadePoints(*selection));
        }
    }
    return total;
}

qint64 CostService::calculateCategoryPoints(const CategoryEntry& category, const Force& force) const
{
    qint64 total = 0;
    for (const SelectionPtr& selection : force.selections) {
        if (belongsToCategory(*selection, category.id)) {
            total = saturatingAdd(total, calculateSelectionPoints(*selection));
        }
    }
    return total;
}

qint64 CostService::calculateCategoryCrusadePoints(const CategoryEntry& category, const Force& force,
                                                   const ArmyList& roster) const
{
    if (!isCrusadeForce(roster)) {
        return 0;
    }
    qint64 total = 0;
    for (const SelectionPtr& selection : force.selections) {
        if (belongsToCategory(*selection, category.id)) {
            total = saturatingAdd(total, calculateSelectionCrusadePoints(*selection));
        }
    }
    return total;
}

// The first force decides for the whole roster, by its id or by a case-sensitive search in its
// name. A roster without forces is not a crusade roster.
bool CostService::isCrusadeForce(const ArmyList& roster) const
{
    const QList<ForcePtr> forces = roster.forces();
    if (forces.isEmpty() || !forces.first()) {
        return false;
    }
    const Force& first = *forces.first();
    return first.id == gamekeys::kCrusadeForceEntryId || first.name.contains(gamekeys::kCrusadeWord);
}

QString CostService::getSelectionCostText(const Selection& selection, const ArmyList& roster) const
{
    const qint64 points = calculateSelectionPoints(selection);
    // Sums below 1 give an empty part, so a free selection shows no "0 pts".
    const QString pointsPart = points >= 1 ? pointsText(points) : QString();
    if (isCrusadeForce(roster)) {
        const qint64 crusade = calculateSelectionCrusadePoints(selection);
        if (crusade >= 1) {
            return joinWithCrusade(pointsPart, crusadeText(crusade));
        }
    }
    return pointsPart;
}

QString CostService::getSelectionEntryCostText(const SelectionEntry& entry, const ArmyList& roster) const
{
    // Shown as stored: the entry's values are neither parsed nor multiplied.
    const QString points = firstCostValue(entry, gamekeys::kPointsCostName);
    // The test compares text, not numbers: "" and "0" hide the part, while a value such as "0.0"
    // is shown as it stands.
    const bool noPoints = points.isEmpty() || points == QLatin1String("0");
    const QString pointsPart = noPoints ? QString() : points + gamekeys::kPointsSuffix;
    if (!isCrusadeForce(roster)) {
        return pointsPart;
    }
    const QString crusade = firstCostValue(entry, gamekeys::kCrusadePointsCostName);
    if (crusade.isEmpty() || crusade == QLatin1String("0")) {
        return pointsPart;
    }
    return joinWithCrusade(pointsPart, crusade + gamekeys::kCrusadePointsSuffix);
}

QString CostService::getCategoryCostText(const CategoryEntry& category, const Force& force,
                                         const ArmyList& roster) const
{
    const qint64 points = calculateCategoryPoints(category, force);
    const QString pointsPart = points >= 1 ? pointsText(points) : QString();
    const qint64 crusade = calculateCategoryCrusadePoints(category, force, roster);
    // A crusade sum below 1 drops the second part, leaving the points text, which may itself be
    // empty.
    if (!isCrusadeForce(roster) || crusade < 1) {
        return pointsPart;
    }
    return joinWithCrusade(pointsPart, crusadeText(crusade));
}

QString CostService::getTotalCostText(const ArmyList& roster) const
{
    const qint64 total = calculateTotalPoints(roster);
    if (!isCrusadeForce(roster)) {
        // Outside crusade rosters only the full total is shown, and nothing at all when it is
        // below 1.
        return total >= 1 ? pointsText(total) : QString();
    }
    const qint64 totalCrusade = calculateTotalCrusadePoints(roster);
    const qint64 deployed = calculateDeployedPoints(roster);
    const qint64 deployedCrusade = calculateDeployedCrusadePoints(roster);

    // The crusade form puts the deployed sums before the slash and the full sums after it. With
    // 900 of 1000 points and 12 of 15 crusade points deployed it reads "900 pts 12 CrPts / 1000
    // pts 15 CrPts". Points are shown even when they are 0.
    QString text = pointsText(deployed);
    // A deployed crusade sum of 0 is still written when the total is above 0, so that both sides
    // of the slash can be compared.
    if (deployedCrusade > 0 || totalCrusade > 0) {
        text += QLatin1Char(' ') + crusadeText(deployedCrusade);
    }
    text += QStringLiteral(" / ") + pointsText(total);
    if (totalCrusade > 0) {
        text += QLatin1Char(' ') + crusadeText(totalCrusade);
    }
    return text;
}

QString CostService::getSimpleCostTextFromMetadata(const ArmyListMetadata& summary) const
{
    // Uses the points stored in the summary, so no roster has to be loaded; 0 is shown as well.
    return pointsText(summary.points);
}

} // namespace varnhold
