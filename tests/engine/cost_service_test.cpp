/*
 * Checks the point sums and the cost texts built from them, using small rosters made in code. The
 * builders stack up: costs go into a unit, units into the single force of a roster, and that force
 * decides whether the roster counts as a crusade. Crusade points show up in the texts only for
 * such a roster. Sums read values as whole numbers, while the text of a catalogue entry repeats
 * the stored value.
 */
#include "engine/cost_service.h"

#include "gamedata/catalogue.h"

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// All costs get the same type id, whatever their name, so in these tests only the name tells
// points from crusade points.
Cost cost(const QString& name, const QString& value)
{
    return Cost{name, QStringLiteral("51b2-306e-1021-d207"), value};
}

// The name also serves as the entry id and, behind "::", as the path. Costs and children are
// always set, even when empty; the case without a cost list creates its selection directly.
SelectionPtr unit(const QString& name, qint64 number, QList<Cost> costs,
                  QList<SelectionPtr> children = {})
{
    SelectionPtr s = Selection::create(QStringLiteral("::") + name, name, name, number);
    s->costs = costs;
    s->selections = children;
    return s;
}

// Changes the given selection and returns the same one, replacing any categories it had.
SelectionPtr primaryIn(SelectionPtr selection, const QString& categoryId)
{
    Category category;
    category.entryId = categoryId;
    category.primary = true;
    selection->categories = QList<Category>{category};
    return selection;
}

ArmyListPtr roster(const QString& forceId, const QString& forceName, QList<SelectionPtr> selections)
{
    ArmyListPtr list = ArmyList::create(QStringLiteral("gs"), QStringLiteral("r1"), QStringLiteral("Roster"));
    ForcePtr force = Force::create();
    force->id = forceId;
    force->name = forceName;
    force->selections = selections;
    list->addForce(force);
    return list;
}

// Both the id and the name mark this force as a crusade; CrusadeTest shows that "Crusade" in the
// name is enough under another id.
ArmyListPtr crusade(QList<SelectionPtr> selections)
{
    return roster(QStringLiteral("cac3-71d1-ea4b-795d"), QStringLiteral("Crusade Force"), selections);
}

ArmyListPtr plain(QList<SelectionPtr> selections)
{
    return roster(QStringLiteral("bb9d-299a-ed60-2d8a"), QStringLiteral("Army Roster"), selections);
}

// Each call gives a new service, so no check can depend on what an earlier one left behind.
CostService costs()
{
    return {};
}

} // namespace

TEST(CostService, SelectionPoints)
{
    struct Case {
        const char* what;
        SelectionPtr selection;
        qint64 points;
    };
    // A selection costs its number, but at least 1, times its own pts, plus its children counted
    // the same way. The squad gives 5 x 10 + 4 x 20 + 1 x 20 = 150; the parent's 5 does not
    // multiply the children. Values that are not whole numbers, even "85.0", add 0, and only the
    // exact name "pts" counts.
    const Case cases[] = {
        {"number 0 costs like number 1", unit("a", 0, {cost("pts", "20")}), 20},
        {"number 3 multiplies", unit("a", 3, {cost("pts", "20")}), 60},
        {"negative number counts 1", unit("a", -2, {cost("pts", "20")}), 20},
        {"children by their own numbers, not the parent's",
         unit("squad", 5, {cost("pts", "10")},
              {unit("m1", 4, {cost("pts", "20")}), unit("m2", 1, {cost("pts", "20")})}),
         150},
        {"case of the name matters", unit("a", 1, {cost("PTS", "20"), cost("Pts", "5")}), 0},
        {"empty and fractional values add nothing",
         unit("a", 1, {cost("pts", ""), cost("pts", "12.5"), cost("pts", "85.0"), cost("pts", "x")}), 0},
        {"several pts costs add up", unit("a", 2, {cost("pts", "10"), cost("pts", "5")}), 30},
        {"no cost list", Selection::create(QString(), QString(), QString(), 1), 0},
        {"negative values count", unit("a", 1, {cost("pts", "-15")}), -15},
        {"crusade points are not points", unit("a", 1, {cost("Crusade Points", "7")}), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(costs().calculateSelectionPoints(*c.selection), c.points) << c.what;
    }
}

TEST(CostService, HugeValuesSaturateInsteadOfWrapping)
{
    // Both steps overflow: 1000 times the largest value, and then the child's largest value added
    // on top. Each has to stop at the maximum, or the sum would wrap to a wrong and possibly
    // negative figure.
    SelectionPtr s = unit("a", 1000, {cost("pts", "9223372036854775807")},
                          {unit("b", 1, {cost("pts", "9223372036854775807")})});
    EXPECT_EQ(costs().calculateSelectionPoints(*s), std::numeric_limits<qint64>::max());
}

TEST(CostService, CrusadeTest)
{
    // A roster without forces has no first force to look at and must give false.
    EXPECT_FALSE(costs().isCrusadeForce(*ArmyList::create(QString(), QString(), QString())));
    EXPECT_TRUE(costs().isCrusadeForce(*crusade({})));
    EXPECT_TRUE(costs().isCrusadeForce(*roster(QStringLiteral("x"), QStringLiteral("My Crusade"), {})));
    // The search for "Crusade" in the name minds upper and lower case.
    EXPECT_FALSE(costs().isCrusadeForce(*roster(QStringLiteral("x"), QStringLiteral("my crusade"), {})));

    // Only the first force decides.
    ArmyListPtr list = plain({});
    ForcePtr second = Force::create();
    second->id = QStringLiteral("cac3-71d1-ea4b-795d");
    list->addForce(second);
    EXPECT_FALSE(costs().isCrusadeForce(*list));
}

TEST(CostService, DeployedPointsFollowTheTopLevelFlagOnly)
{
    // The child is marked deployed but sits under a unit that is not. Its 30 points go into the
    // total, 100 + 30 + 50 = 180, but not into the deployed sum, which is just the 50 of the
    // second unit.
    SelectionPtr deployedChild = unit("c", 1, {cost("pts", "30")});
    deployedChild->deployed = true;
    SelectionPtr notDeployed = unit("a", 1, {cost("pts", "100")}, {deployedChild});
    SelectionPtr deployed = unit("b", 1, {cost("pts", "50")});
    deployed->deployed = true;
    ArmyListPtr list = plain({notDeployed, deployed});
    EXPECT_EQ(costs().calculateTotalPoints(*list), 180);
    EXPECT_EQ(costs().calculateDeployedPoints(*list), 50);
}

TEST(CostService, SelectionCostTexts)
{
    struct Case {
        const char* what;
        QList<Cost> costs;
        bool crusadeRoster;
        QString text;
    };
    // A part is written only when its amount is above zero, and the comma only when both are.
    // Crusade points need a crusade roster as well, so the same 5 gives "5 CrPts" in one and an
    // empty text in the other.
    const Case cases[] = {
        {"no points, plain roster", {}, false, QString()},
        {"crusade points only, crusade roster", {cost("Crusade Points", "5")}, true, QStringLiteral("5 CrPts")},
        {"crusade points only, plain roster", {cost("Crusade Points", "5")}, false, QString()},
        {"both", {cost("pts", "90"), cost("Crusade Points", "5")}, true, QStringLiteral("90 pts, 5 CrPts")},
        {"points only in a crusade roster", {cost("pts", "90")}, true, QStringLiteral("90 pts")},
        {"negative points are not written", {cost("pts", "-5")}, false, QString()},
    };
    for (const Case& c : cases) {
        SelectionPtr s = unit("a", 1, c.costs);
        ArmyListPtr list = c.crusadeRoster ? crusade({s}) : plain({s});
        EXPECT_EQ(costs().getSelectionCostText(*s, *list), c.text) << c.what;
    }
}

TEST(CostService, EntryCostTextsShowStoredValues)
{
    struct Case {
        const char* what;
        OptList<Cost> costs;
        bool crusadeRoster;
        QString text;
    };
    // The value is shown as text and not recalculated: "085" keeps its zero, and "12.5" appears
    // although the sums would count it as nothing. Two pts costs are not added up either; the
    // first is shown, 10 and not 30. A value of 0 or an empty one leaves its part out.
    const Case cases[] = {
        {"no cost list", std::nullopt, false, QString()},
        {"value written as stored", QList<Cost>{cost("pts", "085")}, false, QStringLiteral("085 pts")},
        {"fraction written as stored", QList<Cost>{cost("pts", "12.5")}, false, QStringLiteral("12.5 pts")},
        {"first pts cost counts", QList<Cost>{cost("pts", "10"), cost("pts", "20")}, false, QStringLiteral("10 pts")},
        {"0 pts, 5 CrPts in crusade", QList<Cost>{cost("pts", "0"), cost("Crusade Points", "5")}, true,
         QStringLiteral("5 CrPts")},
        {"0 pts, 5 CrPts in plain", QList<Cost>{cost("pts", "0"), cost("Crusade Points", "5")}, false, QString()},
        {"both in crusade", QList<Cost>{cost("pts", "40"), cost("Crusade Points", "2")}, true,
         QStringLiteral("40 pts, 2 CrPts")},
        {"zero crusade value", QList<Cost>{cost("pts", "40"), cost("Crusade Points", "0")}, true,
         QStringLiteral("40 pts")},
        {"empty pts value", QList<Cost>{cost("pts", "")}, false, QString()},
    };
    for (const Case& c : cases) {
        SelectionEntry entry;
        entry.costs = c.costs;
        ArmyListPtr list = c.crusadeRoster ? crusade({}) : plain({});
        EXPECT_EQ(costs().getSelectionEntryCostText(entry, *list), c.text) << c.what;
    }
}

TEST(CostService, CategoryCostTexts)
{
    const QString battleline = QStringLiteral("e338-111e-d0c6-b687");
    CategoryEntry category;
    category.id = battleline;

    // Only a selection with the category as its primary one is counted.
    SelectionPtr primary = primaryIn(unit("a", 1, {cost("pts", "100"), cost("Crusade Points", "3")}), battleline);
    SelectionPtr secondary = unit("b", 1, {cost("pts", "50")});
    // The primary flag is left unset, so the second unit belongs to the category without adding
    // its 50 points to the 100.
    Category nonPrimary;
    nonPrimary.entryId = battleline;
    secondary->categories = QList<Category>{nonPrimary};

    ArmyListPtr list = crusade({primary, secondary});
    const Force& force = *list->forces().first();
    EXPECT_EQ(costs().calculateCategoryPoints(category, force), 100);
    EXPECT_EQ(costs().calculateCategoryCrusadePoints(category, force, *list), 3);
    EXPECT_EQ(costs().getCategoryCostText(category, force, *list), QStringLiteral("100 pts, 3 CrPts"));

    // The same selections in a plain roster: the unit still carries 3 crusade points, but the sum
    // is 0 because the roster is no crusade.
    ArmyListPtr plainList = plain({primary, secondary});
    EXPECT_EQ(costs().calculateCategoryCrusadePoints(category, *plainList->forces().first(), *plainList), 0);
    EXPECT_EQ(costs().getCategoryCostText(category, *plainList->forces().first(), *plainList),
              QStringLiteral("100 pts"));

    // A negative sum gives an empty text, as for a single selection.
    ArmyListPtr negative = plain({primaryIn(unit("n", 1, {cost("pts", "-10")}), battleline)});
    EXPECT_EQ(costs().getCategoryCostText(category, *negative->forces().first(), *negative), QString());
}

TEST(CostService, TotalCostTexts)
{
    // An empty plain roster has no text at all, whereas an empty crusade roster at the end of this
    // test still writes its two zeros.
    EXPECT_EQ(costs().getTotalCostText(*plain({})), QString());
    EXPECT_EQ(costs().getTotalCostText(*plain({unit("a", 1, {cost("pts", "1000")})})), QStringLiteral("1000 pts"));

    // 1000 pts of which 400 deployed, 12 CrPts of which 5 deployed.
    SelectionPtr deployed = unit("d", 1, {cost("pts", "400"), cost("Crusade Points", "5")});
    deployed->deployed = true;
    SelectionPtr reserve = unit("r", 1, {cost("pts", "600"), cost("Crusade Points", "7")});
    // Deployed amounts stand before the slash and totals after it, so the second half includes the
    // first: 400 + 600 points and 5 + 7 crusade points.
    EXPECT_EQ(costs().getTotalCostText(*crusade({deployed, reserve})),
              QStringLiteral("400 pts 5 CrPts / 1000 pts 12 CrPts"));

    // Crusade points, none deployed: the deployed part is written with 0.
    SelectionPtr idle = unit("i", 1, {cost("pts", "100"), cost("Crusade Points", "4")});
    EXPECT_EQ(costs().getTotalCostText(*crusade({idle})), QStringLiteral("0 pts 0 CrPts / 100 pts 4 CrPts"));

    // No crusade points at all: the two point parts only, both written even at 0.
    EXPECT_EQ(costs().getTotalCostText(*crusade({})), QStringLiteral("0 pts / 0 pts"));
}

TEST(CostService, SummaryTextAlwaysShowsTheNumber)
{
    ArmyListMetadata summary;
    // A summary starts at 0 points, and unlike the roster texts this one writes the zero. It needs
    // only the stored figure, not the roster.
    EXPECT_EQ(costs().getSimpleCostTextFromMetadata(summary), QStringLiteral("0 pts"));
    summary.points = 1995;
    EXPECT_EQ(costs().getSimpleCostTextFromMetadata(summary), QStringLiteral("1995 pts"));
}
