// The local library: listing, clean-up, download times, deletion, catalogue
// loading with its libraries; and the real game data end to end through the
// loopback fake of the code-hosting API.

#include "download_test_support.h"
#include "gamedata/catalogue_service.h"
#include "gamedata/game_system_service.h"
#include "gamedata/internal/xml_reading.h"
#include "support/test_env.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

// Creates missing parent folders and replaces existing content. ASSERT_TRUE needs a void function
// and leaves only this helper, not the calling test. The file is closed on return, so the content
// is on disk before a service reads it.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Moves a folder's modification time (QFile sets it only on an open file, never on a folder).
void shiftModificationTime(const QString& path, std::chrono::seconds by)
{
    // The shift is relative to the folder's present time, and a negative value makes it older.
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + by);
}

// Each link is a pair of name and target id, in that order. Nothing is escaped, so the values must
// not contain characters special to XML. Without links the catalogueLinks element is left out
// altogether.
QByteArray catalogueXml(const QString& id, const QString& name, const QList<QPair<QString, QString>>& links = {})
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<catalogue id=\"" + id.toUtf8() + "\" name=\"" + name.toUtf8()
                     + "\" type=\"catalogue\">";
    if (!links.isEmpty()) {
        xml += "<catalogueLinks>";
        for (const auto& l : links) {
            xml += "<catalogueLink name=\"" + l.first.toUtf8() + "\" targetId=\"" + l.second.toUtf8() + "\" type=\"catalogue\"/>";
        }
        xml += "</catalogueLinks>";
    }
    return xml + "</catalogue>";
}

// Only the part after the last underscore is judged: "a_b_release" loses just "_release", and
// "foo_MASTER" shows that letter case does not matter. "x_main.cat" stays whole because its last
// part is "main.cat", and "foo_bar" because "bar" is neither a branch word nor a version.
TEST(GameSystemKeys, BranchWordsAndVersionsGroupFoldersOfOneSystem)
{
    const QList<QPair<QString, QString>> cases = {
        {"wh40k-10e_main", "wh40k-10e"}, {"wh40k-10e_dev", "wh40k-10e"}, {"foo_v2.1", "foo"},
        {"foo_2.10", "foo"},             {"foo_MASTER", "foo"},          {"foo_bar", "foo_bar"},
        {"horus_heresy", "horus_heresy"}, {"a_b_release", "a_b"},        {"x_main.cat", "x_main.cat"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GameSystemService::systemKey(c.first), c.second) << c.first.toStdString();
    }
}

TEST(GameSystemLibrary, ListingSkipsTempFoldersAndCleanupKeepsTheNewestOfEachSystem)
{
    TempDataDir data;
    // Listing and clean-up work on folders alone, so no GitHub service is passed.
    GameSystemService service(nullptr);
    EXPECT_TRUE(run(service.getDownloadedGameSystems()).isEmpty());
    run(service.cleanupDuplicateGameSystems()); // no BSData: nothing happens

    const QString lib = data.path() + "/BSData";
    // foo_bar and foo_main look alike but have the keys "foo_bar" and "foo", so both must survive
    // the clean-up.
    for (const char* name : {"wh40k-10e_dev", "horus_heresy", "foo_bar", "wh40k-10e_main_temp", "foo_main"}) {
        QDir().mkpath(lib + "/" + name);
    }
    writeFile(lib + "/stray.txt", "x");
    QDir().mkpath(lib + "/wh40k-10e_main");
    writeFile(lib + "/wh40k-10e_main/Game.gst", "<gameSystem/>");
    // Of the two folders of one system, main is the newer.
    shiftModificationTime(lib + "/wh40k-10e_dev", -60s);
    shiftModificationTime(lib + "/wh40k-10e_main", 60s);

    QStringList listed = run(service.getDownloadedGameSystems());
    // Sorted so that the comparison does not depend on the order in which folders are listed.
    listed.sort();
    EXPECT_EQ(listed, QStringList({"foo_bar", "foo_main", "horus_heresy", "wh40k-10e_dev", "wh40k-10e_main"}));

    run(service.cleanupDuplicateGameSystems());
    // Read from disk and not through the service, so it also shows that wh40k-10e_main_temp is
    // gone and not merely hidden from the listing.
    listed = QDir(lib).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(listed, QStringList({"foo_bar", "foo_main", "horus_heresy", "wh40k-10e_main"}));
}

TEST(GameSystemLibrary, LastDownloadTimeAndDeletion)
{
    TempDataDir data;
    auto github = std::make_shared<GitHubService>();
    GameSystemService service(github);
    EXPECT_EQ(run(service.getLastDownloadedTime("wh40k-10e_main")), QStringLiteral("Never"));

    RepositoryInfo info;
    info.url = "https://github.com/BSData/wh40k-10e/tree/main";
    info.lastCommitSha = "s";
    info.lastDownloaded = *parseIsoString("2025-03-07T09:05:12.345678");
    // Saved through the same GitHubService object that the game system service was given.
    run(github->saveRepositoryInfo(info));
    EXPECT_EQ(run(service.getLastDownloadedTime("wh40k-10e_main")), QStringLiteral("7 Mar 2025 09:05"));
    EXPECT_EQ(run(service.getLastDownloadedTime("wh40k-10e_dev")), QStringLiteral("Never"));
    // A folder name without a branch still finds the entry for main, while the dev folder above,
    // whose branch was not downloaded, reports "Never".
    EXPECT_EQ(run(service.getLastDownloadedTime("wh40k-10e")), QStringLiteral("7 Mar 2025 09:05"));

    EXPECT_EQ(failureOf(service.deleteGameSystem("missing_main")), QStringLiteral("Exception: Game system directory not found"));
    // BSData/.. is the data folder itself and does exist; it is refused with the text used for a
    // missing folder.
    EXPECT_EQ(failureOf(service.deleteGameSystem("..")), QStringLiteral("Exception: Game system directory not found"));
    // The subfolder makes sure that a folder with content is deleted as well.
    QDir().mkpath(data.path() + "/BSData/foo_main/sub");
    run(service.deleteGameSystem("foo_main"));
    EXPECT_FALSE(QFileInfo::exists(data.path() + "/BSData/foo_main"));
    EXPECT_TRUE(QFileInfo::exists(data.path() + "/BSData"));
}

TEST(CatalogueLibrary, LibrariesByNameOrIdNestedOnceAndSpaceMarinesFirst)
{
    TempDataDir data;
    const QString dir = data.path() + "/BSData/sys_main";
    writeFile(dir + "/Rules.GST", "<gameSystem id=\"gs\" name=\"Game\"/>");
    // Four links, four routes: "Lib A" matches a file name, "Renamed" has no such file and is
    // found by id b in "Some other file.cat", "Ghost" matches neither name nor id, and "Lib A"
    // comes a second time.
    writeFile(dir + "/Army.cat", catalogueXml("army", "Army", {{"Lib A", "a"}, {"Renamed", "b"}, {"Ghost", "none"}, {"Lib A", "a"}}));
    writeFile(dir + "/Lib A.cat", catalogueXml("a", "Lib A", {{"Nested", "n"}, {"Space Marines Lib", "sm"}}));
    writeFile(dir + "/Some other file.cat", catalogueXml("b", "Lib B", {{"Nested", "n"}}));
    writeFile(dir + "/Nested.cat", catalogueXml("n", "Nested"));
    writeFile(dir + "/Space Marines Lib.cat", catalogueXml("sm", "Space Marines Lib"));
    // Its extension is upper case and its content is not XML; the catalogue list must leave it
    // out, although Rules.GST is accepted as the game system.
    writeFile(dir + "/notes.CAT", "not listed");

    CatalogueService service;
    int notifications = 0;
    QObject::connect(&service, &CatalogueService::librariesChanged, [&] { ++notifications; });
    EXPECT_EQ(run(service.loadGameSystem("sys_main"))->id, QStringLiteral("gs"));
    QStringList names = run(service.loadCatalogues("sys_main"));
    names.sort();
    EXPECT_EQ(names, QStringList({"Army", "Lib A", "Nested", "Some other file", "Space Marines Lib"}));

    // Created after the game system was loaded, so that parse is not part of the five.
    xml::ParseLog parses;
    const auto army = run(service.loadCatalogue("sys_main", "Army"));
    EXPECT_EQ(army->id, QStringLiteral("army"));
    // Each of the five files once: the file found by id is read from the
    // search's own parse, and the searches pass over the files read before.
    EXPECT_EQ(parses.heads().size(), 5);
    QStringList ids;
    for (const auto& lib : service.libraries()) {
        ids << lib->id;
    }
    // Top-level links may repeat; nested ones are added once; an unresolvable
    // link becomes an empty catalogue.
    EXPECT_EQ(ids, QStringList({"sm", "a", "n", "b", "", "a"}));
    // The list has six entries, each expected to be announced at least once; further notifications
    // are allowed.
    EXPECT_GE(notifications, 6);

    EXPECT_EQ(failureOf(service.loadCatalogue("sys_main", "Missing")).contains("No .cat file found"), true);
    EXPECT_EQ(failureOf(service.loadGameSystem("nothing_main")).contains("No .gst file found"), true);
    // A missing folder gives an empty list here, whereas loading a catalogue or a game system from
    // one fails.
    EXPECT_TRUE(run(service.loadCatalogues("nothing_main")).isEmpty());
}

// Loading again gives the objects read before while their files are unchanged,
// and reads a file again once it changed.
TEST(CatalogueLibrary, UnchangedFilesAreReadOnceAndChangedOnesAgain)
{
    TempDataDir data;
    const QString dir = data.path() + "/BSData/sys_main";
    writeFile(dir + "/Rules.gst", "<gameSystem id=\"gs\" name=\"Game\"/>");
    writeFile(dir + "/Army.cat", catalogueXml("army", "Army", {{"Lib A", "a"}}));
    writeFile(dir + "/Lib A.cat", catalogueXml("a", "Lib A"));
    CatalogueService service;
    const auto system = run(service.loadGameSystem("sys_main"));
    const auto army = run(service.loadCatalogue("sys_main", "Army"));
    const auto library = service.libraries().value(0);
    // value(0) gives a null pointer when there are no libraries, so this stops the test before the
    // comparisons below could match null with null.
    ASSERT_TRUE(library);
    // These compare pointers, so they hold only if the very same object is returned; equal content
    // in a new object would fail.
    EXPECT_EQ(run(service.loadGameSystem("sys_main")), system);
    EXPECT_EQ(run(service.loadGameSystem("sys_main")), system);
    EXPECT_EQ(run(service.loadCatalogue("sys_main", "Army")), army);
    EXPECT_EQ(service.libraries().value(0), library);

    writeFile(dir + "/Rules.gst", "<gameSystem id=\"gs2\" name=\"Game, updated\"/>");
    writeFile(dir + "/Lib A.cat", catalogueXml("a", "Lib A, updated"));
    const auto updatedSystem = run(service.loadGameSystem("sys_main"));
    EXPECT_EQ(updatedSystem->id, QStringLiteral("gs2"));
    // Army.cat itself did not change, so its object is reused even though the library it links to
    // is read again.
    EXPECT_EQ(run(service.loadCatalogue("sys_main", "Army")), army);
    EXPECT_EQ(service.libraries().value(0)->name, QStringLiteral("Lib A, updated"));
}

// A library found by its id that cannot be read says why, as one found by its
// name does: the search reads it from its own parse, and a failed read is not
// taken for a failed search.
TEST(CatalogueLibrary, ALibraryFoundByIdThatCannotBeReadSaysWhy)
{
    TempDataDir data;
    const QString dir = data.path() + "/BSData/sys_main";
    writeFile(dir + "/Rules.gst", "<gameSystem id=\"gs\" name=\"Game\"/>");
    // No file is called "Renamed", which forces the search by id to find Deep.cat.
    writeFile(dir + "/Army.cat", catalogueXml("army", "Army", {{"Renamed", "deep"}}));
    QByteArray open;
    QByteArray close;
    // Each round opens two elements, so 300 rounds nest 600 deep. The closing tags are built
    // alongside, which keeps the document well formed: the read fails on depth and not on syntax.
    for (int i = 0; i < 300; ++i) {
        open += "<selectionEntries><selectionEntry id=\"e\">";
        close += "</selectionEntry></selectionEntries>";
    }
    writeFile(dir + "/Deep.cat", "<catalogue id=\"deep\" name=\"Deep\"><sharedSelectionEntries><selectionEntry id=\"top\">"
                                     + open + close + "</selectionEntry></sharedSelectionEntries></catalogue>");
    CatalogueService service;
    LogCapture log;
    run(service.loadCatalogue("sys_main", "Army"));
    EXPECT_TRUE(log.contains("Error loading library: ")) << log.messages().join("\n").toStdString();
    EXPECT_TRUE(log.contains("nested too deeply")) << log.messages().join("\n").toStdString();
    EXPECT_FALSE(log.contains("Error searching catalogues"));
    ASSERT_EQ(service.libraries().size(), 1);
    // The failed library keeps its place in the list as an empty catalogue, as an unresolvable
    // link does.
    EXPECT_TRUE(service.libraries().at(0)->id.isEmpty());
}

TEST(CatalogueLibrary, SearchByIdStopsAtTheFirstUnreadableFile)
{
    TempDataDir data;
    const QString dir = data.path() + "/BSData/sys_main";
    // The wanted id is there to see, but the tag is never closed, so parsing fails. The search
    // logs that and returns no file, and the caller gets no exception.
    writeFile(dir + "/only.cat", "<catalogue id=\"x\"");
    CatalogueService service;
    LogCapture log;
    EXPECT_FALSE(run(service.findCatalogueFileByTargetId("x", dir)).has_value());
    EXPECT_TRUE(log.contains("Error searching catalogues: "));
}

// A game-system load parses no file twice, however many links lead to it: the
// game system, the catalogue, and each library, nested, linked again or found
// by its id (the search passing over the files read before) alike.
TEST(CatalogueLibrary, NoRealCatalogueLoadParsesAFileTwice)
{
    TempDataDir data;
    VARNHOLD_REQUIRE_REAL_DATA(installRealGameSystem(data.path()));
    const QStringList names = run(CatalogueService().loadCatalogues("wh40k-10e_main"));
    ASSERT_EQ(names.size(), 46);
    // Takes the id from the root element of each parsed text. Whitespace is required before "id",
    // so an attribute such as gameSystemId is not mistaken for it.
    const QRegularExpression rootId(QStringLiteral("<(?:catalogue|gameSystem)\\b[^>]*?\\sid=\"([^\"]*)\""));
    for (const QString& name : names) {
        CatalogueService service; // nothing kept from the load before
        xml::ParseLog parses;
        run(service.loadGameSystem("wh40k-10e_main"));
        const auto catalogue = run(service.loadCatalogue("wh40k-10e_main", name));
        // A set, because repeated links list the same library more than once while its file counts
        // once.
        QSet<QString> read{catalogue->id};
        for (const auto& library : service.libraries()) {
            EXPECT_FALSE(library->id.isEmpty()) << name.toStdString() << ": a library failed to load";
            read.insert(library->id);
        }
        QMap<QString, int> parsed;
        for (const QByteArray& head : parses.heads()) {
            // A missing key starts at zero, so each value ends as the number of parses for that
            // root id.
            ++parsed[rootId.match(QString::fromUtf8(head)).captured(1)];
        }
        for (auto it = parsed.cbegin(); it != parsed.cend(); ++it) {
            EXPECT_EQ(it.value(), 1) << name.toStdString() << ": " << it.key().toStdString();
        }
        // The game system and each catalogue read, and any the search by id looked into.
        EXPECT_GE(parsed.size(), 1 + read.size()) << name.toStdString();
    }
}

// ---- Names from data never leave their folder -----------------------------------------------

// A library folder with files planted where hostile names would lead; every
// planted catalogue and game system has the id "planted" and must never be read.
class HostileNamesTest : public ::testing::Test {
protected:
    TempDataDir data;
    // This and the next initialiser build on the member before, so the order of declaration
    // matters.
    QString lib = data.path() + "/BSData";
    QString sys = lib + "/sys_main";

    void SetUp() override
    {
        writeFile(sys + "/Rules.gst", "<gameSystem id=\"gs\" name=\"Game\"/>");
        writeFile(sys + "/Lib A.cat", catalogueXml("a", "Lib A"));
        // Names such as ".." would lead to the data folder, and "", "." or "sys_main/.." to the
        // library folder, so a game system waits in each.
        for (const QString& planted : {data.path() + "/planted.gst", lib + "/planted.gst"}) {
            writeFile(planted, "<gameSystem id=\"planted\" name=\"Planted\"/>");
        }
        // Each path is what a link name becomes once ".cat" is added: "../x" leads to x.cat in the
        // library folder, ".." to "...cat", the empty name to ".cat". A name that was followed
        // would therefore load the id "planted" and not simply fail.
        for (const QString& planted : {data.path() + "/planted.cat", lib + "/x.cat", sys + "/a/b.cat",
                                       sys + "/a\\b.cat", sys + "/...cat", sys + "/.cat", sys + "/C:x.cat"}) {
            writeFile(planted, catalogueXml("planted", "Planted"));
        }
    }
};

TEST_F(HostileNamesTest, CatalogueLinksThatLeaveTheFolderAreRefusedLikeMissingFiles)
{
    const QStringList hostile = {"../x", "a/b", "a\\b", "..", "", "../../planted", data.path() + "/planted", "C:x"};
    QList<QPair<QString, QString>> links;
    for (const QString& name : hostile) {
        // No file has the id "none", so the search by id cannot find a library after the name is
        // refused.
        links << qMakePair(name, QStringLiteral("none"));
    }
    // An ordinary link placed last shows that the refusals before it do not end the load.
    links << qMakePair(QStringLiteral("Lib A"), QStringLiteral("a"));
    writeFile(sys + "/Army.cat", catalogueXml("army", "Army", links));

    LogCapture log;
    CatalogueService service;
    EXPECT_EQ(run(service.loadCatalogue("sys_main", "Army"))->id, QStringLiteral("army"));
    QStringList ids;
    for (const auto& library : service.libraries()) {
        ids << library->id;
    }
    // Each refused link ends as a library that cannot be found: an empty catalogue.
    QStringList expected(hostile.size(), QString());
    expected << "a";
    EXPECT_EQ(ids, expected);
    int refusals = 0;
    for (const QString& m : log.messages(LogLevel::Warning)) {
        refusals += m.startsWith("Refusing the game-data name") ? 1 : 0;
    }
    // Exactly one warning for each of the eight names; the link to Lib A must not add one.
    EXPECT_EQ(refusals, hostile.size());
}

TEST_F(HostileNamesTest, GameSystemNamesThatLeaveTheLibraryAreRefusedLikeMissingFolders)
{
    for (const QString& name : {QString(".."), QString(), QString("."), QString("../.."), QString("sys_main/.."),
                                QString("..\\.."), data.path()}) {
        SCOPED_TRACE(name.toStdString());
        // A new capture for every name, so each must log a refusal of its own and cannot pass on
        // an earlier one's.
        LogCapture log;
        CatalogueService service;
        EXPECT_TRUE(failureOf(service.loadGameSystem(name)).contains("No .gst file found"));
        EXPECT_TRUE(run(service.loadCatalogues(name)).isEmpty());
        EXPECT_TRUE(failureOf(service.loadCatalogue(name, "planted")).contains("No .cat file found"));
        // Loading a library does not fail as the calls above do; it gives an empty catalogue. The
        // id "planted" is passed as well, so the search by id must not reach the planted files
        // either.
        EXPECT_TRUE(run(service.loadLibrary(name, "planted", "planted"))->id.isEmpty());
        EXPECT_TRUE(log.contains("Refusing the game-data name"));
    }
    // The same calls with plain names still work among the planted files, so the refusals above
    // are not due to a broken setup.
    CatalogueService service;
    EXPECT_EQ(run(service.loadGameSystem("sys_main"))->id, QStringLiteral("gs"));
    EXPECT_EQ(run(service.loadLibrary("sys_main", "Lib A", "a"))->id, QStringLiteral("a"));
}

#ifdef Q_OS_UNIX
// A plain name can still reach outside through a link in the folder.
TEST_F(HostileNamesTest, LinksInsideTheFolderThatPointOutsideAreNotFollowed)
{
    writeFile(data.path() + "/escaped.cat", catalogueXml("escaped", "Escaped"));
    // Two kinds of link are tried: a catalogue file inside a real game system folder, and a whole
    // game system folder inside the library.
    ASSERT_TRUE(QFile::link(data.path() + "/escaped.cat", sys + "/Escape.cat"));
    QDir().mkpath(data.path() + "/elsewhere");
    writeFile(data.path() + "/elsewhere/Rules.gst", "<gameSystem id=\"planted\" name=\"Planted\"/>");
    ASSERT_TRUE(QFile::link(data.path() + "/elsewhere", lib + "/linked_main"));

    LogCapture log;
    CatalogueService service;
    // Both the name and the id fit the linked file, so neither way of finding a library may follow
    // the link.
    EXPECT_TRUE(run(service.loadLibrary("sys_main", "Escape", "escaped"))->id.isEmpty());
    EXPECT_TRUE(failureOf(service.loadCatalogue("sys_main", "Escape")).contains("No .cat file found"));
    EXPECT_TRUE(failureOf(service.loadGameSystem("linked_main")).contains("No .gst file found"));
    EXPECT_TRUE(log.contains("Refusing the game-data name"));
    EXPECT_TRUE(log.contains("Refusing the game-data file \"Escape.cat\""));

    GameSystemService library(nullptr);
    EXPECT_EQ(failureOf(library.deleteGameSystem("linked_main")),
              QStringLiteral("Exception: Game system directory not found"));
    // Deleting through the link could have emptied the folder it points to; the file there must
    // still exist.
    EXPECT_TRUE(QFileInfo::exists(data.path() + "/elsewhere/Rules.gst"));
}
#endif

// ---- Real game data through the loopback fake -------------------------------------------------

class RealDataDownloadTest : public DownloadFixture {};

TEST_F(RealDataDownloadTest, DownloadLandsEveryFileByteIdenticalAndTheCatalogueLoads)
{
    const QString source = bsdataDir();
    VARNHOLD_REQUIRE_REAL_DATA(!source.isEmpty());
    // Registers every file of the folder under the commit "real1" and returns how many there were.
    const int count = github.setBranchFromFolder("BSData", "wh40k-10e", "main", "real1", source);
    ASSERT_EQ(count, 47);

    auto githubService = makeService();
    GameSystemService library(githubService);
    QStringList progress;
    run(library.downloadGameSystem("BSData/wh40k-10e", "main", [&](const QString& t) { progress << t; }));
    // The total is announced before the first file, and the last message must account for all of
    // them.
    EXPECT_EQ(progress.first(), QStringLiteral("Found 47 files to download"));
    EXPECT_EQ(progress.last(), QStringLiteral("Downloaded 47 of 47 files (100.0%)"));
    // One download asks for the rules database once, not once per file.
    EXPECT_EQ(rules->refetches, 1);

    const QString folder = data.path() + "/BSData/wh40k-10e_main";
    // Walks the source and not the download, so a file that never arrived reads as empty and shows
    // up as a difference.
    QDirIterator it(source, QDir::Files);
    int compared = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_EQ(readFile(folder + "/" + it.fileName()), readFile(path)) << it.fileName().toStdString();
        ++compared;
    }
    // Guards against a loop that found no files and so compared nothing.
    EXPECT_EQ(compared, 47);
    // The folder name joins the repository and the branch: "wh40k-10e" and "main".
    EXPECT_EQ(run(library.getDownloadedGameSystems()), QStringList({"wh40k-10e_main"}));

    CatalogueService catalogues;
    LogCapture log;
    // Catalogues are loaded by file name; the name inside the document is longer, as the check
    // below shows.
    const auto marines = run(catalogues.loadCatalogue("wh40k-10e_main", "Imperium - Space Marines"));
    EXPECT_FALSE(log.contains("Refusing the game-data name")); // real names all pass the checks
    EXPECT_EQ(marines->name, QStringLiteral("Imperium - Adeptus Astartes - Space Marines"));
    QStringList names;
    for (const auto& lib : catalogues.libraries()) {
        names << lib->name;
        // A library that could not be found or read would be an empty catalogue, recognisable by
        // its missing id.
        EXPECT_FALSE(lib->id.isEmpty()) << "a library failed to load";
    }
    EXPECT_TRUE(names.contains("Imperium - Agents of the Imperium")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("Library - Astartes Heresy Legends"));
    EXPECT_TRUE(names.contains("Imperium - Imperial Knights - Library"));
}

} // namespace
