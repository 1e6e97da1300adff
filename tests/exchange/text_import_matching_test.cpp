// Entry matching and the repairs after import, over small hand-made entries.

#include "exchange/text_import.h"
#include "fake_import_engine.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Makes an entry that is visible and has no children; tests that need a hidden entry or options
// set those fields on the result.
SelectionEntry entry(const QString& id, const QString& name, const QString& type,
                     const QList<CategoryLink>& categories = {})
{
    SelectionEntry e;
    e.id = id;
    e.name = name;
    e.type = type;
    e.categoryLinks = categories;
    return e;
}

// The id is derived from the name, so two links with the same name also share an id, as links to
// one category would.
CategoryLink category(const QString& name, bool primary)
{
    CategoryLink c;
    c.name = name;
    c.primary = primary;
    c.id = QStringLiteral("c-") + name;
    return c;
}

// The instance id is generated, so several Warlords in one force stay distinct selections of the
// same entry. A number of 0 makes one that is present but not live.
SelectionPtr warlord(qint64 number)
{
    auto s = Selection::create(QStringLiteral("u::w"), generateUniqueId(), QStringLiteral("Warlord"), number);
    s->type = QStringLiteral("upgrade");
    return s;
}

} // namespace

TEST(TextImportMatching, TopLevelScoring)
{
    FakeEngine fake;
    TextImporter importer(fake.engine());
    // The longer name comes first and both entries have the same primary category, so neither list
    // order nor category can explain why "Captain" finds the second entry: the whole name does.
    const QList<SelectionEntry> captains = {
        entry(QStringLiteral("t"), QStringLiteral("Captain in Terminator Armour"), QStringLiteral("model"),
              {category(QStringLiteral("Character"), true)}),
        entry(QStringLiteral("c"), QStringLiteral("Captain"), QStringLiteral("unit"),
              {category(QStringLiteral("Character"), true)}),
    };
    EXPECT_EQ(importer.findSelectionEntry(QStringLiteral("Captain"), captains, QStringLiteral("Character"))->id, u"c");
    // Same names: the category link decides, primary or not; without one the first wins.
    const QList<SelectionEntry> twins = {
        entry(QStringLiteral("a"), QStringLiteral("Squad"), QStringLiteral("unit")),
        entry(QStringLiteral("b"), QStringLiteral("Squad"), QStringLiteral("unit"), {category(QStringLiteral("Battleline"), false)}),
    };
    // "b" is listed second and its link is not primary, yet it wins because the twins are
    // otherwise equal. With "Elites", which neither entry links to, list order decides and "a" is
    // returned.
    EXPECT_EQ(importer.findSelectionEntry(QStringLiteral("Squad"), twins, QStringLiteral("Battleline"))->id, u"b");
    EXPECT_EQ(importer.findSelectionEntry(QStringLiteral("Squad"), twins, QStringLiteral("Elites"))->id, u"a");
    // A unit beats an upgrade of the same name; hidden entries only when asked for.
    auto hidden = entry(QStringLiteral("h"), QStringLiteral("Detachment"), QStringLiteral("upgrade"));
    hidden.hidden = true;
    // The unit stands after the upgrade of the same name, so getting "n" below shows that the type
    // outranks list order.
    const QList<SelectionEntry> mixed = {entry(QStringLiteral("u"), QStringLiteral("Gun"), QStringLiteral("upgrade")),
                                         entry(QStringLiteral("n"), QStringLiteral("Gun"), QStringLiteral("unit")), hidden};
    EXPECT_EQ(importer.findSelectionEntry(QStringLiteral("Gun"), mixed)->id, u"n");
    // The only entry with this name is hidden, so the search gives nothing. The next call passes
    // true as its fourth argument and finds it.
    EXPECT_FALSE(importer.findSelectionEntry(QStringLiteral("Detachment"), mixed));
    EXPECT_EQ(importer.findSelectionEntry(QStringLiteral("Detachment"), mixed, {}, true)->id, u"h");
    EXPECT_FALSE(importer.findSelectionEntry(QStringLiteral("Rifle"), mixed));
    // A whole name that is hidden, or not of the type asked for, leaves the longer names.
    auto hiddenGun = entry(QStringLiteral("x"), QStringLiteral("Gun"), QStringLiteral("unit"));
    hiddenGun.hidden = true;
    // Three ways to answer "Gun": a hidden unit with the whole name, a visible upgrade with the
    // whole name, and a visible unit with a longer name. The three calls below each end at a
    // different one.
    const QList<SelectionEntry> longer = {hiddenGun, entry(QStringLiteral("u"), QStringLiteral("Gun"), QStringLiteral("upgrade")),
                                          entry(QStringLiteral("t"), QStringLiteral("Gun Team"), QStringLiteral("unit"))};
    // The hidden unit is left out and the upgrade is not of the type asked for, so the longer "Gun
    // Team" is what remains.
    EXPECT_EQ(importer.findSelectionEntry(QStringLiteral("Gun"), longer, {}, false, {QStringLiteral("unit")})->id, u"t");
    // With hidden entries allowed, the whole name is available in the right type again and beats
    // "Gun Team".
    EXPECT_EQ(importer.findSelectionEntry(QStringLiteral("Gun"), longer, {}, true, {QStringLiteral("unit")})->id, u"x");
    // Without a type filter the upgrade qualifies, and its whole name outweighs the better type of
    // "Gun Team".
    EXPECT_EQ(importer.findSelectionEntry(QStringLiteral("Gun"), longer)->id, u"u");
}

// Names compared in lower case, letters and digits only, beyond ASCII and past 256 characters too.
TEST(TextImportMatching, NormalisedNames)
{
    const struct {
        QString name;
        QString normalised;
    } names[] = {
        {QStringLiteral("Captain in Terminator Armour"), QStringLiteral("captaininterminatorarmour")},
        {QStringLiteral("Boyz (10) - Mob"), QStringLiteral("boyz10mob")},
        {QStringLiteral("\u00C6ther-Lance \u00C9"), QStringLiteral("therlance")},
        {QStringLiteral("\u212Aill Team"), QStringLiteral("killteam")}, // the Kelvin sign lower-cases to k
        {QString(300, u'A') + QStringLiteral("\u212A"), QString(300, u'a') + u'k'},
        {QString(300, u'B'), QString(300, u'b')},
        {QString(), QString()},
    };
    for (const auto& n : names) {
        EXPECT_EQ(normalizeEntryName(n.name), n.normalised) << n.name.toStdString();
    }
}

TEST(TextImportMatching, ChildCandidateScoring)
{
    // Group and link default to empty, which stands for an option found directly under its parent.
    // Cases fill them in only where the way an option was reached should affect its score.
    auto c = [](const QString& id, const QString& name, const QString& type, const QString& group = {},
                const QString& link = {}) { return EntryCandidate{entry(id, name, type), group, link}; };
    // A wanted name may be shorter than the candidate's but not longer: "Bolt pistol and
    // chainsword" does not settle for "Bolt pistol". Between equal names the ungrouped option
    // wins. The type " Weapon " still matches "weapon", so blanks and case are ignored there.
    // "+++" has no letters or digits, so it normalises to an empty name.
    const struct {
        const char* wanted;
        QList<EntryCandidate> candidates;
        // The number of the wanted line, or nullopt when it should play no part. In the "Plasma
        // guns" case, 2 selects the entry whose own name starts with 2, although the other is
        // listed first.
        std::optional<qint64> count;
        QStringList types;
        const char* expected; // "" for none
    } cases[] = {
        {"Bolt pistol", {c("combo", "Bolt pistol and chainsword", "upgrade", "g"), c("bp", "Bolt pistol", "weapon", "g")},
         std::nullopt, {}, "bp"},
        {"Bolt pistol and chainsword", {c("bp", "Bolt pistol", "weapon")}, std::nullopt, {}, ""},
        {"Bolt pistol and chainsword", {c("bp", "Bolt pistol and chainsword", "upgrade", "g"), c("bp2", "Bolt pistol and chainsword", "upgrade")},
         std::nullopt, {}, "bp2"},
        // Found through a link scores 2 less, in a group 1 less.
        {"Gun", {c("linked", "Gun", "upgrade", {}, "l"), c("grouped", "Gun", "upgrade", "g")}, std::nullopt, {}, "grouped"},
        // A preferred type that does not match the name falls back to every type.
        {"Sergeant", {c("w", "Rifle", "model"), c("s", "Sergeant", "upgrade")}, std::nullopt, {QStringLiteral("model")}, "s"},
        {"Gun", {c("u", "Gun", "upgrade"), c("w", "Gun", "weapon")}, std::nullopt, {QStringLiteral(" Weapon ")}, "w"},
        // A counted name fits the wanted count.
        {"Plasma guns", {c("one", "1 Plasma guns", "upgrade"), c("two", "2 Plasma guns", "upgrade")}, 2, {}, "two"},
        // An empty wanted name matches anything: the first best type wins.
        {"+++", {c("a", "A", "upgrade"), c("b", "B", "unit")}, std::nullopt, {}, "b"},
    };
    for (const auto& t : cases) {
        // Called on the class, so scoring a candidate uses no importer, engine or game data, only
        // its arguments.
        const auto found = TextImporter::findSelectionEntryCandidate(QString::fromUtf8(t.wanted), t.candidates, t.count, t.types);
        if (QLatin1String(t.expected).isEmpty()) {
            EXPECT_FALSE(found) << t.wanted;
        } else {
            // Ends the test before found is dereferenced in the next check.
            ASSERT_TRUE(found) << t.wanted;
            EXPECT_EQ(found->entry.id, QLatin1String(t.expected)) << t.wanted;
        }
    }
}

// A force keeps exactly one live Warlord: the first whose number is at least 1.
TEST(TextImportRepair, WarlordNormalisationKeepsALiveWarlord)
{
    // In {0, 1, 1} the first entry is not live, so the second is kept and the third drops to 0.
    // When none is live, the first is raised to 1. A number above 1 is left as it is: {2} counts
    // as one live Warlord.
    const struct {
        QList<qint64> numbers;
        // Extras are set to 0 rather than taken out, so each position still refers to the same
        // Warlord as in numbers.
        QList<qint64> expected;
        bool changed;
        // The message belongs to dropping extras only. Raising a Warlord from 0 to 1 reports a
        // change through the return value but adds no warning.
        bool message;
    } cases[] = {
        {{0, 1}, {0, 1}, false, false},
        {{1, 1}, {1, 0}, true, true},
        {{0, 1, 1}, {0, 1, 0}, true, true},
        {{0}, {1}, true, false},
        {{0, 0}, {1, 0}, true, false},
        {{2}, {2}, false, false},
    };
    FakeEngine fake;
    TextImporter importer(fake.engine());
    for (const auto& c : cases) {
        Force force;
        // Holds the same objects that go into the units, so the numbers can be read back after the
        // call without searching the force.
        QList<SelectionPtr> warlords;
        for (qint64 n : c.numbers) {
            // Each Warlord sits in a unit of its own, so the rule has to be applied across the
            // whole force and not unit by unit.
            auto unit = Selection::create(QStringLiteral("::u"), generateUniqueId(), QStringLiteral("Captain"), 1);
            unit->type = QStringLiteral("unit");
            warlords << warlord(n);
            unit->selections = QList<SelectionPtr>{warlords.last()};
            force.selections.append(unit);
        }
        QStringList warnings;
        EXPECT_EQ(importer.normalizeForceWarlord(force, warnings), c.changed);
        QList<qint64> numbers;
        for (const auto& w : warlords) {
            numbers << w->number;
        }
        EXPECT_EQ(numbers, c.expected);
        EXPECT_EQ(warnings.contains(QStringLiteral("Auto-repair: removed extra Warlord selections.")), c.message);
    }
}

// Clamping and raising option counts; unit counts stay; repeated violations repaired once.
TEST(TextImportRepair, ViolationsAreRepairedOrReported)
{
    FakeEngine fake;
    // Three grenades against a maximum of 2, and below them one pistol against a minimum of 2: one
    // option to lower and one to raise.
    auto option = Selection::create(QStringLiteral("::u::o"), QStringLiteral("o1"), QStringLiteral("Grenades"), 3);
    option->type = QStringLiteral("upgrade");
    auto low = Selection::create(QStringLiteral("::u::p"), QStringLiteral("p1"), QStringLiteral("Pistol"), 1);
    low->type = QStringLiteral("upgrade");
    auto unit = Selection::create(QStringLiteral("::u"), QStringLiteral("u1"), QStringLiteral("Squad"), 1);
    unit->type = QStringLiteral("unit");
    // The single live Warlord already satisfies the Warlord rule, so that repair adds no change or
    // warning to the ones checked here.
    unit->selections = QList<SelectionPtr>{option, low, warlord(1)};
    auto constraint = [](const char* type, qint64 value, const char* id) {
        Constraint c;
        c.type = QString::fromLatin1(type);
        c.value = value;
        c.scope = QStringLiteral("parent");
        c.id = QString::fromLatin1(id);
        return c;
    };
    int validations = 0;
    // Judges the current numbers at each call, so a repaired option drops out of the next result.
    // The lambda refers to the test's own objects, which have to outlive the importer's use of it.
    fake.validate = [&](const ArmyList&) {
        ++validations;
        QList<ConstraintViolation> out;
        if (option->number > 2) {
            // The same violation is listed twice on purpose. It must lead to one clamp and one
            // warning, not two.
            out << ConstraintViolation{option, constraint("max", 2, "cmax"), QStringLiteral("too many")}
                << ConstraintViolation{option, constraint("max", 2, "cmax"), QStringLiteral("too many")};
        }
        if (low->number < 2) {
            out << ConstraintViolation{low, constraint("min", 2, "cmin"), QStringLiteral("too few")};
        }
        // Reported on every pass, because a unit's count is not something the repair may change.
        // It is therefore the one violation left at the end.
        out << ConstraintViolation{unit, constraint("min", 3, "cunit"), QStringLiteral("unit count")};
        return out;
    };
    TextImporter importer(fake.engine());
    auto roster = ArmyList::create(QStringLiteral("s"), QStringLiteral("r"), QStringLiteral("R"));
    auto force = Force::create();
    force->selections.append(unit);
    roster->addForce(force);
    QStringList warnings;
    // The selections are changed in place, repairs are noted in warnings, and the messages of
    // whatever still fails are returned.
    const QStringList remaining = importer.repairAndValidate(*roster, warnings);
    EXPECT_EQ(option->number, 2);
    EXPECT_EQ(low->number, 2);
    EXPECT_EQ(unit->number, 1);
    EXPECT_EQ(remaining, QStringList{QStringLiteral("unit count")});
    // The order is part of the check: repairs in the order the violations came, then the summary
    // with its number, then one line for each remaining violation. Of the four violations in the
    // first pass, only the unit's is left, hence "1 violation(s)".
    EXPECT_EQ(warnings, (QStringList{
                            QStringLiteral("Auto-repair: clamped \"Grenades\" from 3 to 2 to satisfy max constraint."),
                            QStringLiteral("Auto-repair: raised \"Pistol\" from 1 to 2 to satisfy min constraint."),
                            QStringLiteral("Constraint validation still failed after auto-repair: 1 violation(s)."),
                            QStringLiteral("Constraint: unit count"),
                        }));
    // The second pass changes nothing, so validation runs twice, not three times.
    EXPECT_EQ(validations, 2);
}

// The roster takes the text's name cleaned like a typed name, or the default.
TEST(TextImportRepair, RosterNamesAreCleanedLikeTypedNames)
{
    FakeEngine fake;
    ForceEntry force;
    force.name = QStringLiteral("Army Roster");
    fake.system.forceEntries = {force};
    fake.pools.sharedSelectionEntries = {entry(QStringLiteral("u"), QStringLiteral("Squad"), QStringLiteral("unit"))};
    TextImporter importer(fake.engine());
    // Tags and double quotes are removed, and 60 letters are cut to 50. The default applies after
    // cleaning, so a name that is not empty at first, such as quotes and semicolons only, still
    // ends up with it.
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("<b>Strike</b> \"Force\""), QStringLiteral("Strike Force")},
        {QString(60, u'a'), QString(50, u'a')},
        {QStringLiteral("  "), QStringLiteral("Imported Text List")},
        {QStringLiteral("\"\";;"), QStringLiteral("Imported Text List")},
    };
    for (const auto& c : cases) {
        ParsedRoster parsed;
        parsed.name = c.name;
        // A unit count of 2 has to give two separate selections, not one with the number 2; the
        // size check below relies on this. The importer is shared by all cases, so the size also
        // shows that units do not pile up between imports.
        parsed.categories = {ParsedCategory{QStringLiteral("Units"), {ParsedUnit{QStringLiteral("Squad"), 2, {}}}}};
        const auto result = importer.importParsed(parsed, {});
        EXPECT_EQ(result.armyList->name, c.expected) << c.name.toStdString();
        EXPECT_EQ(result.armyList->forces().first()->selections.size(), 2);
    }
}

namespace {

// "Name[group]{children}" for the selections under a parent, in order.
QString describeChildren(const Selection& parent)
{
    QStringList parts;
    for (const auto& c : orEmpty(parent.selections)) {
        QString t = (c->number != 1 ? QString::number(c->number) + u'x' : QString()) + c->name;
        t += c->entryGroupId ? u'[' + *c->entryGroupId + u']' : QString();
        t += orEmpty(c->selections).isEmpty() ? QString() : u'{' + describeChildren(*c) + u'}';
        parts << t;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Lines written again under one parent are more of that name: a model line with its
// own gear finds the model entry of that name that offers the gear, and a gear line
// again takes the next group that offers it. A unit's whole name comes before a
// longer unit name that holds it, whatever the entry types.
TEST(TextImportMatching, RepeatedLinesAndWholeNames)
{
    FakeEngine fake;
    ForceEntry force;
    force.name = QStringLiteral("Army Roster");
    fake.system.forceEntries = {force};
    // Both models are named "Trooper" and differ only in the weapon they offer, so the name alone
    // cannot decide and the gear under each line has to.
    SelectionEntry squad = entry(QStringLiteral("u"), QStringLiteral("Squad"), QStringLiteral("unit"));
    SelectionEntry withRifle = entry(QStringLiteral("m1"), QStringLiteral("Trooper"), QStringLiteral("model"));
    withRifle.selectionEntries = QList<SelectionEntry>{entry(QStringLiteral("r"), QStringLiteral("Rifle"), QStringLiteral("weapon"))};
    SelectionEntry withPlasma = entry(QStringLiteral("m2"), QStringLiteral("Trooper"), QStringLiteral("model"));
    withPlasma.selectionEntries = QList<SelectionEntry>{entry(QStringLiteral("p"), QStringLiteral("Plasma"), QStringLiteral("weapon"))};
    squad.selectionEntries = QList<SelectionEntry>{withRifle, withPlasma};
    // Every group holds a knife with the same entry id, so the group is the only thing that tells
    // the two options apart. The group's id doubles as its name.
    auto group = [](const char* id) {
        SelectionEntryGroup g;
        g.id = QString::fromUtf8(id);
        g.name = g.id;
        g.selectionEntries = {entry(QStringLiteral("k"), QStringLiteral("Knife"), QStringLiteral("weapon"))};
        return g;
    };
    squad.selectionEntryGroups = QList<SelectionEntryGroup>{group("g1"), group("g2")};
    // "Warlock Conclave" is listed before "Warlock" and is a unit, while "Warlock" is only a
    // model. Order and type both favour the longer name, so only the whole-name rule leads the
    // "Warlock" line to the right entry.
    fake.pools.sharedSelectionEntries = {squad,
                                         entry(QStringLiteral("wc"), QStringLiteral("Warlock Conclave"), QStringLiteral("unit")),
                                         entry(QStringLiteral("w"), QStringLiteral("Warlock"), QStringLiteral("model"))};
    TextImporter importer(fake.engine());
    // The second "Trooper" line has plasma, which the first model does not offer, so it must reach
    // the other model. The second "Knife" finds g1 already used and goes to g2.
    const auto result = importer.importText(QStringLiteral(
        "L - F (100 Points)\n\nUnits:\nSquad (90 pts)\n  \u2022 Trooper\n    \u2022 Rifle\n  \u2022 Trooper\n"
        "    \u2022 Plasma\n  \u2022 Knife\n  \u2022 Knife\n\nWarlock (45 pts)\n\nWarlock Conclave (55 pts)\n"));
    const auto& units = result.armyList->forces().first()->selections;
    // Stops here if a unit is missing, because the checks below index the list up to 2.
    ASSERT_EQ(units.size(), 3);
    EXPECT_EQ(describeChildren(*units[0]), QStringLiteral("Trooper{Rifle}, Trooper{Plasma}, Knife[g1], Knife[g2]"));
    EXPECT_EQ(units[1]->name, QStringLiteral("Warlock"));
    EXPECT_EQ(units[2]->name, QStringLiteral("Warlock Conclave"));
    for (const auto& w : result.warnings) {
        EXPECT_FALSE(w.contains(u"not found")) << w.toStdString();
    }
}

// What imports learn of the game data is kept from one import to the next only while
// the pools stay the same: a pool replaced or changed in place is looked at afresh.
TEST(TextImportMatching, KnowledgeOfTheEntriesFollowsThePools)
{
    // Each change makes "Strike Team" known in another way. The replacement keeps the id "u", so
    // an unchanged id does not mean an unchanged entry. In the last one the name belongs to an
    // option inside the squad, not to a pool entry, and the unit line still has to find it.
    const struct {
        const char* how;
        std::function<void(EntryPools&)> change;
    } changes[] = {
        {"replaced",
         [](EntryPools& pools) {
             pools.sharedSelectionEntries = {entry(QStringLiteral("u"), QStringLiteral("Strike Team"), QStringLiteral("unit"))};
         }},
        {"renamed in place", [](EntryPools& pools) { pools.sharedSelectionEntries[0].name = QStringLiteral("Strike Team"); }},
        {"an option renamed in place",
         [](EntryPools& pools) {
             (*pools.sharedSelectionEntries[0].selectionEntries)[0].name = QStringLiteral("Strike Team");
         }},
    };
    // One text serves both imports: "Squad" and "Rifle" exist from the start, while "Strike Team"
    // is unknown until the pools change.
    const QString text = QStringLiteral("L - F (100 Points)\n\nUnits:\nSquad (90 pts)\n  \u2022 Rifle\n\n"
                                        "Strike Team (50 pts)\n");
    for (const auto& c : changes) {
        SCOPED_TRACE(c.how);
        FakeEngine fake;
        ForceEntry force;
        force.name = QStringLiteral("Army Roster");
        fake.system.forceEntries = {force};
        SelectionEntry squad = entry(QStringLiteral("u"), QStringLiteral("Squad"), QStringLiteral("unit"));
        squad.selectionEntries = QList<SelectionEntry>{entry(QStringLiteral("r"), QStringLiteral("Rifle"), QStringLiteral("weapon"))};
        fake.pools.sharedSelectionEntries = {squad};
        // The pools are indexed again after each write and before the next import, here and after
        // the change below.
        fake.pools.reindex();
        // The same importer runs before and after the change, so anything it remembers from the
        // first import could still affect the second.
        TextImporter importer(fake.engine());
        const auto before = importer.importText(text);
        // Makes sure the first import has really looked for the name and failed, so that there is
        // an outdated answer to remember. The rifle check shows that the other lines were matched
        // as usual.
        EXPECT_TRUE(before.warnings.contains(QStringLiteral("Unit not found: Strike Team")));
        EXPECT_FALSE(before.warnings.contains(QStringLiteral("Wargear not found: Rifle")));

        c.change(fake.pools);
        fake.pools.reindex();
        const auto after = importer.importText(text);
        EXPECT_FALSE(after.warnings.contains(QStringLiteral("Unit not found: Strike Team")))
            << after.warnings.join(u'\n').toStdString();
        QStringList units;
        for (const auto& s : after.armyList->forces().first()->selections) {
            units << s->name;
        }
        // A missing warning alone would not prove a match, so the unit itself must also be in the
        // force.
        EXPECT_TRUE(units.contains(QStringLiteral("Strike Team"))) << units.join(u',').toStdString();
    }
}
