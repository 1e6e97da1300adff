// Every unit of four real catalogues added to a fresh Strike Force roster with its
// defaults: its points must equal the catalogue's price and its defaults must pass
// validation. Units that fail are reported by name with the reason.

#include "building_fixture.h"

#include <gtest/gtest.h>
#include "support/test_env.h"

#include <iostream>

namespace varnhold::test {
namespace {

// Builds the root units and models of a real catalogue one at a time in a shared force and
// collects what is wrong with each. sweep() adds an entry twice, first bare to learn its price and
// then with defaults to read its points and violations, and takes it out after each build so that
// the next one meets only the configuration entries. The parameterized test runs the sweep per
// catalogue, prints the failures and accepts only those whose unit is listed in knownInvalid(). It
// needs the real game data on disk.
const QString kStandardForce = QStringLiteral("bb9d-299a-ed60-2d8a");
// A roster without a warlord is reported with this ending. That says nothing about a unit's
// default build, so such messages are filtered out, whatever text precedes the ending.
const QString kWarlordMessageTail = QStringLiteral("Warlord > Warlord: requires min of 1, but has 0");

// Units whose default build the data itself makes invalid (see the reasons the
// sweep prints); any other unit with invalid defaults fails the test.
const QHash<QString, QStringList>& knownInvalid()
{
    // The keys must equal the catalogue names in the instantiation at the end, and the values the
    // entry names. The list only excuses failures: a listed unit that builds correctly does not
    // fail the test.
    static const QHash<QString, QStringList> known = {
        {QStringLiteral("Imperium - Space Marines"),
         {QStringLiteral("Tactical Squad"), QStringLiteral("Company Heroes"), QStringLiteral("Sanctifiers")}},
        {QStringLiteral("Imperium - Astra Militarum"),
         {QStringLiteral("Ratlings"), QStringLiteral("Cadian Recon Squad"), QStringLiteral("Sanctifiers")}},
        {QStringLiteral("Orks"), {QStringLiteral("Lootas")}},
        {QStringLiteral("Chaos - Chaos Space Marines"),
         {QStringLiteral("Raptors"), QStringLiteral("Red Corsairs Raiders")}},
    };
    return known;
}

// The count covers units that were really tried, and each failure reads "name: reason; reason".
struct SweepResult {
    int units = 0;
    QStringList failures;
};

SweepResult sweep(BuildingContext& context)
{
    SweepResult result;
    ForceEntry forceEntry;
    for (const auto& e : context.gameSystem->forceEntries) {
        if (e.id == kStandardForce) {
            forceEntry = e;
        }
    }
    context.roster->gameSystemName = QStringLiteral("wh40k-10e");
    // Adding the force through the builder brings in its configuration entries, which the plain
    // force() of the context does not do.
    ForcePtr force = context.builder->addForceFromEntry(*context.roster, forceEntry,
                                                        context.catalogue->name);
    // The baseline to which the force must return after each unit.
    const qsizetype configCount = force->selections.size();
    // Iterating over a copy keeps the entries valid even if the pool's own list changes while
    // units are built and recalculated.
    const QList<SelectionEntry> roots = context.pools.selectionEntriesFromLinks;
    for (const SelectionEntry& entry : roots) {
        if (entry.type != u"unit" && entry.type != u"model") {
            continue;
        }
        // Hidden entries are left out before counting, so they do not help to reach the minimum
        // number of units the test demands.
        if (context.recalculator->evaluator().isEntryHidden(entry, nullptr)) {
            continue;
        }
        ++result.units;
        // The catalogue's price: the bare unit's points once its modifiers applied.
        SelectionPtr bare = context.builder->addSelectionFromEntry(*force, entry, true);
        context.recalculator->updateArmyList(context.roster, false, true, false);
        const qint64 price = context.calculateSelectionPoints(*bare);
        // The bare unit has to go before the full one is built, or the next recalculation would
        // judge both together.
        force->removeSelection(bare);

        SelectionPtr unit = context.builder->addSelectionFromEntry(*force, entry);
        context.recalculator->updateArmyList(context.roster, false, true, false);
        QStringList reasons;
        // The recalculation may drop a selection from the force. The pointer held here keeps the
        // unit readable, so its points can still be reported.
        if (!force->selections.contains(unit)) {
            reasons.append(QStringLiteral("removed by the recalculation"));
        }
        // With a price of 100, a total of 100 passes and 110 is a failure. With a price of 0, a
        // total above 0 passes.
        const qint64 points = context.calculateSelectionPoints(*unit);
        // A unit priced by its models alone has no price of its own to compare with.
        if (price > 0 ? points != price : points <= 0) {
            reasons.append(QStringLiteral("%1 pts, catalogue price %2").arg(points).arg(price));
        }
        for (const auto& v : context.violations) {
            // Only violations attached to this very selection count. Those on the force or on
            // other selections are not blamed on the unit.
            if (v.selection == unit && !v.message.trimmed().endsWith(kWarlordMessageTail)) {
                reasons.append(v.message);
            }
        }
        // Setting this variable prints the built tree of failing units, which helps to see which
        // default caused the reason.
        if (!reasons.isEmpty() && qEnvironmentVariableIsSet("VARNHOLD_SHOW_DEFAULTS")) {
            std::cout << describe(*unit).toStdString() << "\n";
        }
        if (!reasons.isEmpty()) {
            result.failures.append(entry.name + QStringLiteral(": ") + reasons.join(QStringLiteral("; ")));
        }
        force->removeSelection(unit);
        // Catches a selection left behind, which would distort the results of the units after it.
        EXPECT_EQ(force->selections.size(), configCount);
    }
    return result;
}

class RealUnitDefaults : public ::testing::TestWithParam<const char*> {};

TEST_P(RealUnitDefaults, EveryUnitGetsItsPriceAndValidDefaults)
{
    const QString dir = bsdataDir();
    VARNHOLD_REQUIRE_REAL_DATA(!dir.isEmpty());
    auto context = BuildingContext::real(dir, QString::fromUtf8(GetParam()));
    ASSERT_TRUE(context) << "catalogue missing: " << GetParam();
    const SweepResult result = sweep(*context);
    // A sweep that found no units would have no failures and pass, so a minimum number is
    // required.
    EXPECT_GT(result.units, 10);
    std::cout << GetParam() << ": " << result.units << " units, " << result.failures.size()
              << " with invalid defaults\n";
    for (const QString& failure : result.failures) {
        std::cout << "  " << failure.toStdString() << "\n";
    }
    // A catalogue without an entry in the table gives an empty list, and then any failure fails
    // the test.
    const QStringList known = knownInvalid().value(QString::fromUtf8(GetParam()));
    for (const QString& failure : result.failures) {
        // Cuts the unit name back out of the failure text, up to the first ": ". This works as
        // long as unit names do not contain that separator themselves.
        const QString unit = failure.section(QStringLiteral(": "), 0, 0);
        EXPECT_TRUE(known.contains(unit)) << "invalid default build: " << failure.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogues, RealUnitDefaults,
                         ::testing::Values("Imperium - Space Marines", "Imperium - Astra Militarum",
                                           "Orks", "Chaos - Chaos Space Marines"));

} // namespace
} // namespace varnhold::test
