// What stays on screen when the disk refuses a write: the choice the player
// made is kept for the session where the app keeps it in memory (the sort
// order, the theme), and a switch shows what is stored; and a folders file
// that does not decode or cannot be read is kept aside before a new folder
// replaces it.

#include "journey.h"
#include "steps.h"

#include "core/memory_credential_store.h"
#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

const QStringList kSortKeys = {QStringLiteral("name"),  QStringLiteral("detachment"), QStringLiteral("faction"),
                               QStringLiteral("force"), QStringLiteral("gameSystem"), QStringLiteral("lastModified")};

// The keys whose entries the open Sort menu draws ticked.
QStringList tickedSortEntries(Journey& j)
{
    QStringList ticked;
    for (const QString& key : kSortKeys) {
        QQuickItem* entry = j.item(QStringLiteral("sort-menu-") + key);
        if (entry && entry->property("checked").toBool()) {
            ticked << key;
        }
    }
    return ticked;
}

// The settings page's item, rolled well inside the page: found at its edge,
// it may still lie under the bar below the page.
QQuickItem* reach(Journey& j, const QString& objectName, QQuickItem* scroll)
{
    if (!j.scrollToItem(objectName, scroll)) {
        return nullptr;
    }
    j.drag(scroll, QPointF(0, -scroll->height() / 3));
    return j.scrollToItem(objectName, scroll);
}

// Sorting while the store refuses writes: said, the order chosen kept for the
// session, and the menu ticks that order alone, also after another refusal.
TEST(OfflineJourney, ASortOrderTheFullDiskRefusesIsKeptWithOneTick)
{
    Journey j;
    storeRosters(j, 2);
    ASSERT_FALSE(HasFatalFailure());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    openSection(j, QStringLiteral("All Lists"));
    ASSERT_FALSE(HasFatalFailure());

    j.credentials().setFailingWrites(true, QStringLiteral("The disk is full"));
    // The last pick is the order already chosen: nothing changes, and its tick stays.
    for (const QString& key : {QStringLiteral("name"), QStringLiteral("faction"), QStringLiteral("faction")}) {
        SCOPED_TRACE(key.toStdString());
        j.click(j.item(QStringLiteral("sort-button")));
        j.click(j.item(QStringLiteral("sort-menu-") + key));
        ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("sort-menu")); }));
        EXPECT_TRUE(j.waitForText(QStringLiteral("The sort order could not be saved.")));
        j.click(j.item(QStringLiteral("sort-button")));
        j.item(QStringLiteral("sort-menu"));
        EXPECT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
        EXPECT_EQ(tickedSortEntries(j), QStringList{key});
        j.shot(QStringLiteral("sort-refused-") + key);
        j.key(Qt::Key_Escape);
        ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("sort-menu")); }));
        EXPECT_TRUE(j.waitForNoText(QStringLiteral("The sort order could not be saved.")));
    }
    j.credentials().setFailingWrites(false);
    j.stop();
}

// Settings changed while nothing can be written: a display switch and the overlay's
// switch are drawn as stored (off), the theme chosen stays for the session.
TEST(OfflineJourney, SettingsTheFullDiskRefusesShowWhatTheAppKeeps)
{
    Journey j;
    SmallFileSystem disk(j.dataDir(), 16 * 1024 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here; the screen tests cover a write that fails";
    }
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("settings-button")));
    j.item(QStringLiteral("settings-page"));
    QQuickItem* scroll = j.item(QStringLiteral("settings-scroll"));
    // The switches are kept in the secure store, the theme in a file.
    j.credentials().setFailingWrites(true, QStringLiteral("The disk is full"));
    disk.fillLeaving(0);

    QQuickItem* folders = reach(j, QStringLiteral("switch-showFactionFolders"), scroll);
    ASSERT_NE(folders, nullptr);
    ASSERT_FALSE(folders->property("checked").toBool());
    j.click(folders);
    EXPECT_TRUE(j.waitForText(QStringLiteral("The setting could not be saved.")));
    EXPECT_TRUE(j.waitFor([&] { return !folders->property("checked").toBool(); })) << "the switch is drawn on";
    j.shot(QStringLiteral("switch-refused"));

    QQuickItem* overlay = reach(j, QStringLiteral("overlay-enable"), scroll);
    ASSERT_NE(overlay, nullptr);
    j.click(overlay);
    EXPECT_TRUE(j.waitForText(QStringLiteral("Failed to toggle overlay server")));
    EXPECT_TRUE(j.waitFor([&] { return !overlay->property("checked").toBool(); })) << "the overlay switch is drawn on";
    j.shot(QStringLiteral("overlay-refused"));

    const QColor before = j.window()->grabWindow().pixelColor(5, 5);
    j.click(j.scrollTo(QStringLiteral("Cream"), scroll));
    EXPECT_TRUE(j.waitForText(QStringLiteral("The theme could not be saved.")));
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("The theme could not be saved.")));
    EXPECT_NE(j.window()->grabWindow().pixelColor(5, 5), before) << "the theme did not stay";
    j.shot(QStringLiteral("theme-kept"));
    j.credentials().setFailingWrites(false);
    disk.free();
    j.stop();
}

// A folders.json with one bad record beside a good folder, or a link in the
// file's place: the app says the file was kept aside; a folder created then is
// written, and what was kept aside still holds every byte of the old one (a
// link still leads to the file it led to, unwritten).
TEST(OfflineJourney, ADamagedOrUnreadableFoldersFileIsKeptAsideBeforeANewFolderIsWritten)
{
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a bad record");
        Journey j;
        storeRosters(j, 1);
        ASSERT_FALSE(HasFatalFailure());
        const QByteArray kept = QStringLiteral(R"([%1{"id":"ok-folder","name":"Ok Folder","armyListIds":["%2"]}])")
                                    .arg(link ? QString() : QStringLiteral(R"({"id":7,"name":"Bad"},)"), storedRosterId(0))
                                    .toUtf8();
        const QTemporaryDir elsewhere;
        const QString target = link ? QDir(elsewhere.path()).filePath(QStringLiteral("folders.json"))
                                    : j.dataFile(QStringLiteral("folders.json"));
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(kept);
        }
        if (link) {
            ASSERT_TRUE(QFile::link(target, j.dataFile(QStringLiteral("folders.json"))));
        }
        j.start();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(j.waitForText(QStringLiteral("Your folders could not be read; the file was kept as folders.json.damaged-")));
        j.shot(link ? QStringLiteral("folders-link-kept-aside") : QStringLiteral("folders-kept-aside"));
        const QStringList aside = QDir(j.dataDir()).entryList({QStringLiteral("folders.json.damaged-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);

        j.click(j.item(QStringLiteral("create-button")));
        j.click(j.text(QStringLiteral("Create Folder")));
        answer(j, QStringLiteral("Club Night"));
        EXPECT_TRUE(j.waitForText(QStringLiteral("Club Night")));
        const auto stored = [&](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        EXPECT_TRUE(j.waitFor([&] { return stored(j.dataFile(QStringLiteral("folders.json"))).contains("Club Night"); }));
        EXPECT_FALSE(QFileInfo(j.dataFile(QStringLiteral("folders.json"))).isSymLink());
        EXPECT_EQ(stored(j.dataFile(aside.first())), kept);
        if (link) {
            EXPECT_EQ(stored(target), kept);
        }
        j.stop();
    }
}

} // namespace
} // namespace varnhold::test
