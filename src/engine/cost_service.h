#pragma once

#include "gamedata/army_list.h"

#include <QString>

namespace varnhold {

class SelectionEntry;

// Points and crusade points of selections, categories and rosters, and the short
// texts the screens show for them ("120 pts", "120 pts, 15 CrPts"). Stateless;
// whoever prices selections holds one and hands it to its helpers.
class CostService {
public:
    qint64 calculateSelectionPoints(const Selection& selection) const;
    qint64 calculateSelectionCrusadePoints(const Selection& selection) const;
    qint64 calculateDeployedSelectionPoints(const Selection& selection) const;
    qint64 calculateDeployedSelectionCrusadePoints(const Selection& selection) const;

    qint64 calculateTotalPoints(const ArmyList& roster) const;
    qint64 calculateDeployedPoints(const ArmyList& roster) const;
    qint64 calculateTotalCrusadePoints(const ArmyList& roster) const;
    qint64 calculateDeployedCrusadePoints(const ArmyList& roster) const;

    qint64 calculateCategoryPoints(const CategoryEntry& category, const Force& force) const;
    qint64 calculateCategoryCrusadePoints(const CategoryEntry& category, const Force& force,
                                          const ArmyList& roster) const;

    bool isCrusadeForce(const ArmyList& roster) const;

    QString getSelectionCostText(const Selection& selection, const ArmyList& roster) const;
    QString getSelectionEntryCostText(const SelectionEntry& entry, const ArmyList& roster) const;
    QString getCategoryCostText(const CategoryEntry& category, const Force& force,
                                const ArmyList& roster) const;
    QString getTotalCostText(const ArmyList& roster) const;
    QString getSimpleCostTextFromMetadata(const ArmyListMetadata& summary) const;

    // A whole decimal number held as text; anything else counts 0.
    static qint64 parseWholeNumber(const QString& text);

private:
    qint64 sumCosts(const Selection& selection, QLatin1StringView costName) const;
};

} // namespace varnhold
