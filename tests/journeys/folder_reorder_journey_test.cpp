// Rosters reordered inside a folder of the home screen by dragging their
// handles with the mouse: the order on screen, folders.json and the account's
// folders on the backend all follow, and the list itself does not scroll.

#include "journey.h"
#include "steps.h"

#include "fakes/fake_cloud_stack.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

const QString kAdaId = QStringLiteral("ada-0001");
const QString kFolder = QStringLiteral("Club Night");
const QStringList kNames{QStringLiteral("Roster 0"), QStringLiteral("Roster 1"), QStringLiteral("Roster 2")};

QStringList idsOf(const QStringList& names)
{
    QStringList ids;
    for (const QString& name : names) {
        ids << storedRosterId(int(kNames.indexOf(name)));
    }
    return ids;
}

// The roster ids of the folder in folders.json.
QStringList storedOrder(const Journey& j)
{
    QFile file(j.dataFile(QStringLiteral("folders.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QJsonValue folder : QJsonDocument::fromJson(file.readAll()).array()) {
        if (folder[QStringLiteral("name")].toString() == kFolder) {
            return folder[QStringLiteral("armyListIds")].toVariant().toStringList();
        }
    }
    return {};
}

// The roster ids of the folder as the account holds it on the backend.
QStringList syncedOrder(const FakeCloudStack& stack)
{
    const FakeJson state = stack.backend.state();
    const FakeJson accounts = state.value("accounts", FakeJson::object());
    const auto account = accounts.find(kAdaId.toStdString());
    if (account == accounts.end()) {
        return {};
    }
    QStringList ids;
    for (const FakeJson& folder : account->value("folders", FakeJson::array())) {
        if (folder.value("name", std::string()) == kFolder.toStdString() && !folder.contains("deletedAt")) {
            for (const FakeJson& id : folder.value("armyListIds", FakeJson::array())) {
                ids << QString::fromStdString(id.get<std::string>());
            }
        }
    }
    return ids;
}

// The folder's roster names, top to bottom as the window shows them.
QStringList shownOrder(Journey& j)
{
    QList<QQuickItem*> names;
    for (const QString& name : kNames) {
        if (QQuickItem* item = j.findText(name)) {
            names << item;
        }
    }
    std::sort(names.begin(), names.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
    });
    QStringList out;
    for (QQuickItem* item : names) {
        out << item->property("text").toString();
    }
    return out;
}

// Presses the roster's ≡ handle, moves the mouse by `rows` tiles in small
// steps and lets go; `shot` names a picture taken while the tile is held.
void dragByHandle(Journey& j, const QString& roster, double rows, const QString& shot)
{
    QQuickItem* name = j.text(roster);
    ASSERT_NE(name, nullptr);
    QQuickItem* handle = j.besides(name, QStringLiteral("drag-handle"));
    ASSERT_NE(handle, nullptr) << roster.toStdString() << " has no handle";
    // One tile's pitch: from this roster's name to the next one's.
    QList<qreal> tops;
    for (const QString& other : kNames) {
        tops << j.text(other)->mapToScene(QPointF(0, 0)).y();
    }
    std::sort(tops.begin(), tops.end());
    const qreal pitch = tops[1] - tops[0];
    ASSERT_GT(pitch, 20);

    QQuickWindow* w = j.window();
    const QPointF start = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
    const QPointF end = start + QPointF(0, rows * pitch);
    QTest::mouseMove(w, start.toPoint());
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start.toPoint());
    constexpr int kMoves = 16;
    for (int i = 1; i <= kMoves; ++i) {
        QTest::mouseMove(w, (start + (end - start) * i / kMoves).toPoint(), 10);
    }
    j.settle();
    j.shot(shot);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, end.toPoint());
    j.settle();
}

TEST(OnlineJourney, RostersDraggedByTheirHandlesReorderTheirFolder)
{
    FakeCloudStack stack;
    stack.addAccount(QStringLiteral("ada@example.org"), FakeCloudStack::demoPassword(), kAdaId, QStringLiteral("Ada"));
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    storeRosters(j, int(kNames.size()));
    ASSERT_FALSE(HasFatalFailure());
    useStandIns(j, stack);
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    // Signed in, so that the folders go to the account.
    clickUntil(j, [&j] { return j.findItem(QStringLiteral("settings-button")); },
               [&j] { return j.findItem(QStringLiteral("settings-page")) != nullptr; });
    j.typeInto(j.item(QStringLiteral("account-email")), QStringLiteral("ada@example.org"));
    j.typeInto(j.item(QStringLiteral("account-password")), FakeCloudStack::demoPassword());
    j.click(j.item(QStringLiteral("account-log-in")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Logged in as: Ada")));
    clickUntil(j, [&j] { return j.findItem(QStringLiteral("back-button")); },
               [&j] { return j.findItem(QStringLiteral("home-page")) != nullptr; });
    ASSERT_NE(j.item(QStringLiteral("home-page")), nullptr);
    // The sign-in's sync has sent the rosters before the folder is made.
    ASSERT_TRUE(j.waitFor([&] { return stack.backend.listIds(kAdaId).size() == kNames.size(); },
                          std::chrono::seconds(30)));

    // A folder holding the three rosters, filed in order from All Lists.
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Folder")));
    answer(j, kFolder);
    ASSERT_TRUE(j.waitForText(kFolder));
    openSection(j, QStringLiteral("All Lists"));
    for (const QString& name : kNames) {
        rosterMenu(j, name, QStringLiteral("Add to Folder"));
        j.click(j.text(kFolder, j.item(QStringLiteral("move-dialog"))));
        ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("move-dialog")) && j.popupsAtRest(); }));
    }
    ASSERT_TRUE(j.waitFor([&] { return storedOrder(j) == idsOf(kNames); })) << storedOrder(j).join(", ").toStdString();
    // All Lists closed: the names on screen are the folder's tiles.
    j.click(j.text(QStringLiteral("All Lists")));
    ASSERT_TRUE(j.waitFor([&] { return !sectionOpen(j, QStringLiteral("All Lists")); }));
    openSection(j, kFolder);
    ASSERT_TRUE(j.waitFor([&] { return shownOrder(j) == kNames; })) << shownOrder(j).join(", ").toStdString();
    ASSERT_TRUE(j.waitFor([&] { return syncedOrder(stack) == idsOf(kNames); }, std::chrono::seconds(30)))
        << stack.backend.state().value("accounts", FakeJson::object()).dump();

    QQuickItem* list = j.item(QStringLiteral("home-sections"));
    ASSERT_NE(list, nullptr);
    const qreal contentY = list->property("contentY").toReal();

    // The first roster dragged below the third: it goes last.
    dragByHandle(j, QStringLiteral("Roster 0"), 2.8, QStringLiteral("roster-held-by-its-handle"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(list->property("contentY").toReal(), contentY) << "the list scrolled under the handle";
    const QStringList down{QStringLiteral("Roster 1"), QStringLiteral("Roster 2"), QStringLiteral("Roster 0")};
    EXPECT_TRUE(j.waitFor([&] { return shownOrder(j) == down; })) << shownOrder(j).join(", ").toStdString();
    EXPECT_TRUE(j.waitFor([&] { return storedOrder(j) == idsOf(down); })) << storedOrder(j).join(", ").toStdString();
    EXPECT_TRUE(j.waitFor([&] { return syncedOrder(stack) == idsOf(down); }, std::chrono::seconds(30)))
        << "the folder sync did not send the new order: " << syncedOrder(stack).join(", ").toStdString();
    j.shot(QStringLiteral("roster-dropped-last"));

    // And the last one dragged back to the top.
    dragByHandle(j, QStringLiteral("Roster 0"), -2.2, QStringLiteral("roster-held-going-up"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(list->property("contentY").toReal(), contentY) << "the list scrolled under the handle";
    EXPECT_TRUE(j.waitFor([&] { return shownOrder(j) == kNames; })) << shownOrder(j).join(", ").toStdString();
    EXPECT_TRUE(j.waitFor([&] { return storedOrder(j) == idsOf(kNames); })) << storedOrder(j).join(", ").toStdString();
    EXPECT_TRUE(j.waitFor([&] { return syncedOrder(stack) == idsOf(kNames); }, std::chrono::seconds(30)))
        << syncedOrder(stack).join(", ").toStdString();
    j.shot(QStringLiteral("roster-dropped-first"));
    const QString warned = j.warnings().join(u'\n');
    EXPECT_FALSE(warned.contains(QStringLiteral("RosterTile")) || warned.contains(QStringLiteral("HomeScreen")))
        << warned.toStdString();
}

} // namespace
} // namespace varnhold::test
