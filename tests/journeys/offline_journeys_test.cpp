// Journeys through the assembled app without a connection: what a player
// does on a machine that has never been online, checked by what the window
// shows and what the data folder keeps.

#include "journey.h"
#include "steps.h"

#include "app/app_root.h"
#include "support/pipe_watch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace varnhold::test {
namespace {

// The app's style and renderer, set once before the first window.
class JourneyEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        AppRoot::prepareApplication();
        // Caches and settings of the journeys stay out of the user's folders.
        QStandardPaths::setTestModeEnabled(true);
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new JourneyEnvironment);

// Named pipes in the places of the data folder's files: the start reads or
// writes none of them and waits on none, and the home screen shows.
TEST(OfflineJourney, PipesInTheDataFolderDoNotHoldTheStart)
{
    Journey j;
    const QStringList files{QStringLiteral("preferences.ini"), QStringLiteral("39voradata/processed_data.json"),
                            QStringLiteral("logs/varnhold.log"), QStringLiteral("folders.json"),
                            QStringLiteral("all_lists_order.json"), QStringLiteral("app_log.txt")};
    std::vector<std::unique_ptr<PipeWatch>> watches;
    for (const QString& file : files) {
        const QString path = j.dataFile(file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << file.toStdString();
        watches.push_back(std::make_unique<PipeWatch>(path));
    }
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(j.waitForText(QStringLiteral("All Lists")));
    j.stop();
    for (qsizetype i = 0; i < files.size(); ++i) {
        EXPECT_FALSE(watches[i]->stop()) << "the start waited on " << files[i].toStdString();
    }
}

TEST(OfflineJourney, FirstStartWithoutGameDataThenWithItAndANewRoster)
{
    Journey j;
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    openSection(j, QStringLiteral("All Lists"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("No rosters yet")));
    j.shot(QStringLiteral("first-start-empty"));

    // Without game data the form offers no game system.
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Roster")));
    QQuickItem* systems = j.item(QStringLiteral("game-system-combo"));
    ASSERT_NE(systems, nullptr);
    EXPECT_EQ(systems->property("count").toInt(), 0);
    j.shot(QStringLiteral("create-roster-without-game-data"));
    j.click(j.item(QStringLiteral("create-roster-back")));
    j.item(QStringLiteral("home-page"));

    // The game data copied in, as a download leaves it, is listed at the next start.
    j.stop();
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Journey Marines"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());
    j.shot(QStringLiteral("new-roster-editor"));

    // Back home, the roster is listed, and its file is on disk.
    j.click(j.item(QStringLiteral("back-button")));
    openSection(j, QStringLiteral("All Lists"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Journey Marines")));
    j.shot(QStringLiteral("home-with-roster"));
    ASSERT_TRUE(j.waitFor([&] { return storedRosters(j).size() == 1; }));
    EXPECT_TRUE(storedRosters(j).first().contains(QStringLiteral("name=\"Journey Marines\"")));
}

} // namespace
} // namespace varnhold::test
