// Attachment groups, combined selections, category tiles and killed units.

#include "play/play_forces.h"
#include "play_builders.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::playtest;

namespace {

// Adds up the costs of a selection and, by recursion, of its children, whatever each cost is
// called. The tests pass it to categoryTiles and pointsOf as the points function, so a total there
// includes anything nested below a unit.
qint64 pts(const Selection& s)
{
    qint64 sum = 0;
    for (const auto& c : orEmpty(s.costs)) {
        sum += c.value.toLongLong();
    }
    for (const auto& child : orEmpty(s.selections)) {
        sum += pts(*child);
    }
    return sum;
}

// The expected tiles follow this order: Character, Battleline, Infantry, Vehicle. Each id has to
// equal the one Army gives to setPrimary, such as "cat-Vehicle", or the unit would not match its
// category. Configuration is listed although no expected tile shows it, which proves that the
// Detachment is left out even when its category is known.
const QList<CategoryEntry> kCategories = [] {
    QList<CategoryEntry> out;
    for (const char* name : {"Configuration", "Character", "Battleline", "Infantry", "Vehicle"}) {
        CategoryEntry c;
        c.id = QStringLiteral("cat-") + QString::fromUtf8(name);
        c.name = QString::fromUtf8(name);
        out.append(c);
    }
    return out;
}();

// Captain and Lieutenant lead the Intercessors; a Librarian leads a unit that
// is not in the force; a Land Raider and a detachment choice stand alone.
struct Army {
    Force force;
    SelectionPtr captain, lieutenant, intercessors, librarian, raider, config, scouts;

    // Builds a fresh roster for each test or table row, because the tests change the selections
    // through their pointers. Points are 80 + 80 + 65 = 225 for the Intercessors with both
    // leaders, 70 for the Librarian, 70 + 95 = 165 for Infantry and 240 for the tank.
    Army()
    {
        config = sel("cfg", "Detachment");
        setPrimary(config, "cat-Configuration", "Configuration");
        captain = sel("cap", "Captain");
        setPrimary(captain, "cat-Character", "Character");
        setPoints(captain, 80);
        intercessors = sel("int", "Intercessor Squad");
        setPrimary(intercessors, "cat-Battleline", "Battleline");
        setPoints(intercessors, 80);
        lieutenant = sel("lt", "Lieutenant");
        setPrimary(lieutenant, "cat-Character", "Character");
        setPoints(lieutenant, 65);
        librarian = sel("lib", "Librarian");
        setPrimary(librarian, "cat-Character", "Character");
        setPoints(librarian, 70);
        raider = sel("lr", "Land Raider");
        setPrimary(raider, "cat-Vehicle", "Vehicle");
        setPoints(raider, 240);
        scouts = sel("sc", "scout Squad");
        setPrimary(scouts, "cat-Infantry", "Infantry");
        setPoints(scouts, 70);
        auto zeta = sel("ag", "Aggressor Squad");
        setPrimary(zeta, "cat-Infantry", "Infantry");
        setPoints(zeta, 95);
        // The link runs from leader to host and holds the host's id, here the "int" given to the
        // Intercessor Squad above.
        captain->attached = QStringLiteral("int");
        lieutenant->attached = QStringLiteral("int");
        // No selection has this id, so the Librarian's group needs a placeholder host.
        librarian->attached = QStringLiteral("gone");
        // This order is part of the tests. The Captain stands before his host, so a host-first
        // group cannot come from roster order, and the Scouts stand before the Aggressors, so a
        // sorted Infantry tile cannot either.
        force.selections = {config, captain, scouts, intercessors, lieutenant, librarian, raider, zeta};
    }
};

// Flattens each tile to "name points: unit, unit", so a whole layout compares as one list of
// strings. A tile without units keeps the space after the colon, as in "Battleline 0: ", and the
// expected strings must have it too.
QStringList tileSummary(const QList<CategoryTile>& tiles)
{
    QStringList out;
    for (const auto& t : tiles) {
        QStringList units;
        for (const auto& u : t.units) {
            units << u.selection->name;
        }
        out << t.name + QStringLiteral(" ") + QString::number(t.points) + QStringLiteral(": ") + units.join(", ");
    }
    return out;
}

TEST(AttachmentGroups, HostsInFirstReferenceOrderWithAPlaceholderForAMissingHost)
{
    Army army;
    const auto groups = attachmentGroups(army.force);
    ASSERT_EQ(groups.size(), 2);
    // The Captain is the first to name a host, so "int" comes before the Librarian's "gone".
    EXPECT_EQ(groups[0].hostId, QStringLiteral("int"));
    EXPECT_EQ(groups[0].members, (QList<SelectionPtr>{army.intercessors, army.captain, army.lieutenant}));
    EXPECT_EQ(groups[1].members.size(), 2);
    EXPECT_EQ(groups[1].members[0]->name, kUnknownUnitName);
    // The empty id marks the placeholder as no real roster unit; the kill tests below rely on it.
    EXPECT_TRUE(groups[1].members[0]->id.isEmpty());
}

TEST(CombinedSelection, MergesMembersHostFirst)
{
    Army army;
    army.intercessors->setNotes(QStringLiteral("objective"));
    army.captain->setCounter(QStringLiteral("Wounds"), 2);
    army.intercessors->setCounter(QStringLiteral("Wounds"), 1);
    addProfile(army.captain, profile("cp", "Captain", "Unit"));
    addProfile(army.captain, profile("ca", "Rites of Battle", "Abilities"));
    auto child = sel("bolt", "Bolt rifles");
    addChild(army.intercessors, child);
    const auto c = combinedSelection({army.intercessors, army.captain, army.lieutenant});
    // The first member gives the merged selection its id, so callers pass the host first.
    EXPECT_EQ(c->id, QStringLiteral("int"));
    EXPECT_EQ(c->name, QStringLiteral("Intercessor Squad + Captain + Lieutenant"));
    EXPECT_EQ(pts(*c), 80 + 80 + 65);
    EXPECT_EQ(orEmpty(c->categories).size(), 2); // Character only once
    QStringList profileNames;
    for (const auto& p : orEmpty(c->profiles)) {
        profileNames << p.name;
    }
    // A profile taken from a member gets that member's name as a suffix, but the one already
    // called "Captain" stays bare.
    EXPECT_EQ(profileNames, (QStringList{"Captain", "Rites of Battle (Captain)"}));
    EXPECT_EQ(orEmpty(c->selections).last(), child); // leaders' children first, the host's last
    EXPECT_EQ(c->notes.value_or(QString()), QStringLiteral("Intercessor Squad: objective"));
    // Both members have a counter called Wounds. The owner's name in the key keeps 2 and 1 apart,
    // where a plain key would let one overwrite the other.
    EXPECT_EQ(c->counters->value(QStringLiteral("Wounds (Captain)")), 2);
    EXPECT_EQ(c->counters->value(QStringLiteral("Wounds (Intercessor Squad)")), 1);
    // The members themselves are untouched.
    EXPECT_EQ(army.intercessors->name, QStringLiteral("Intercessor Squad"));
    // Still the one child added above, so merging must build its own list and not append to the
    // host's.
    EXPECT_EQ(orEmpty(army.intercessors->selections).size(), 1);
}

// A squad of five led by a Captain (a model itself) is six models; the merged
// selection alone keeps only the leader's gear and counts five.
TEST(ModelCount, CountsTheLeadersOfACombinedUnit)
{
    Army army;
    army.captain->type = QStringLiteral("model");
    addChild(army.captain, sel("cap-sword", "Power weapon", 1, QStringLiteral("upgrade")));
    addChild(army.intercessors, sel("int-m", "Intercessor", 4, QStringLiteral("model")));
    addChild(army.intercessors, sel("int-s", "Intercessor Sergeant", 1, QStringLiteral("model")));
    // Frees the Lieutenant so that the group is just the squad and its Captain, which makes the
    // expected count 4 + 1 + 1.
    army.lieutenant->attached.reset();
    const auto attached = attachedUnits(army.force, {});
    ASSERT_FALSE(attached.isEmpty());
    ASSERT_EQ(attached[0].selection->name, QStringLiteral("Intercessor Squad + Captain"));
    // The Captain's Power weapon is an upgrade and adds nothing to the six.
    EXPECT_EQ(modelCount(attached[0]), 6);
    EXPECT_EQ(modelCount({army.intercessors, {army.intercessors}}), 5);
    // With no members listed, the count falls back to the selection itself, one model here.
    EXPECT_EQ(modelCount({army.captain, {}}), 1);
    // Killed together, the group still counts its leader.
    const auto killed = killedUnits(army.force, {QStringLiteral("int"), QStringLiteral("cap")});
    ASSERT_FALSE(killed.isEmpty());
    EXPECT_EQ(modelCount(killed[0]), 6);
}

TEST(CategoryTiles, ArrangeUnitsAsKillsChange)
{
    struct Case {
        const char* name;
        QStringList killed;
        QStringList tiles;
    };
    const Case cases[] = {
        {"nobody killed", {},
         {"Attached Units 295: Intercessor Squad + Captain + Lieutenant, Unknown Unit + Librarian",
          "Infantry 165: Aggressor Squad, scout Squad", "Vehicle 240: Land Raider"}},
        {"host killed, two leaders stand", {"int"},
         {"Attached Units 215: Captain + Lieutenant, Unknown Unit + Librarian",
          "Infantry 165: Aggressor Squad, scout Squad", "Vehicle 240: Land Raider"}},
        {"one left of the group", {"int", "cap"},
         {"Attached Units 70: Unknown Unit + Librarian", "Character 65: Lieutenant", "Battleline 0: ",
          "Infantry 165: Aggressor Squad, scout Squad", "Vehicle 240: Land Raider"}},
        {"everything killed", {"int", "cap", "lt", "lib", "lr", "sc", "ag"},
         {"Character 0: ", "Battleline 0: ", "Infantry 0: ", "Vehicle 0: "}},
    };
    for (const auto& c : cases) {
        // A new Army for each row, so that one row cannot affect the next.
        Army army;
        const auto order = army.force.selections;
        const KilledSet killed(c.killed.begin(), c.killed.end());
        EXPECT_EQ(tileSummary(categoryTiles(army.force, killed, kCategories, false, pts)), c.tiles) << c.name;
        // Tiles sort their units by name, so the sorting has to work on a copy; sorting the
        // force's own list would reorder the roster.
        EXPECT_EQ(army.force.selections, order) << "the roster keeps its order";
    }
}

TEST(CategoryTiles, CrusadeShowsOnlyDeployedUnits)
{
    Army army;
    // One deployed member is enough to show the whole combined unit: the Intercessors and the
    // Lieutenant are not deployed here. The Librarian's group has no deployed member and is not
    // listed, yet its 70 points stay in the 295.
    army.raider->deployed = true;
    army.captain->deployed = true;
    const auto tiles = tileSummary(categoryTiles(army.force, {}, kCategories, true, pts));
    // The attached chip still counts undeployed combined selections.
    EXPECT_EQ(tiles, (QStringList{"Attached Units 295: Intercessor Squad + Captain + Lieutenant",
                                  "Vehicle 240: Land Raider"}));
}

TEST(KilledUnits, FullyKilledGroupsFirstThenSingleUnits)
{
    struct Case {
        const char* name;
        QStringList killed;
        QStringList listed;
        qint64 points;
    };
    const Case cases[] = {
        {"none", {}, {}, 0},
        {"one leader", {"cap"}, {"Captain"}, 80},
        {"whole group and a tank", {"lr", "lt", "int", "cap"},
         {"Intercessor Squad + Captain + Lieutenant", "Land Raider"}, 225 + 240},
        {"group of a missing host", {"lib"}, {"Unknown Unit + Librarian"}, 70},
        {"an empty id is no kill", {""}, {}, 0},
    };
    // A group is listed as one unit when all its real members are dead; until then a dead leader
    // appears alone, as in the "cap" row. The placeholder cannot be killed, so "lib" alone
    // completes its group. Since the placeholder's id is empty, an empty string in the killed set
    // must not match it, which the last row checks.
    for (const auto& c : cases) {
        Army army;
        const KilledSet killed(c.killed.begin(), c.killed.end());
        const auto units = killedUnits(army.force, killed);
        QStringList listed;
        for (const auto& u : units) {
            listed << u.selection->name;
        }
        EXPECT_EQ(listed, c.listed) << c.name;
        // The whole group and the tank give 225 + 240 = 465, so merging neither loses a member's
        // cost nor counts it twice.
        EXPECT_EQ(pointsOf(units, pts), c.points) << c.name;
    }
}

TEST(KillTap, ChoosesAmongLivingMembersAndRevivesRealOnes)
{
    Army army;
    const QList<ForcePtr> forces;
    auto attached = attachedUnits(army.force, {});
    ASSERT_EQ(attached.size(), 2);

    // A standing group asks which member.
    KillTap tap = killTapFor(attached[0], forces, {});
    // Three members are alive, so the tap cannot tell which one is meant and hands back all of
    // them.
    EXPECT_TRUE(tap.needsChoice);
    EXPECT_TRUE(tap.kill);
    EXPECT_EQ(tap.members.size(), 3);

    // The placeholder's group: its one real member, never the empty id.
    tap = killTapFor(attached[1], forces, {});
    EXPECT_FALSE(tap.needsChoice);
    // Size is asserted first because the next line indexes the list.
    ASSERT_EQ(tap.members.size(), 1);
    EXPECT_EQ(tap.members[0], army.librarian);

    const KilledSet killed{QStringLiteral("lib")};
    const auto dead = killedUnits(army.force, killed);
    ASSERT_EQ(dead.size(), 1);
    tap = killTapFor(dead[0], forces, killed);
    // A unit from the killed list turns the tap into a revival, and the placeholder is left out of
    // it just as it was for the kill.
    EXPECT_FALSE(tap.kill);
    EXPECT_EQ(tap.members, (QList<SelectionPtr>{army.librarian}));
}

} // namespace
