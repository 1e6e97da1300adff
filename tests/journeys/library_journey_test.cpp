// Looking after the stored rosters from the home screen: rename, duplicate,
// folders and delete, checked on screen and in the data folder.

#include "journey.h"
#include "steps.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

bool storedNamed(const Journey& j, const QStringList& names)
{
    const QStringList rosters = storedRosters(j);
    if (rosters.size() != names.size()) {
        return false;
    }
    for (const QString& name : names) {
        const QString attribute = QStringLiteral("name=\"%1\"").arg(name);
        if (std::none_of(rosters.begin(), rosters.end(), [&](const QString& r) { return r.contains(attribute); })) {
            return false;
        }
    }
    return true;
}

TEST(OfflineJourney, RenameDuplicateFileAndDeleteRosters)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Alpha"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("back-button")));
    openSection(j, QStringLiteral("All Lists"));

    rosterMenu(j, QStringLiteral("Alpha"), QStringLiteral("Rename"));
    answer(j, QStringLiteral("Bravo"));
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("Alpha")));
    EXPECT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("text-input-field")); })) << "the rename dialog stays open";
    EXPECT_TRUE(j.waitForText(QStringLiteral("Bravo")));
    EXPECT_TRUE(j.waitFor([&] { return storedNamed(j, {QStringLiteral("Bravo")}); }));
    j.shot(QStringLiteral("renamed"));

    rosterMenu(j, QStringLiteral("Bravo"), QStringLiteral("Duplicate"));
    answer(j, QStringLiteral("Bravo Copy"));
    EXPECT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("text-input-field")); })) << "the duplicate dialog stays open";
    EXPECT_TRUE(j.waitForText(QStringLiteral("Bravo Copy")));
    EXPECT_TRUE(j.waitFor([&] { return storedNamed(j, {QStringLiteral("Bravo"), QStringLiteral("Bravo Copy")}); }));
    j.shot(QStringLiteral("duplicated"));

    // A folder, and the copy filed in it.
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Folder")));
    answer(j, QStringLiteral("Club Night"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Club Night")));
    rosterMenu(j, QStringLiteral("Bravo Copy"), QStringLiteral("Add to Folder"));
    // The folder's entry in the dialog, once it shows (the header of the same name lies beneath).
    j.click(j.text(QStringLiteral("Club Night"), j.item(QStringLiteral("move-dialog"))));
    openSection(j, QStringLiteral("Club Night"));
    // The folder's tiles are the rows under its header.
    EXPECT_TRUE(j.waitFor([&] {
        for (QQuickItem* header : j.visibleItems()) {
            if (header->property("title").toString() != QStringLiteral("Club Night")) {
                continue;
            }
            const qreal below = header->mapToScene(QPointF(0, header->height())).y();
            for (QQuickItem* item : j.visibleItems()) {
                if (item->property("text").toString() == QStringLiteral("Bravo Copy")
                    && item->mapToScene(QPointF(0, 0)).y() >= below - 1) {
                    return true;
                }
            }
        }
        return false;
    })) << "the copy is not in the folder";
    j.shot(QStringLiteral("filed-in-folder"));

    // Deleting the copy leaves the original and its file.
    rosterMenu(j, QStringLiteral("Bravo Copy"), QStringLiteral("Delete"));
    j.click(j.item(QStringLiteral("confirm-button")));
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("Bravo Copy")));
    EXPECT_TRUE(j.waitFor([&] { return storedNamed(j, {QStringLiteral("Bravo")}); }));
    EXPECT_TRUE(j.showsText(QStringLiteral("Bravo")));
    j.shot(QStringLiteral("copy-deleted"));

    // All of it is there after a restart.
    j.restart();
    ASSERT_FALSE(HasFatalFailure());
    openSection(j, QStringLiteral("All Lists"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Bravo")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Club Night")));
    EXPECT_FALSE(j.showsText(QStringLiteral("Bravo Copy")));
    j.shot(QStringLiteral("after-restart"));

    // The open section stays open on the way back from the editor and from another tab.
    j.click(j.text(QStringLiteral("Bravo")));
    j.item(QStringLiteral("edit-roster-page"));
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));
    EXPECT_TRUE(j.waitFor([&] { return sectionOpen(j, QStringLiteral("All Lists")); }))
        << "All Lists closed on the way back from the editor";
    openTab(j, QStringLiteral("Reference"));
    openTab(j, QStringLiteral("Ostrel"));
    j.item(QStringLiteral("home-page"));
    EXPECT_TRUE(j.waitFor([&] { return sectionOpen(j, QStringLiteral("All Lists")); }))
        << "All Lists closed on the way back from another tab";
    EXPECT_TRUE(j.showsText(QStringLiteral("Bravo")));
    j.shot(QStringLiteral("all-lists-still-open"));
}

} // namespace
} // namespace varnhold::test
