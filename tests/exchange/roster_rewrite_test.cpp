/*
 * Tests the roster rewriting steps one by one, then the rewrite of a whole XML text. Small
 * builders make weapons and models; splitModelSelection takes what findModelSelections returns,
 * and contents() turns each copy into a short text to compare. Flattening and sorting change the
 * force's own list in place, one after the other.
 */
#include "exchange_support.h"

#include "exchange/roster_rewrite.h"
#include "gamedata/army_list_parser.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// With weaponProfile false the item has no profile, as the Banner needs: its group must not cause
// a split.
SelectionPtr weapon(const QString& name, qint64 number, const QString& group, bool weaponProfile = true)
{
    auto s = Selection::create(QStringLiteral("e-") + name, generateUniqueId(), name, number);
    s->type = QStringLiteral("upgrade");
    s->entryGroupId = group;
    if (weaponProfile) {
        Profile p;
        p.name = name;
        p.typeName = QStringLiteral("Ranged Weapons");
        s->profiles = QList<Profile>{p};
    }
    return s;
}

// Children are counted for the whole selection, not per model: 3 models with 6 A have two A each.
SelectionPtr models(qint64 number, QList<SelectionPtr> children)
{
    auto s = Selection::create(QStringLiteral("e-model"), generateUniqueId(), QStringLiteral("Trooper"), number);
    s->type = QStringLiteral("model");
    s->selections = children;
    return s;
}

// "A2 B1" for one copy's children.
QString contents(const Selection& copy)
{
    QStringList parts;
    for (const auto& c : orEmpty(copy.selections)) {
        parts << c->name + QString::number(c->number);
    }
    return parts.join(u' ');
}

} // namespace

TEST(RosterRewrite, ModelSelectionsSplitOnlyWhenWargearDoesNotDivideEvenly)
{
    // Seven A among 3 models is two each with one left over, which the first copy takes: A3, A2,
    // A2. Grouped weapons are dealt in order, so 1 A and 2 B give A, B, B, while 4 ungrouped
    // grenades are spread separately as 2, 1, 1.
    const struct {
        const char* what;
        SelectionPtr selection;
        QStringList copies; // empty: not split
    } cases[] = {
        {"5 models, 3 A and 2 B", models(5, {weapon("A", 3, "g"), weapon("B", 2, "g")}),
         {"A1", "A1", "A1", "B1", "B1"}},
        {"3 models, 7 items", models(3, {weapon("A", 7, "g")}), {"A3", "A2", "A2"}},
        {"3 models, 6 items", models(3, {weapon("A", 6, "g")}), {}},
        {"4 models, 4 items", models(4, {weapon("A", 4, "g")}), {}},
        {"a group without weapons is dealt out but splits nothing",
         models(2, {weapon("A", 1, "g"), weapon("B", 1, "g"), weapon("Banner", 1, "h", false)}), {"A1 Banner1", "B1"}},
        {"ungrouped 4 among 3", models(3, {weapon("A", 1, "g"), weapon("B", 2, "g"), weapon("Grenade", 4, QString())}),
         {"A1 Grenade2", "B1 Grenade1", "B1 Grenade1"}},
    };
    for (const auto& c : cases) {
        const auto found = findModelSelections({c.selection});
        ASSERT_EQ(found.size(), 1) << c.what;
        EXPECT_EQ(found[0].needsSplitting, !c.copies.isEmpty()) << c.what;
        if (!found[0].needsSplitting) {
            continue;
        }
        QStringList got;
        for (const auto& copy : splitModelSelection(found[0])) {
            EXPECT_EQ(copy->number, 1);
            // A copy needs an id of its own, or it could not be told from the selection it came
            // from.
            EXPECT_NE(copy->id, c.selection->id);
            got << contents(*copy);
        }
        EXPECT_EQ(got, c.copies) << c.what;
    }
    // A single model has nothing to divide and is not reported at all.
    EXPECT_TRUE(findModelSelections({models(1, {weapon("A", 1, "g")})}).isEmpty());
}

TEST(RosterRewrite, ContainersFlattenCategoriesSortAndCrusadeUnitsGo)
{
    auto roster = patrolRoster();
    // A reference, so flattening and sorting change the roster itself and not a copy of its list.
    auto& top = roster->forces().first()->selections;
    // A plain box of models under the squad goes; the squad itself stays at the top.
    auto squad = top[1];
    auto box = Selection::create(QStringLiteral("e-box"), generateUniqueId(), QStringLiteral("Box"), 1);
    box->type = QStringLiteral("upgrade");
    box->entryGroupId = QStringLiteral("g1");
    auto m1 = models(2, {});
    m1->entryGroupId = QStringLiteral("g1::g2");
    box->selections = QList<SelectionPtr>{m1};
    squad->selections->append(box);
    flattenContainers(top);
    // The box's child takes its place: the same object, not a copy, now sits directly under the
    // squad.
    EXPECT_EQ(squad->selections->constLast(), m1);
    EXPECT_EQ(top.size(), 4);

    sortByCategory(top);
    QStringList names;
    for (const auto& s : top) {
        names << s->name;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Detachment"), QStringLiteral("Warden Captain"),
                                  QStringLiteral("Line Squad"), QStringLiteral("Line Squad")}));

    // Markers go from the whole text.
    auto marked = patrolRoster();
    // Both kinds of marker are in one name; taking them out must leave the blank between the
    // words.
    marked->forces().first()->selections[2]->name = QStringLiteral("**Warden** ^^Captain^^");
    const QString xml = rewriteRosterXml(ArmyListParser::generateXml(*marked));
    EXPECT_FALSE(xml.contains(u"**"));
    EXPECT_TRUE(xml.contains(u"Warden Captain"));
    // Text that does not parse throws instead of coming back unchanged.
    EXPECT_THROW(rewriteRosterXml(QStringLiteral("not xml")), std::exception);
}
