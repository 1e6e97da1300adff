// The player's version of a roster that does not read as a roster is kept
// where the other files set aside are: army_lists/unreadable/.

#include "cloud/internal/sync_local_rosters.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold;

TEST(KeptCopy, AVersionThatIsNoRosterGoesWithTheOtherUnreadableFiles)
{
    QTemporaryDir data;
    // Files are written only for a version that reads as a roster.
    SyncLocalRosters local(nullptr, data.path());
    const QByteArray bytes = "<roster id=\"ab12-cd-ef\" name=\"Cut";
    const auto kept = test::run(local.keepPlayerVersion(QStringLiteral("ab12-cd-ef"), bytes,
                                                        QStringLiteral("Mine (your version)"), QStringLiteral("gh34-ij-kl")));
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->id.isEmpty());
    const QString folder = QDir(data.path()).filePath(QStringLiteral("army_lists/unreadable"));
    EXPECT_EQ(QFileInfo(kept->name).absolutePath(), folder);
    QFile file(kept->name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_FALSE(QDir(data.path()).exists(QStringLiteral("army_lists_unreadable")));
}
