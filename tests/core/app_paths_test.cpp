/*
 * Checks how the data directory named by VARNHOLD_DATA_DIR is found and created, and what happens
 * when it cannot be. A plain file standing where a folder is needed makes an attempt fail; the
 * request is then tried once more about half a second later. The failing tests count the Severe
 * records, one for each failed attempt, to tell how far the request got.
 */
#include "core/app_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/test_env.h"

using namespace varnhold;

TEST(AppPaths, OverrideIsCreatedAndGiven)
{
    test::TempDataDir dir;
    const QString nested = dir.filePath("deeper/still");
    qputenv("VARNHOLD_DATA_DIR", nested.toUtf8());
    const QString got = test::run(getAppDataDirectory());
    EXPECT_EQ(got, QDir(nested).absolutePath());
    EXPECT_TRUE(QDir(nested).exists());
}

TEST(AppPaths, FailsTwiceThenThrowsWithBothRecords)
{
    test::TempDataDir dir;
    // A file where the folder should be: it can never be created.
    const QString blocker = dir.filePath("blocker");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("VARNHOLD_DATA_DIR", (blocker + "/data").toUtf8());

    test::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    try {
        test::run(getAppDataDirectory());
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral(
            "Failed to get application directory after retry. This may be a platform channel "
            "issue. Error: ")));
    }
    EXPECT_GE(clock.elapsed(), 450); // coarse timers may fire a little early
    const QStringList severe = log.messages(LogLevel::Severe);
    // Stops the test here if a record is missing, since both are indexed next.
    ASSERT_EQ(severe.size(), 2);
    EXPECT_TRUE(severe[0].startsWith(QStringLiteral("Error getting app data directory: ")));
    EXPECT_TRUE(severe[1].startsWith(QStringLiteral("Retry failed: ")));
}

TEST(AppPaths, SecondRequestAfterHalfASecondMaySucceed)
{
    test::TempDataDir dir;
    const QString blocker = dir.filePath("blocker");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The file has the folder's own name here, so once it is removed at 200 ms the second attempt,
    // at about 500 ms, can create the folder.
    qputenv("VARNHOLD_DATA_DIR", blocker.toUtf8());
    // The obstacle goes away while the retry waits.
    QTimer::singleShot(200, [blocker] { QFile::remove(blocker); });

    test::LogCapture log;
    const QString got = test::run(getAppDataDirectory());
    EXPECT_EQ(got, blocker);
    EXPECT_TRUE(QDir(blocker).exists());
    // Exactly one record shows that the first attempt did meet the file and the second did not
    // fail.
    EXPECT_EQ(log.messages(LogLevel::Severe).size(), 1);
}
