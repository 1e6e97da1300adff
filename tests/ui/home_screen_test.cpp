// The home screen's rules and state, the create-roster form, and a new
// player's first roster walked through the real controller and game data.

#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "engine/irosterrepository.h"
#include "gamedata/army_list_parser.h"
#include "gamedata/download_test_support.h"
#include "gamedata/game_system_service.h"
#include "support/test_env.h"
#include "ui/gamedata/add_game_system_controller.h"
#include "ui/roster/create_roster_state.h"
#include "ui/roster/home_screen_rules.h"
#include "ui/roster/home_screen_state.h"
#include "ui/shell/game_data_adapters.h"
#include "ui/widgets/notifier.h"
#include "engine/iconnectivity.h"
#include "engine/igamedatalibrary.h"

#include <QDir>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

// The defaults give two bare summaries the same faction and game system, so a test names only the
// fields it compares. minute counts from the clock's epoch; only its order matters, and without it
// lastModified is left untouched.
ArmyListMetadata summary(QString id, QString name, QString catalogue = "Imperium - Space Marines",
                         std::optional<QString> detachment = std::nullopt, std::optional<QString> force = std::nullopt,
                         QString gameSystem = "wh40k-10e_main", std::optional<int> minute = std::nullopt)
{
    ArmyListMetadata s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.catalogue = std::move(catalogue);
    s.detachment = std::move(detachment);
    s.forceName = std::move(force);
    s.gameSystemName = std::move(gameSystem);
    if (minute) {
        s.lastModified = std::chrono::system_clock::time_point(std::chrono::minutes(*minute));
    }
    return s;
}

QStringList namesOf(const QList<ArmyListMetadata>& list)
{
    QStringList names;
    for (const auto& s : list) {
        names << s.name;
    }
    return names;
}

QStringList idsOf(const QList<FolderPtr>& folders)
{
    QStringList ids;
    for (const auto& f : folders) {
        ids << f->id;
    }
    return ids;
}

// The name is the id in upper case, so a result shows which of the two it used: "live" or "LIVE".
// A deleted folder stays a full object with its roster ids and is marked by deletedAt alone.
FolderPtr folder(QString id, QStringList ids = {}, bool deleted = false)
{
    auto f = std::make_shared<Folder>(id, id.toUpper(), ids);
    if (deleted) {
        f->deletedAt = nowMicros();
    }
    return f;
}

// The index must exist, so the tests compare the section keys or count on a known layout before
// they use it.
QVariantMap sectionAt(const QVariantList& sections, int i) { return sections.at(i).toMap(); }

// A map without "tiles" gives an empty list, just like a section with no tiles. Pass sections from
// sections(), not the section map inside a row, which leaves the tiles out.
QStringList tileNames(const QVariantMap& section)
{
    QStringList names;
    for (const QVariant& t : section.value("tiles").toList()) {
        names << t.toMap().value("name").toString();
    }
    return names;
}

QStringList keysOf(const QVariantList& sections)
{
    QStringList keys;
    for (const QVariant& s : sections) {
        keys << s.toMap().value("key").toString();
    }
    return keys;
}

// Answers with what downloaded holds at the time of the call, so a test can change the installed
// systems between two loads.
class ScriptedGameSystems : public IGameSystemLibrary {
public:
    QStringList downloaded;
    QCoro::Task<QStringList> getDownloadedGameSystems() override
    {
        const QStringList copy = downloaded;
        co_return copy;
    }
    QCoro::Task<> cleanupDuplicateGameSystems() override { co_return; }
};

// Game data by folder name: catalogues and force entries per game system.
class ScriptedCatalogues : public ICatalogueLoader {
public:
    QMap<QString, QStringList> catalogues;
    QMap<QString, QStringList> forces;
    // An unknown id still gives a game system, one without force entries, and never null. The
    // "gst-" prefix keeps the system's own id apart from its folder name: b_QJ has the id
    // gst-b_QJ.
    QCoro::Task<std::shared_ptr<GameSystem>> loadGameSystem(const QString& id) override
    {
        auto gs = std::make_shared<GameSystem>();
        gs->id = "gst-" + id;
        for (const QString& name : forces.value(id)) {
            // The entry's id is its name in lower case, so the form tests can expect "army roster"
            // for Army Roster.
            gs->forceEntries << ForceEntry{name.toLower(), name};
        }
        co_return gs;
    }
    QCoro::Task<QStringList> loadCatalogues(const QString& id) override
    {
        const QStringList names = catalogues.value(id);
        co_return names;
    }
    // Builds a catalogue for whatever name is asked, listed or not, with the name as its id.
    QCoro::Task<std::shared_ptr<Catalogue>> loadCatalogue(const QString&, const QString& name) override
    {
        auto c = std::make_shared<Catalogue>();
        c->id = name;
        c->name = name;
        co_return c;
    }
    QList<std::shared_ptr<Catalogue>> libraries() const override { return {}; }
};

// Sends one progress line and then returns result, which a test sets anew before each run.
class ScriptedUpdater : public IRepositoryUpdater {
public:
    QMap<QString, QStringList> result;
    QCoro::Task<QMap<QString, QStringList>> checkAndUpdateRepositories(Progress progress) override
    {
        // Called without a check, so the caller has to pass a callable.
        progress("Updating wh40k-10e...");
        const auto copy = result;
        co_return copy;
    }
};

class Connectivity : public IConnectivity {
public:
    // Read at each isOnline() call, so a test can go online while the state already holds the
    // pointer.
    bool online = true;
    bool isOnline() const override { return online; }
};

} // namespace

// ---- Rules ---------------------------------------------------------------------------------------

TEST(HomeRules, FactionNamesLinesAndFolderIds)
{
    struct Case {
        ArmyListMetadata summary;
        QString faction;
        QString line;
        QString folderId;
    };
    // The faction is the second part between " - ", or the whole name if there is one part: A - B
    // - C gives B. The line adds a detachment that is not empty, then QJ for such a game system,
    // then Crusade for a crusade force; Army Roster adds nothing. The folder id is the faction in
    // lower case with underscores for blanks.
    const QList<Case> cases = {
        {summary("1", "a", "Xenos - Orks"), "Orks", "Orks", "faction_orks"},
        {summary("1", "a", "Orks"), "Orks", "Orks", "faction_orks"},
        {summary("1", "a", "A - B - C"), "B", "B", "faction_b"},
        {summary("1", "a", "Imperium - Adeptus Mechanicus"), "Adeptus Mechanicus", "Adeptus Mechanicus",
         "faction_adeptus_mechanicus"},
        {summary("1", "a", "Imperium - Adeptus Custodes", "Shield Host", "Army Roster"), "Adeptus Custodes",
         "Adeptus Custodes - Shield Host", "faction_adeptus_custodes"},
        {summary("1", "a", "Xenos - Orks", "", "Crusade Army", "wh40k-QJ_main"), "Orks", "Orks - QJ - Crusade",
         "faction_orks"},
        {summary("1", "a", "Xenos - Orks", "War Horde", "Crusade Army"), "Orks", "Orks - War Horde - Crusade",
         "faction_orks"},
    };
    for (const Case& c : cases) {
        const std::string name = c.summary.catalogue.toStdString();
        EXPECT_EQ(home::simplifiedFactionName(c.summary.catalogue), c.faction) << name;
        EXPECT_EQ(home::factionLine(c.summary), c.line) << name;
        // Takes the expected faction, not the result from above, so a wrong faction name does not
        // make this check fail as well.
        EXPECT_EQ(home::factionFolderId(c.faction), c.folderId) << name;
    }
}

TEST(HomeRules, AllListsSortsByEachOfTheSixKeys)
{
    // Rosters 3 and 6 have no date, detachment or force, to show where missing values go. The
    // names and the game system of 4 mix upper and lower case, to show that case does not count.
    const QList<ArmyListMetadata> summaries = {
        summary("1", "bravo", "Xenos - Orks", "War Horde", "Army Roster", "wh40k-10e_main", 10),
        summary("2", "Alpha", "Imperium - Space Marines", "Gladius", "Crusade", "horus_main", 30),
        summary("3", "charlie", "Chaos - Death Guard", std::nullopt, std::nullopt, "wh40k-10e_main"),
        summary("4", "delta", "Xenos - Orks", "Gladius", "army roster", "Wh40k-10e_main", 20),
        summary("5", "", "Xenos - Orks"),         // no name: never in All Lists
        summary("", "nameless id", "Xenos - Orks"), // no id: never in All Lists
        summary("6", "Echo", "Imperium - Space Marines", std::nullopt, std::nullopt, "wh40k-10e_main"),
    };
    // Ties are settled by name. Dates run newest first, 30, 20, 10, with the undated charlie and
    // Echo last, while a missing detachment or force comes first. For gameSystem, horus_main puts
    // Alpha ahead and the other four tie. An unknown key leaves the order by name.
    const QList<std::pair<QString, QStringList>> cases = {
        {"lastModified", {"Alpha", "delta", "bravo", "charlie", "Echo"}},
        {"name", {"Alpha", "bravo", "charlie", "delta", "Echo"}},
        {"detachment", {"charlie", "Echo", "Alpha", "delta", "bravo"}},
        {"faction", {"charlie", "bravo", "delta", "Alpha", "Echo"}},
        {"force", {"charlie", "Echo", "bravo", "delta", "Alpha"}},
        {"gameSystem", {"Alpha", "bravo", "charlie", "delta", "Echo"}},
        {"unknown", {"Alpha", "bravo", "charlie", "delta", "Echo"}},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(namesOf(home::allListsOrder(summaries, key)), expected) << key.toStdString();
    }
    // Joined as key|label, so the menu's order, its labels and the keys that allListsOrder() takes
    // are pinned together.
    QStringList menu;
    for (const auto& o : home::sortOptions()) {
        menu << o.key + "|" + o.label;
    }
    EXPECT_EQ(menu, QStringList({"lastModified|Sort by Last Modified", "name|Sort by Name",
                                 "detachment|Sort by Detachment", "faction|Sort by Faction",
                                 "force|Sort by Force Entry", "gameSystem|Sort by Game System"}));
}

TEST(HomeRules, FactionGroupsAndFolderOrder)
{
    const QList<ArmyListMetadata> summaries = {
        summary("1", "zed", "Xenos - Orks"), summary("2", "Ark", "Orks"), summary("3", "x", "Imperium - adeptus"),
        summary("4", "y", "Imperium - Adeptus Mechanicus"), summary("5", "", "Xenos - Tau")};
    // "Xenos - Orks" and "Orks" shorten to the same faction and so share a group, in which Ark
    // comes before zed by name.
    const QList<home::FactionGroup> groups = home::factionGroups(summaries);
    QStringList seen;
    for (const auto& g : groups) {
        seen << g.name + ":" + namesOf(g.summaries).join(",");
    }
    // Upper case sorts before lower case; the unnamed roster makes no group.
    EXPECT_EQ(seen, QStringList({"Adeptus Mechanicus:y", "Orks:Ark,zed", "adeptus:x"}));

    // A folder keeps its own order, 3 before 1, and is not sorted by name. The id "gone" matches
    // no summary and is skipped.
    const Folder f("f", "F", QStringList{"3", "1", "gone"});
    QList<ArmyListMetadata> withEmptyName = summaries;
    EXPECT_EQ(namesOf(home::folderOrder(withEmptyName, f)), QStringList({"x", "zed"}));
    // A roster without a name still shows in a user folder that holds it.
    const Folder g("g", "G", QStringList{"5"});
    // Compared by size because the one roster in it has an empty name.
    EXPECT_EQ(home::folderOrder(summaries, g).size(), 1);
}

TEST(HomeRules, DuplicateNameProposals)
{
    // The count may have any length. This one and the rows at 18446744073709551615 and
    // 9223372036854775807, the limits of unsigned and signed 64-bit integers, would overflow such
    // a type when raised by one.
    const QString huge = "List 99999999999999999999999999";
    struct Case {
        QString name;
        QStringList existing;
        QString proposal;
    };
    // A number at the end is raised by one, and a name without one starts at 2; this goes on until
    // the result is free. Test tries 2 and 3, both taken, and gets Test 4. Leading zeros are not
    // kept: Army09 gives Army10, and 007 gives 8.
    const QList<Case> cases = {
        {"Test", {"Test", "Test 2", "Test 3"}, "Test 4"},
        {"Test 9", {"Test 9"}, "Test 10"},
        {"Army09", {}, "Army10"},
        {"List 2", {}, "List 3"},
        {"List", {"list 2"}, "List 2"}, // names compare exactly
        {"007", {}, "8"},
        {huge, {}, "List 100000000000000000000000000"},
        {"List 18446744073709551615", {"List 18446744073709551616"}, "List 18446744073709551617"},
        {"Max 9223372036854775807", {}, "Max 9223372036854775808"},
        {"Roster \u0663", {}, "Roster \u0663 2"}, // only ASCII digits count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(home::proposeDuplicateName(c.name, c.existing), c.proposal) << c.name.toStdString();
    }
}

TEST(HomeRules, GameSystemsAreMatchedNormalisedAndLinkedOnlyFromPlainNames)
{
    const QStringList downloaded = {"wh40k-10e_main", "horus_dev"};
    // An exact name wins. Otherwise what follows the underscore is replaced by "main", so
    // wh40k-10e_Brindlecoat finds wh40k-10e_main, while horus finds nothing because only horus_dev
    // is installed. A name with a path in front never matches.
    const QList<std::pair<QString, std::optional<QString>>> installed = {
        {"wh40k-10e_main", "wh40k-10e_main"},
        {"wh40k-10e", "wh40k-10e_main"},
        {"wh40k-10e_Brindlecoat", "wh40k-10e_main"},
        {"horus_dev", "horus_dev"},
        {"horus", std::nullopt},
        {"../wh40k-10e_main", std::nullopt},
    };
    for (const auto& [name, expected] : installed) {
        EXPECT_EQ(home::installedGameSystem(name, downloaded), expected) << name.toStdString();
    }
    // The part before the first underscore becomes the repository and the next one the branch, so
    // a_b_c drops the c. A slash or a question mark in either part gives no link at all, which
    // keeps a roster's stored name from shaping the address.
    const QList<std::pair<QString, std::optional<QString>>> links = {
        {"wh40k-10e_main", "/BSData/wh40k-10e/tree/main"},
        {"horus", "/BSData/horus"},
        {"a_b_c", "/BSData/a/tree/b"},
        {"../../etc_main", std::nullopt},
        {"x_../y", std::nullopt},
        {"x_?a=b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : links) {
        EXPECT_EQ(home::gameSystemLinkPath(name), expected) << name.toStdString();
    }
}

TEST(HomeRules, FolderMovesSkipAllAndDeletedFolders)
{
    struct Case {
        QStringList order; // "~x" is a deleted folder
        QString moved;
        bool up;
        QStringList expected;
    };
    // The folder is taken out and put directly before the previous visible folder, or directly
    // after the next one. It does not swap places: b moved up in a, ~x, b gives b, a, ~x and not
    // b, ~x, a. With no visible folder in that direction the order stays.
    const QList<Case> cases = {
        {{"a", "b", "c"}, "b", true, {"b", "a", "c"}},
        {{"a", "b", "c"}, "b", false, {"a", "c", "b"}},
        {{"a", "b", "c"}, "a", true, {"a", "b", "c"}},
        {{"a", "b", "c"}, "c", false, {"a", "b", "c"}},
        {{"all", "a", "b"}, "b", true, {"all", "b", "a"}},
        {{"a", "all", "b"}, "a", false, {"all", "b", "a"}},
        {{"a", "~x", "b"}, "b", true, {"b", "a", "~x"}},
        {{"a", "~x", "b"}, "a", false, {"~x", "b", "a"}},
        {{"a", "~x"}, "a", false, {"a", "~x"}},
        {{"~x", "a"}, "~x", false, {"~x", "a"}}, // a deleted folder never moves
    };
    for (const Case& c : cases) {
        QList<FolderPtr> folders;
        for (const QString& id : c.order) {
            // The tilde stays part of the id, so the expected orders can name the deleted folder
            // too.
            folders << folder(id.startsWith('~') ? id : id, {}, id.startsWith('~'));
        }
        home::moveFolder(folders, c.moved, c.up);
        EXPECT_EQ(idsOf(folders), c.expected) << c.order.join(",").toStdString() << " " << c.moved.toStdString();
    }
    // Dragging: the first of three below the third files it at 2; the third to the top at 0.
    EXPECT_EQ(home::reorderTarget(0, 3), 2);
    // Gaps run from 0 above the first tile to 3 below the third. Taking a tile out moves the later
    // gaps up by one, so tile 0 dropped in gap 3 lands at index 2, while tile 2 dropped in gap 0
    // needs no correction.
    EXPECT_EQ(home::reorderTarget(2, 0), 0);
    EXPECT_EQ(home::reorderTarget(1, 1), 1);

    // index is the dragged tile, offset its way down (negative: up), gap the expected place
    // between tiles.
    struct Drop {
        qsizetype index;
        double offset;
        qsizetype gap;
    };
    // Rows of 60, three tiles.
    for (const Drop& d : {Drop{0, 120, 3}, Drop{0, 500, 3}, Drop{2, -120, 0}, Drop{2, -900, 0}, Drop{1, 20, 2},
                          Drop{1, -20, 1}, Drop{0, 40, 2}, Drop{1, 0, 1}}) {
        // The expected gaps fit the edge that leads the drag. Tile 0 moved by 40 has its lower
        // edge at 100, nearest to the line at 120, so gap 2; tile 1 moved by -20 has its upper
        // edge at 40, nearest to 60, so gap 1. However far the drag goes, the gap stays within 0
        // and 3.
        EXPECT_EQ(home::dropGap(d.index, d.offset, 60, 3), d.gap) << d.index << " " << d.offset;
    }
}

TEST(HomeRules, CreateFormOffers)
{
    const QStringList catalogues = {"Xenos - Orks", "Aeldari - Ynnari", "Library - Titans", "Unaligned Forces",
                                    "Chaos - Death Guard", "aeldari"};
    // The Ynnari, Library and Unaligned entries are dropped. The rest sorts with upper case first,
    // which is why "aeldari" comes after "Xenos - Orks".
    EXPECT_EQ(home::offeredCatalogues(catalogues), QStringList({"Chaos - Death Guard", "Xenos - Orks", "aeldari"}));
    // The candidates for the automatic choice leave out library and unaligned catalogues as well
    // but keep Ynnari, unlike the list offered to the player.
    EXPECT_EQ(home::autoChoiceCatalogues({"Aeldari - Ynnari", "Library - X", "Unaligned"}),
              QStringList({"Aeldari - Ynnari"}));
    GameSystem gs;
    gs.forceEntries = {ForceEntry{"1", "Army Roster"}, ForceEntry{"2", "Crusade Force"}, ForceEntry{"3", "Boarding Actions"}};
    auto names = [](const QList<ForceEntry>& entries) {
        QStringList n;
        for (const auto& e : entries) {
            n << e.name;
        }
        return n;
    };
    // Boarding Actions is left out for both systems, Crusade Force just for the QJ one.
    EXPECT_EQ(names(home::offeredForceEntries(&gs, "wh40k-10e_main")), QStringList({"Army Roster", "Crusade Force"}));
    EXPECT_EQ(names(home::offeredForceEntries(&gs, "wh40k-QJ_main")), QStringList({"Army Roster"}));
    // A null game system is allowed and offers nothing.
    EXPECT_TRUE(home::offeredForceEntries(nullptr, "x").isEmpty());
}

// ---- The home screen's state over a real controller ---------------------------------------------------

class HomeStateTest : public ::testing::Test {
protected:
    // GoogleTest calls this after the fixture's members, the controller among them, have been
    // constructed, and TearDown() before they are destroyed. The reset on both sides keeps one
    // test's services from reaching the next.
    void SetUp() override { ServiceLocator::resetForTests(true); }
    void TearDown() override { ServiceLocator::resetForTests(true); }

    // The services point at the fixture's members and the lambda captures this, so a state built
    // from them must not outlive the fixture; the tests keep their states as locals.
    HomeScreenServices services()
    {
        HomeScreenServices s;
        s.navigate = [this](const QString& route, const QVariant& args) {
            routes << route;
            lastArguments = args;
        };
        s.gameSystemLibrary = &gameSystems;
        s.notifier = &notifier;
        return s;
    }
    IRosterRepository& library() { return controller.repository(); }

    // Declared before the controller, so the temporary data folder is in place when the controller
    // is built and still there when it is destroyed.
    TempDataDir data;
    ScriptedGameSystems gameSystems;
    Notifier notifier;
    AppController controller;
    QStringList routes;
    QVariant lastArguments;
};

TEST_F(HomeStateTest, SectionsComeInOrderWithStableKeysAndArrows)
{
    library().setArmyListMetadata({summary("r1", "Orks One", "Xenos - Orks"), summary("r2", "Marines", "Imperium - Space Marines"),
                                   summary("r3", "Orks Two", "Orks"), summary("r4", "", "Xenos - Orks")});
    // Covers the folder with the id "all", two filled ones, a deleted one and an empty one; f2
    // holds just the unnamed roster.
    library().setFolders({folder("all", {"r1"}), folder("f1", {"r3", "r1"}), folder("gone", {"r2"}, true),
                          folder("f2", {"r4"}), folder("f3")});
    HomeScreenState state(controller, services());
    QVariantList sections = state.sections();
    // The folder "all" shows as All Lists under its own key and not as folder_all. The deleted
    // folder gives no section, while the empty f3 does.
    EXPECT_EQ(keysOf(sections), QStringList({"all_lists_folder", "folder_f1", "folder_f2", "folder_f3"}));
    EXPECT_EQ(tileNames(sectionAt(sections, 1)), QStringList({"Orks Two", "Orks One"}));
    EXPECT_EQ(tileNames(sectionAt(sections, 2)), QStringList({""})); // unnamed, filed: shown in its folder
    struct Arrows {
        bool up, down;
    };
    // One entry per user folder, found at section i + 1 because All Lists comes first. All Lists
    // is no neighbour to move past, so f1 cannot go up.
    const QList<Arrows> arrows = {{false, true}, {true, true}, {true, false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sectionAt(sections, i + 1).value("canMoveUp").toBool(), arrows[i].up) << i;
        EXPECT_EQ(sectionAt(sections, i + 1).value("canMoveDown").toBool(), arrows[i].down) << i;
    }
    const QVariantMap tile = sectionAt(sections, 0).value("tiles").toList().at(0).toMap();
    // Only the prefix is compared, as the first tile depends on the sort order.
    EXPECT_EQ(tile.value("key").toString().left(5), QStringLiteral("list_"));

    // Faction folders follow every user folder; a collapsed or opened section keeps its state.
    run(controller.savePreference("showFactionFolders", Json(true)));
    // Set by key before the faction section has been read once, so the open state cannot depend on
    // the section having been seen.
    state.setExpanded("folder_faction_orks", true);
    sections = state.sections();
    EXPECT_EQ(keysOf(sections), QStringList({"all_lists_folder", "folder_f1", "folder_f2", "folder_f3",
                                             "folder_faction_orks", "folder_faction_space_marines"}));
    // Both spellings of the Orks catalogue meet in one faction folder. The unnamed r4 is missing
    // here although f2 shows it.
    EXPECT_EQ(tileNames(sectionAt(sections, 4)), QStringList({"Orks One", "Orks Two"}));
    EXPECT_TRUE(sectionAt(sections, 4).value("expanded").toBool());
    // Sets the same summaries again, as a reload would, and the opened section has to stay open.
    library().setArmyListMetadata(library().armyListMetadata());
    EXPECT_TRUE(sectionAt(state.sections(), 4).value("expanded").toBool());

    // A single user folder has no arrows.
    library().setFolders({folder("f1")});
    EXPECT_FALSE(sectionAt(state.sections(), 1).value("canMoveUp").toBool());
    EXPECT_FALSE(sectionAt(state.sections(), 1).value("canMoveDown").toBool());
}

TEST_F(HomeStateTest, MenuEntriesFollowTheTilesFolder)
{
    HomeScreenState state(controller, services());
    // The menu depends on the folder the tile is shown in. Removing is offered just where a roster
    // was filed by hand, since All Lists and the faction folders fill themselves; tournament tiles
    // can be neither moved nor deleted.
    const QList<std::pair<QString, QStringList>> cases = {
        {"all", {"view", "duplicate", "rename", "edit", "move", "delete"}},
        {"faction_orks", {"view", "duplicate", "rename", "edit", "move", "delete"}},
        {"f1", {"view", "duplicate", "rename", "edit", "move", "remove_from_folder", "delete"}},
        {"tournaments", {"view", "duplicate", "rename", "edit"}},
    };
    for (const auto& [folderId, expected] : cases) {
        QStringList values;
        for (const QVariant& e : state.menuEntries(folderId)) {
            values << e.toMap().value("value").toString();
        }
        EXPECT_EQ(values, expected) << folderId.toStdString();
    }
}

TEST_F(HomeStateTest, DraggingTheFirstOfThreeBelowTheThirdFilesItLast)
{
    library().setArmyListMetadata({summary("a", "A"), summary("b", "B"), summary("c", "C")});
    library().setFolders({folder("f", {"a", "b", "c"})});
    HomeScreenState state(controller, services());
    // With rows of 60, a way of 125 takes the first tile's lower edge to 185, past the third
    // tile's end at 180. That is gap 3, which files it at index 2.
    state.dropInFolder("f", 0, 125, 60);
    EXPECT_EQ(*library().folders()[0]->armyListIds, QStringList({"b", "c", "a"}));
    // The third tile starts at 120, so -130 puts its upper edge at -10. The gap is held at 0 and
    // the roster goes back to the front.
    state.dropInFolder("f", 2, -130, 60);
    EXPECT_EQ(*library().folders()[0]->armyListIds, QStringList({"a", "b", "c"}));
    EXPECT_EQ(tileNames(sectionAt(state.sections(), 1)), QStringList({"A", "B", "C"}));
    // dropInFolder() returns before the file is on disk, although the order in memory has already
    // changed, so the test waits for the write.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(data.filePath("folders.json")); }));
}

TEST_F(HomeStateTest, DeletedFoldersAppearNowhere)
{
    library().setArmyListMetadata({summary("r1", "One")});
    library().setFolders({folder("live"), folder("dead", {"r1"}, true)});
    HomeScreenState state(controller, services());
    EXPECT_EQ(keysOf(state.sections()), QStringList({"all_lists_folder", "folder_live"}));
    ASSERT_EQ(state.userFolderList().size(), 1);
    EXPECT_EQ(state.userFolderList()[0].toMap().value("id").toString(), QStringLiteral("live"));
    // Filing into a deleted folder is refused and writes nothing.
    EXPECT_FALSE(run(state.moveToFolder("r1", "dead")));
    // folders() also returns deleted folders, so "dead" sits at index 1. Its ids must be as they
    // were set, with r1 not added a second time.
    EXPECT_EQ(*library().folders()[1]->armyListIds, QStringList({"r1"}));
    // The file has never been written here: setFolders() changes the list in memory, and the
    // refused move must not save it.
    EXPECT_FALSE(QFile::exists(data.filePath("folders.json")));

    // Listing the folders needs no routes and no notifier, so empty services will do.
    CreateRosterState form(controller, {});
    QStringList formFolders;
    for (const QVariant& f : form.folderList()) {
        formFolders << f.toMap().value("name").toString();
    }
    // "None", the choice of no folder, comes first; then the folder's name, not its id.
    EXPECT_EQ(formFolders, QStringList({"None", "LIVE"}));
}

TEST_F(HomeStateTest, FolderMovesAreStoredAndKeepDeletedFolders)
{
    library().setFolders({folder("all"), folder("a"), folder("dead", {}, true), folder("b"), folder("c")});
    HomeScreenState state(controller, services());
    EXPECT_TRUE(run(state.moveFolderBy("b", true)));
    // b passes over the deleted folder and lands directly before a, so "dead" now comes after a
    // and still keeps its place in the stored list.
    EXPECT_EQ(idsOf(library().folders()), QStringList({"all", "b", "a", "dead", "c"}));
    EXPECT_EQ(keysOf(state.sections()), QStringList({"all_lists_folder", "folder_b", "folder_a", "folder_c"}));
    // folders.json holds every folder but "all", deleted ones too (sync needs them).
    library().setFolders({});
    // The list in memory was emptied just before, so what is found now can only come from the
    // file.
    run(library().loadFolders());
    EXPECT_EQ(idsOf(library().folders()), QStringList({"b", "a", "dead", "c"}));
}

TEST_F(HomeStateTest, RosterGameSystemsAreMatchedNormalisedAndOfferedForDownload)
{
    gameSystems.downloaded = {"wh40k-10e_main"};
    // a and b match the installed system once their names are normalised, c names a system that is
    // not installed, and d holds a path that must not become a link.
    library().setArmyListMetadata({summary("a", "A", "X", {}, {}, "wh40k-10e"),
                                   summary("b", "B", "X", {}, {}, "wh40k-10e_Brindlecoat"),
                                   summary("c", "C", "X", {}, {}, "horus_main"),
                                   summary("d", "D", "X", {}, {}, "../../elsewhere")});
    HomeScreenState state(controller, services());
    QSignalSpy required(&state, &HomeScreenState::gameSystemRequired);
    EXPECT_TRUE(run(state.checkGameSystemForList("a")));
    EXPECT_TRUE(run(state.checkGameSystemForList("b")));
    EXPECT_EQ(required.count(), 0);
    EXPECT_FALSE(run(state.checkGameSystemForList("c")));
    EXPECT_FALSE(run(state.checkGameSystemForList("d")));
    ASSERT_EQ(required.count(), 2);
    // The second value is the link to the game system's repository. Where the name gives no link,
    // it is an empty string, and the name is still passed on as the roster has it.
    EXPECT_EQ(required[0], QVariantList({"horus_main", "https://github.com/BSData/horus/tree/main"}));
    EXPECT_EQ(required[1], QVariantList({"../../elsewhere", ""}));
    // The check asks for the missing game system but opens no screen itself.
    EXPECT_TRUE(routes.isEmpty());
}

TEST_F(HomeStateTest, SummariesReadAgainAfterASyncStillMatchTheirGameSystem)
{
    gameSystems.downloaded = {"wh40k-10e_main"};
    auto roster = ArmyList::create("sys", generateUniqueId(), "Legacy");
    // Saved with a game system name that differs from the installed wh40k-10e_main, so the summary
    // read back from the file has to be normalised again.
    roster->gameSystemName = "wh40k-10e_Brindlecoat";
    roster->catalogue = "Imperium - Space Marines";
    ASSERT_TRUE(run(library().saveArmyList(roster)));
    HomeScreenState state(controller, services());
    // Shortens the state's delays so that the test does not have to wait them out.
    state.setTimings(0, 0, 10, 0);
    // Nothing was read from disk before, so the refresh is not held back.
    QSignalSpy reread(&library(), &IRosterRepository::armyListMetadataChanged);
    state.syncCompleted();
    EXPECT_TRUE(state.justSynced());
    // justSynced() holds right after syncCompleted() and drops later by itself, so the wait covers
    // both the new read of the summaries and the end of that mark.
    ASSERT_TRUE(waitUntil([&] { return reread.count() > 0 && !state.justSynced(); }));
    ASSERT_EQ(library().armyListMetadata().size(), 1);
    QSignalSpy required(&state, &HomeScreenState::gameSystemRequired);
    // Uses the summary as it was read from disk, not the one made by the save above.
    EXPECT_TRUE(run(state.checkGameSystemForList(roster->id)));
    EXPECT_EQ(required.count(), 0);
}

TEST_F(HomeStateTest, InvalidNamesAreRefusedWithTheirMessage)
{
    library().setArmyListMetadata({summary("r1", "One")});
    HomeScreenState state(controller, services());
    const QList<std::pair<QString, QString>> cases = {
        {"   ", "List name cannot be empty"},
        {"a/b", "List name cannot contain: < > : \" / \\ | ? *"},
    };
    for (const auto& [name, message] : cases) {
        // Runs the same name through renaming, duplicating and creating a folder, because all
        // three must refuse it with the same words.
        for (auto attempt : {0, 1, 2}) {
            // Clears the last message, so that one left by the previous attempt cannot pass for
            // this one's.
            notifier.dismissAll();
            bool done = true;
            if (attempt == 0) {
                done = run(state.renameList("r1", name));
            } else if (attempt == 1) {
                done = run(state.duplicateList("r1", name, "all"));
            } else {
                done = run(state.createFolder(name));
            }
            EXPECT_FALSE(done);
            EXPECT_EQ(notifier.currentTitle(), QStringLiteral("Invalid Name"));
            EXPECT_EQ(notifier.currentMessage(), message);
        }
    }
    // Leading and trailing blanks are kept.
    EXPECT_TRUE(run(state.createFolder("  Casual  ")));
    // Blanks count as nothing when a name is checked for being empty, but an accepted name is
    // stored with them. The new folder comes last among the visible ones.
    EXPECT_EQ(library().visibleFolders().last()->name, QStringLiteral("  Casual  "));
}

TEST_F(HomeStateTest, OfflineActionsAndTheUpdateOfAllGameSystems)
{
    Connectivity connectivity;
    connectivity.online = false;
    auto updater = std::make_shared<ScriptedUpdater>();
    // The fixture's controller is built without an updater, so this test needs one of its own. The
    // shared pointer is kept here to change the result between the two runs.
    AppControllerServices withUpdater;
    withUpdater.repositoryUpdater = updater;
    AppController updating(withUpdater);
    QList<QMap<QString, QStringList>> shown;
    HomeScreenServices s = services();
    s.connectivity = &connectivity;
    s.showUpdateStatus = [&](const QMap<QString, QStringList>& r) { shown << r; };
    HomeScreenState state(updating, s);
    QSignalSpy addAsked(&state, &HomeScreenState::addGameSystemRequested);
    QSignalSpy confirm(&state, &HomeScreenState::updateConfirmationRequested);

    state.requestAddGameSystem();
    EXPECT_EQ(notifier.currentTitle() + "|" + notifier.currentMessage(),
              QStringLiteral("No Internet|Please connect to the internet to add a game system."));
    notifier.dismissAll();
    state.requestUpdate();
    EXPECT_EQ(notifier.currentTitle() + "|" + notifier.currentMessage(),
              QStringLiteral("No Internet|Please connect to the internet to check for updates."));
    notifier.dismissAll();
    // While offline neither request may reach the dialogs; the notice is all the player gets.
    EXPECT_EQ(addAsked.count() + confirm.count(), 0);

    connectivity.online = true;
    state.requestAddGameSystem("https://github.com/BSData/x");
    ASSERT_EQ(addAsked.count(), 1);
    EXPECT_EQ(addAsked[0][0].toString(), QStringLiteral("https://github.com/BSData/x"));
    // Asking for an update only brings up the confirmation; runUpdate() does the work.
    state.requestUpdate();
    EXPECT_EQ(confirm.count(), 1);

    // All lists empty: "No Updates" and no result dialog; otherwise the result.
    QStringList progress;
    // Collects the progress lines as they appear, since the text may be gone once the run is over.
    // Empty texts are skipped.
    QObject::connect(&state, &HomeScreenState::updatingChanged, [&] {
        if (!state.updateProgressText().isEmpty()) {
            progress << state.updateProgressText();
        }
    });
    // The map has entries but each list is empty, which must count as no update: the lists decide,
    // not the size of the map.
    updater->result = {{"Updated", {}}, {"Already Up To Date", {}}};
    run(state.runUpdate());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(notifier.currentTitle(), QStringLiteral("No Updates"));
    EXPECT_EQ(notifier.currentDurationMs(), 4000);
    EXPECT_TRUE(progress.contains("Updating wh40k-10e...")) << progress.join(",").toStdString();
    notifier.dismissAll();
    updater->result = {{"Updated", {"wh40k-10e_main"}}};
    run(state.runUpdate());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].value("Updated"), QStringList({"wh40k-10e_main"}));
    // The mark has to be gone after the run.
    EXPECT_FALSE(state.updating());
}

TEST_F(HomeStateTest, CreateFormChoosesByItselfResetsAndRefuses)
{
    auto catalogues = std::make_shared<ScriptedCatalogues>();
    // a_main leaves one catalogue that can be chosen automatically, b_QJ leaves two. That
    // difference decides below whether the form picks one by itself.
    catalogues->catalogues = {{"a_main", {"Aeldari - Ynnari", "Library - Titans", "Unaligned Forces"}},
                              {"b_QJ", {"Xenos - Orks", "Chaos - Death Guard"}}};
    catalogues->forces = {{"a_main", {"Army Roster", "Boarding Actions"}},
                          {"b_QJ", {"Army Roster", "Crusade Force", "Boarding Patrol"}}};
    gameSystems.downloaded = {"a_main", "b_QJ"};
    AppControllerServices gameData;
    gameData.gameSystemLibrary = &gameSystems;
    gameData.catalogueLoader = catalogues;
    AppController app(gameData);
    CreateRosterServices s;
    QStringList replaced;
    s.replaceRoutes = [&](const QString& route, const QVariant&) { replaced << route; };
    s.notifier = &notifier;
    CreateRosterState form(app, s);
    form.open();
    // open() returns before the game systems are loaded, so the list has to be awaited.
    ASSERT_TRUE(waitUntil([&] { return form.gameSystemList().size() == 2; }));
    EXPECT_TRUE(form.gameSystemId().isEmpty()); // two systems: nothing chosen

    // Refusals come before anything is loaded.
    const QList<std::tuple<QString, QString, QString>> refusals = {
        {"   ", "Invalid Name", "List name cannot be empty"},
        {"a:b", "Invalid Name", "List name cannot contain: < > : \" / \\ | ? *"},
        {"Fine", "Error", "Please fill in all fields"},
    };
    // The name is checked before the fields: the first two rows fail on the name although nothing
    // is chosen either, and "Fine" gets past that check and fails on the empty fields.
    for (const auto& [name, title, message] : refusals) {
        notifier.dismissAll();
        EXPECT_FALSE(run(form.createRoster(name)));
        EXPECT_EQ(notifier.currentTitle() + "|" + notifier.currentMessage(), title + "|" + message);
    }

    // The only candidate catalogue is chosen although the list does not offer
    // it (Ynnari); the only offered force entry too.
    form.chooseGameSystem("a_main");
    // Both choices are made once the game system's data has arrived, so the wait ends when both
    // are set and not after the first.
    ASSERT_TRUE(waitUntil([&] { return !form.catalogue().isEmpty() && !form.forceEntryId().isEmpty(); }));
    EXPECT_EQ(form.catalogue(), QStringLiteral("Aeldari - Ynnari"));
    EXPECT_TRUE(form.catalogueList().isEmpty());
    EXPECT_EQ(form.forceEntryId(), QStringLiteral("army roster"));

    // Another game system empties the catalogue (two candidates now: none is
    // chosen); "QJ" systems offer no crusade force, so the one left is chosen.
    form.chooseGameSystem("b_QJ");
    // The catalogue list was empty for a_main, so two entries show that the data now belongs to
    // b_QJ. Checking earlier could still see the old system's choices.
    ASSERT_TRUE(waitUntil([&] { return form.catalogueList().size() == 2 && form.forceEntryList().size() == 1; }));
    EXPECT_TRUE(form.catalogue().isEmpty());
    EXPECT_EQ(form.forceEntryId(), QStringLiteral("army roster"));
    form.chooseGameSystem("elsewhere_main"); // not listed: ignored
    EXPECT_EQ(form.gameSystemId(), QStringLiteral("b_QJ"));

    form.chooseCatalogue("Xenos - Orks");
    form.chooseForceEntry("army roster");
    // An empty id means no folder, so the new roster is filed nowhere and no folder is made for
    // it.
    form.chooseFolder(QString());
    const ArmyListPtr made = run(form.createRoster(" Waaagh "));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, QStringLiteral(" Waaagh ")); // as typed
    EXPECT_EQ(made->gameSystemName, QStringLiteral("b_QJ"));
    // The prefix shows that the id comes from the loaded game system and not from its folder name.
    EXPECT_EQ(made->gameSystemId, QStringLiteral("gst-b_QJ"));
    // The editor takes the form's place through replaceRoutes, so going back does not lead to a
    // filled-in form.
    EXPECT_EQ(replaced, QStringList({"/edit-roster"}));
    EXPECT_TRUE(app.repository().visibleFolders().isEmpty());
}

// The list's rows: a closed section hands over no tiles, an open one its
// tiles in order (the last marked), an open empty one a note; the tournament
// row follows All Lists.
TEST_F(HomeStateTest, RowsHoldTheTilesOfOpenSectionsOnly)
{
    library().setArmyListMetadata({summary("r1", "One", "Xenos - Orks"), summary("r2", "Two", "Xenos - Orks"),
                                   summary("r3", "Three", "Xenos - Orks")});
    library().setFolders({folder("all", {"r1", "r2", "r3"}), folder("f1")});
    HomeScreenState state(controller, services());
    // Calls rows() anew each time, so the same helper shows the list before and after the sections
    // are opened.
    const auto kinds = [&] {
        QStringList out;
        for (const QVariant& row : state.rows()) {
            out << row.toMap().value("kind").toString();
        }
        return out;
    };
    EXPECT_EQ(kinds(), QStringList({"section", "tournaments", "section"}));
    for (const QVariant& row : state.rows()) {
        // A row carries its section's details without the tiles, because the tiles of an open
        // section follow as rows of their own.
        EXPECT_FALSE(row.toMap().value("section").toMap().contains("tiles"));
    }
    state.setExpanded("all_lists_folder", true);
    state.setExpanded("folder_f1", true);
    // Row 0 is All Lists, rows 1 to 3 its tiles, row 4 the tournaments, row 5 the folder f1 and
    // row 6 its note.
    EXPECT_EQ(kinds(), QStringList({"section", "tile", "tile", "tile", "tournaments", "section", "empty"}));
    const QVariantMap last = state.rows().at(3).toMap();
    // The index counts within the section, not within the whole list: row 3 is the third tile and
    // so has index 2.
    EXPECT_EQ(last.value("index").toInt(), 2);
    EXPECT_TRUE(last.value("last").toBool());
    EXPECT_FALSE(state.rows().at(1).toMap().value("last").toBool());
    EXPECT_EQ(last.value("section").toMap().value("kind").toString(), QStringLiteral("all"));

    // Every row has a key of its own that a change of its content keeps: the
    // same roster filed in a folder is another row than its All Lists tile.
    library().setFolders({folder("all", {"r1", "r2", "r3"}), folder("f1", {"r2"})});
    // A second state starts with its sections closed, so both are opened again before the keys are
    // read.
    HomeScreenState filed(controller, services());
    filed.setExpanded("all_lists_folder", true);
    filed.setExpanded("folder_f1", true);
    const auto keys = [](const HomeScreenState& s) {
        QStringList out;
        for (const QVariant& row : s.rows()) {
            out << row.toMap().value("key").toString();
        }
        return out;
    };
    const QStringList before = keys(filed);
    // A set drops duplicates, so equal sizes mean that no two rows share a key.
    EXPECT_EQ(QSet<QString>(before.begin(), before.end()).size(), before.size()) << before.join(", ").toStdString();
    // r2 has one row under All Lists and one in f1. filter() matches part of a string, so both
    // keys contain the roster's id.
    EXPECT_EQ(before.filter("r2").size(), 2);
    library().setArmyListMetadata({summary("r1", "One", "Xenos - Orks"), summary("r2", "Twice", "Xenos - Orks"),
                                   summary("r3", "Three", "Xenos - Orks")});
    filed.setExpanded("folder_f1", true);
    // Twice sorts where Two did, after One and Three, so the order holds too and the lists can be
    // compared whole. A key built from the name would differ here.
    EXPECT_EQ(keys(filed), before);
}

// Without any game system the form says why its lists are empty and what to
// do; pressing create still refuses with the form's own words.
TEST_F(HomeStateTest, CreateFormWithoutGameSystemsSaysHowToGetOne)
{
    gameSystems.downloaded = {};
    AppControllerServices gameData;
    gameData.gameSystemLibrary = &gameSystems;
    AppController app(gameData);
    CreateRosterServices s;
    s.notifier = &notifier;
    CreateRosterState form(app, s);
    form.open();
    // Drives a load to its end, so the hint is read for a finished, empty list and not for one
    // still loading.
    run(app.loadGameSystems());
    EXPECT_TRUE(form.gameSystemList().isEmpty());
    EXPECT_TRUE(form.gameSystemHint().contains("No game system is installed")) << form.gameSystemHint().toStdString();
    EXPECT_TRUE(form.gameSystemHint().contains("Add Game System"));
    EXPECT_FALSE(run(form.createRoster("Fine")));
    EXPECT_EQ(notifier.currentTitle() + "|" + notifier.currentMessage(), QStringLiteral("Error|Please fill in all fields"));

    gameSystems.downloaded = {"a_main"};
    // The form stays open and is not told anything; the new load alone must take the hint away.
    run(app.loadGameSystems());
    EXPECT_TRUE(form.gameSystemHint().isEmpty());
}

// ---- A new player's first roster, end to end ------------------------------------------------------------

class FirstRosterWalk : public DownloadFixture {
protected:
    // The base fixture is set up first and torn down last, so both resets happen while its set-up
    // is in place.
    void SetUp() override
    {
        DownloadFixture::SetUp();
        ServiceLocator::resetForTests(true);
    }
    void TearDown() override
    {
        ServiceLocator::resetForTests(true);
        DownloadFixture::TearDown();
    }
};

TEST_F(FirstRosterWalk, AddSystemCreateDuplicateRenameFileSortDeleteAndRestart)
{
    const QString source = bsdataDir();
    // The walk reads real game data, so it cannot run without the folder that bsdataDir() names.
    VARNHOLD_REQUIRE_REAL_DATA(!source.isEmpty());
    // Puts the local folder behind the same repository and branch that the add dialog is given
    // further down.
    github.setBranchFromFolder("BSData", "wh40k-10e", "main", "real1", source);
    // The adapter and the add dialog share this service, so a system added in the dialog is one
    // that the controller can then list.
    auto games = std::make_shared<GameSystemService>(makeService());
    GameSystemLibraryAdapter adapter(games);
    AppControllerServices services;
    services.gameSystemLibrary = &adapter;
    services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
    AppController controller(services);
    IRosterRepository& library = controller.repository();
    Notifier notifier;
    QStringList routes;
    QVariant editorArgument;
    HomeScreenServices homeServices;
    homeServices.navigate = [&](const QString& route, const QVariant& args) {
        routes << route;
        editorArgument = args;
    };
    homeServices.gameSystemLibrary = &adapter;
    homeServices.notifier = &notifier;
    HomeScreenState home(controller, homeServices);
    home.setTimings(0, 0, 10, 0);

    // A fresh start: no game system, so the add dialog is asked for.
    QSignalSpy addAsked(&home, &HomeScreenState::addGameSystemRequested);
    run(home.runSetup());
    // wait() waits for a further signal, so it is called only if none has come; otherwise it would
    // use up the full two seconds.
    if (addAsked.isEmpty()) {
        addAsked.wait(2000); // asked for on the state's timer, after the set-up's check
    }
    ASSERT_EQ(addAsked.count(), 1);
    EXPECT_EQ(keysOf(home.sections()), QStringList({"all_lists_folder"}));
    {
        AddGameSystemController dialog(games);
        dialog.setCloseDelay(1);
        // The dialog's messages have to be acknowledged, as a player would by pressing a button.
        // The queued call does so after the signal has been delivered, and with the dialog as its
        // context it is dropped if the dialog is gone.
        QObject::connect(&dialog, &AddGameSystemController::messageRequested, &dialog, [&dialog] {
            QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.acknowledgeMessage(); }, Qt::QueuedConnection);
        });
        run(dialog._handleAddButtonPress("https://github.com/BSData/wh40k-10e"));
    }
    // Called by hand because this dialog is not connected to the home state, which has to learn of
    // the new system.
    home.gameSystemAdded();

    // The form: the only game system is chosen by itself; then Space Marines and a force.
    QStringList replaced;
    CreateRosterServices formServices;
    formServices.replaceRoutes = [&](const QString& route, const QVariant&) { replaced << route; };
    formServices.notifier = &notifier;
    CreateRosterState form(controller, formServices);
    form.open();
    // Waits for the system, its forces and its catalogues together, as they arrive one after
    // another. Real catalogues are large, hence the longer limit, and the text below tells which
    // of them was missing.
    ASSERT_TRUE(waitUntil([&] { return form.gameSystemId() == "wh40k-10e_main" && !form.forceEntryList().isEmpty()
                                       && form.catalogueList().contains("Imperium - Space Marines"); },
                          20s))
        << form.gameSystemId().toStdString() << " systems " << controller.gameSystems().join(",").toStdString()
        << " catalogues " << form.catalogueList().size() << " forces " << form.forceEntryList().size()
        << " error " << controller.error().toStdString();
    EXPECT_FALSE(form.catalogueList().contains("Aeldari - Ynnari"));
    form.chooseCatalogue("Imperium - Space Marines");
    // The entry's id comes from the game data, so it is looked up by the name the player sees. If
    // it stays empty, Army Roster was not offered.
    QString armyRoster;
    for (const QVariant& f : form.forceEntryList()) {
        if (f.toMap().value("name").toString() == "Army Roster") {
            armyRoster = f.toMap().value("id").toString();
        }
    }
    ASSERT_FALSE(armyRoster.isEmpty());
    form.chooseForceEntry(armyRoster);
    const ArmyListPtr roster = run(form.createRoster("Ultramarines"));
    ASSERT_TRUE(roster);
    EXPECT_EQ(replaced, QStringList({"/edit-roster"}));
    EXPECT_EQ(roster->gameSystemName, QStringLiteral("wh40k-10e_main"));
    // Compares the pointers: the roster the form made is the very object the controller now edits,
    // not a copy read again.
    EXPECT_EQ(controller.currentArmyList(), roster);

    // Back home: the tile with its faction line and points.
    home.setExpanded("all_lists_folder", true);
    QVariantList tiles = sectionAt(home.sections(), 0).value("tiles").toList();
    ASSERT_EQ(tiles.size(), 1);
    const QVariantMap tile = tiles[0].toMap();
    EXPECT_EQ(tile.value("key").toString(), "list_" + roster->id);
    EXPECT_TRUE(tile.value("factionLine").toString().startsWith("Space Marines")) << tile.value("factionLine").toString().toStdString();
    // Compared with the stored summary and not with a fixed number, since the points depend on the
    // game data.
    EXPECT_EQ(tile.value("pointsText").toString(), QString::number(library.armyListMetadata()[0].points) + " pts");
    EXPECT_TRUE(run(home.openForEditing(roster->id)));
    EXPECT_EQ(routes.last(), QStringLiteral("/edit-roster"));

    // Duplicate with the proposed name, rename the copy, file the original in a new folder.
    const QString proposal = home.duplicateProposal(roster->id);
    EXPECT_EQ(proposal, QStringLiteral("Ultramarines 2"));
    ASSERT_TRUE(run(home.duplicateList(roster->id, proposal, "all")));
    ASSERT_EQ(library.armyListMetadata().size(), 2);
    // duplicateList() tells only whether it worked, so the copy is found as the one roster whose
    // id is not the original's.
    QString copyId;
    for (const auto& s : library.armyListMetadata()) {
        if (s.id != roster->id) {
            copyId = s.id;
        }
    }
    // The dialogs read names when the sections change: a rename must change them.
    QSignalSpy sectionsChanged(&home, &HomeScreenState::sectionsChanged);
    ASSERT_TRUE(run(home.renameList(copyId, "Ultramarines Reserve")));
    EXPECT_GE(sectionsChanged.count(), 1);
    EXPECT_EQ(home.rosterName(copyId), QStringLiteral("Ultramarines Reserve"));
    ASSERT_TRUE(run(home.createFolder("Crusade Night")));
    ASSERT_EQ(home.userFolderList().size(), 1);
    // createFolder() gives back no id either, so it is read from the list, which holds this one
    // folder.
    const QString folderId = home.userFolderList()[0].toMap().value("id").toString();
    ASSERT_TRUE(run(home.moveToFolder(roster->id, folderId)));
    QVariantList sections = home.sections();
    EXPECT_EQ(keysOf(sections), QStringList({"all_lists_folder", "folder_" + folderId}));
    EXPECT_EQ(tileNames(sectionAt(sections, 1)), QStringList({"Ultramarines"}));

    // Sort by each key: both share faction, detachment, force and game system, so the
    // name decides; newest first under "lastModified" (the copy was written last).
    for (const auto& option : home::sortOptions()) {
        home.setSortBy(option.key);
        EXPECT_EQ(home.allListsSortBy(), option.key);
        const QStringList expected = option.key == "lastModified" ? QStringList({"Ultramarines Reserve", "Ultramarines"})
                                                                  : QStringList({"Ultramarines", "Ultramarines Reserve"});
        EXPECT_EQ(tileNames(sectionAt(home.sections(), 0)), expected) << option.key.toStdString();
    }

    // Delete the copy.
    home.deleteRoster(copyId);
    // deleteRoster() returns nothing to run to its end, so the test watches the summaries until
    // the copy is gone.
    ASSERT_TRUE(waitUntil([&] { return library.armyListMetadata().size() == 1; }));

    // A restart over the same folder finds the same roster in the same folder.
    const QDir lists(data.path() + "/army_lists");
    const QStringList files = lists.entryList({"*.xml"}, QDir::Files);
    // Each roster has a file named by its id. One file left means that the deletion reached the
    // disk and did not just hide the tile.
    ASSERT_EQ(files, QStringList({roster->id + ".xml"}));
    // A second controller over the same data folder takes nothing from the first, so what it shows
    // must have been stored. Rosters and folders are both loaded before the home state is built on
    // them.
    AppController restarted(services);
    run(restarted.loadArmyLists());
    run(restarted.loadFolders());
    HomeScreenState again(restarted, homeServices);
    sections = again.sections();
    EXPECT_EQ(keysOf(sections), QStringList({"all_lists_folder", "folder_" + folderId}));
    EXPECT_EQ(tileNames(sectionAt(sections, 0)), QStringList({"Ultramarines"}));
    // The folder stores roster ids, so finding the tile here shows that the id in the folder file
    // and the one in the roster file still agree.
    EXPECT_EQ(tileNames(sectionAt(sections, 1)), QStringList({"Ultramarines"}));
    EXPECT_EQ(sectionAt(sections, 1).value("title").toString(), QStringLiteral("Crusade Night"));
    // Reads the whole roster and not just its summary, which shows that the catalogue and the
    // chosen force were written with it.
    const ArmyListPtr reread = run(restarted.loadFullArmyList(roster->id));
    EXPECT_EQ(reread->catalogue, QStringLiteral("Imperium - Space Marines"));
    EXPECT_EQ(reread->forces().size(), 1);
}
