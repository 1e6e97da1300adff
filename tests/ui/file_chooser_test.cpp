// The app's own save-as dialog's state, over a temporary folder.

#include "ui/widgets/platform_service.h"
#include "ui/widgets/file_chooser.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// Folders are put in square brackets, so a plain string list shows name, order and kind at once: a
// folder Army reads "[Army]", a file "Army".
QStringList namesOf(const QVariantList& entries)
{
    QStringList names;
    for (const QVariant& entry : entries) {
        const QVariantMap map = entry.toMap();
        const QString name = map.value("name").toString();
        names << (map.value("folder").toBool() ? "[" + name + "]" : name);
    }
    return names;
}

// Opening for writing is enough to create an empty file. The fatal assertion needs a void function
// and leaves only this one, so the calling test goes on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// From wherever the chooser opened, up to the root and down one listed folder
// at a time to `path`, as a person would click.
void walkTo(FileChooser& chooser, const QString& path)
{
    // canGoUp() turns false at the root, which gives the parts below a known starting point.
    while (chooser.canGoUp()) {
        chooser.goUp();
    }
    // The leading slash would give an empty first part, which SkipEmptyParts drops: "/tmp/x" is
    // walked as "tmp", then "x".
    for (const QString& part : QDir::cleanPath(path).split('/', Qt::SkipEmptyParts)) {
        // A name that is not listed leaves the folder unchanged, so a failed step shows only in
        // the folder or path the caller compares afterwards.
        chooser.openFolder(part);
    }
}

} // namespace

TEST(FileChooser, ListsFoldersThenFilesOfTheKindAndWalksOnlyListedFolders)
{
    QTemporaryDir root;
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath("b-lists/inner"));
    ASSERT_TRUE(dir.mkpath("Army"));
    // Alpha.PDF must pass the filter despite its upper case, notes.txt must fail it, and
    // .hidden.pdf has the right extension but must stay out as a hidden file.
    for (const char* name : {"zeta.pdf", "Alpha.PDF", "notes.txt", ".hidden.pdf"}) {
        touch(dir.filePath(name));
    }

    FileChooser chooser;
    chooser.start("My_List.pdf", "Files", "pdf");
    EXPECT_EQ(chooser.fileName(), "My_List.pdf");
    EXPECT_EQ(chooser.filterText(), "Files (*.pdf)");
    walkTo(chooser, root.path());
    // Fatal, since the listing checked next would mean nothing for another folder.
    ASSERT_EQ(chooser.folder(), QDir::cleanPath(root.path()));
    EXPECT_EQ(namesOf(chooser.entries()), (QStringList{"[Army]", "[b-lists]", "Alpha.PDF", "zeta.pdf"}));

    chooser.openFolder("b-lists");
    EXPECT_EQ(namesOf(chooser.entries()), QStringList{"[inner]"});
    // b-lists lists only "inner", so each of these must leave the folder as it is. Names are
    // matched against the list and not resolved as paths, even where the first part is listed;
    // going up is left to goUp().
    for (const char* elsewhere : {"../..", "..", "/", "notthere", "inner/../.."}) {
        chooser.openFolder(elsewhere);
        EXPECT_EQ(chooser.folder(), dir.filePath("b-lists")) << elsewhere;
    }
    chooser.goUp();
    EXPECT_EQ(chooser.folder(), QDir::cleanPath(root.path()));
}

TEST(FileChooser, TakesTheNameAsTypedAndAddsTheExtension)
{
    FileChooser chooser;
    chooser.start("Strike_Force.rosz", "Files", "rosz");
    struct Case {
        QString typed;
        QString saved; // empty: cannot be saved under
    };
    // Only the extension asked for counts, whatever its case: old.ROSZ stays, while list.v2
    // becomes list.v2.rosz. Blanks go at both ends but stay inside the name. A name that is empty
    // after that, "..", or one with a slash cannot be saved under.
    const Case cases[] = {
        {"Strike_Force.rosz", "Strike_Force.rosz"},
        {"Crusade", "Crusade.rosz"},
        {"  Crusade night  ", "Crusade night.rosz"},
        {"old.ROSZ", "old.ROSZ"},
        {"list.v2", "list.v2.rosz"},
        {"", ""},
        {"   ", ""},
        {"..", ""},
        {"sub/name", ""},
    };
    QSignalSpy changed(&chooser, &FileChooser::fileNameChanged);
    for (const Case& c : cases) {
        chooser.setFileName(c.typed);
        EXPECT_EQ(chooser.canAccept(), !c.saved.isEmpty()) << qPrintable(c.typed);
        const QUrl file = chooser.chosenFile();
        // An empty URL becomes a null QString, which compares equal to the "" in the table.
        EXPECT_EQ(file.isEmpty() ? QString() : QFileInfo(file.toLocalFile()).fileName(), c.saved) << qPrintable(c.typed);
    }
    // Each keystroke tells the Save button at once, not only on Enter.
    EXPECT_EQ(changed.count(), static_cast<int>(std::size(cases)) - 1);
}

// The bridge sets the chooser up for each ask, answers with the chosen file,
// and the next save opens where the last one went.
TEST(FileChooser, TheBridgeAsksAnswersAndRemembersTheFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("exports"));
    QmlSaveFileDialog bridge;
    // The same chooser serves both asks, which lets the second one start in the folder of the
    // first.
    auto* chooser = qobject_cast<FileChooser*>(bridge.chooser());
    ASSERT_NE(chooser, nullptr);
    QObject::connect(&bridge, &QmlSaveFileDialog::requested, &bridge, [&](const QString& suggested) {
        EXPECT_EQ(chooser->fileName(), suggested);
        walkTo(*chooser, QDir(root.path()).filePath("exports"));
        chooser->setFileName("Ultramarines");
        const QUrl file = chooser->chosenFile();
        // The zero timer gives the answer from the event loop, after the requested signal has been
        // fully delivered. The URL is captured by value because the handler's local is gone by
        // then.
        QTimer::singleShot(0, &bridge, [&bridge, file] { bridge.finish(true, file); });
    });
    const auto path = test::run(bridge.chooseSavePath("Strike_Force.json", "Files", "json"));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, QDir(root.path()).filePath("exports/Ultramarines.json"));

    // Without this the first handler would run on the second ask too, walk the chooser and accept.
    // The null receiver and slot drop every connection of the signal.
    QObject::disconnect(&bridge, &QmlSaveFileDialog::requested, nullptr, nullptr);
    QObject::connect(&bridge, &QmlSaveFileDialog::requested, &bridge, [&] {
        EXPECT_EQ(chooser->folder(), QDir(root.path()).filePath("exports"));
        EXPECT_EQ(chooser->filterText(), "Files (*.pdf)");
        // A cancelled dialog must give an empty optional, not an empty path.
        QTimer::singleShot(0, &bridge, [&bridge] { bridge.finish(false, {}); });
    });
    EXPECT_FALSE(test::run(bridge.chooseSavePath("Strike_Force.pdf", "Files", "pdf")).has_value());
}

// Opening: files of any of the kinds, a name of this folder's files only, as it is.
TEST(FileChooser, OpensOnlyAFileOfTheFolder)
{
    QTemporaryDir root;
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath("shots"));
    for (const char* name : {"code.png", "photo.JPG", "notes.txt"}) {
        touch(dir.filePath(name));
    }
    FileChooser chooser;
    // Opening suggests no name, so nothing can be accepted until one is set.
    chooser.startOpen("Pictures", {"png", "jpg"});
    EXPECT_TRUE(chooser.opening());
    EXPECT_EQ(chooser.fileName(), QString());
    EXPECT_FALSE(chooser.canAccept());
    EXPECT_EQ(chooser.filterText(), "Pictures (*.png *.jpg)");
    walkTo(chooser, root.path());
    EXPECT_EQ(namesOf(chooser.entries()), (QStringList{"[shots]", "code.png", "photo.JPG"}));
    // "code" shows that opening adds no extension, unlike saving. "shots" exists but is a folder,
    // and "../code.png" is a path, not a name in this folder.
    for (const char* missing : {"code", "nothere.png", "shots", "../code.png"}) {
        chooser.setFileName(missing);
        EXPECT_FALSE(chooser.canAccept()) << missing;
        EXPECT_TRUE(chooser.chosenFile().isEmpty()) << missing;
    }
    chooser.setFileName("photo.JPG");
    EXPECT_TRUE(chooser.canAccept());
    EXPECT_EQ(chooser.chosenFile().toLocalFile(), dir.filePath("photo.JPG"));
    // A folder change re-asks whether the name can be opened.
    QSignalSpy changed(&chooser, &FileChooser::fileNameChanged);
    chooser.openFolder("shots");
    EXPECT_GE(changed.count(), 1);
    // The new folder is empty, so photo.JPG cannot be opened there although it could a moment ago.
    EXPECT_FALSE(chooser.canAccept());
}
