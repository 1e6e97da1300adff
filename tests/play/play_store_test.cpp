// The play view's store on a disk that fills up: a write either lands whole,
// every earlier key kept, or is refused with the disk's words and leaves the
// file as it was.

#include "play/play_store.h"

#include "support/full_disk.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// About 3 KB of tracking keys, as a few games leave them.
QList<std::pair<QString, QString>> trackingKeys()
{
    QList<std::pair<QString, QString>> keys;
    for (int i = 0; i < 32; ++i) {
        keys.append({QStringLiteral("used_weapons_player1_roster-%1").arg(i),
                     QStringLiteral("unit-%1|Plasma pistol:1,unit-%1|Krak grenade:1,unit-%1|Melta bombs:2").arg(i)});
    }
    return keys;
}

} // namespace

TEST(PlayStoreOnAFullDisk, AWriteThatDoesNotFitIsRefusedAndTheStoreStaysWhole)
{
    int refused = 0;
    for (const qint64 free : {0, 4096, 8192, 12288, 16384, 24576, 131072}) {
        SCOPED_TRACE(testing::Message() << free << " B free");
        SmallFileSystem disk(512 * 1024);
        if (!disk.mounted()) {
            GTEST_SKIP() << "no small file system can be mounted here";
        }
        const QString path = disk.filePath(QStringLiteral("preferences.ini"));
        IniPlayStore store(path);
        for (const auto& [key, value] : trackingKeys()) {
            store.write(key, value);
        }
        const QByteArray before = readAll(path);
        ASSERT_GT(before.size(), 3000);

        disk.fillLeaving(free);
        const QString opponent(20000, u'o');
        try {
            store.write(QStringLiteral("opponent_list_xml"), opponent);
        } catch (const std::exception& e) {
            ++refused;
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("The disk is full"))) << e.what();
            EXPECT_EQ(readAll(path), before);
            continue;
        }
        // Written: read from the disk itself, the earlier keys and the new text whole.
        const PreferenceValues stored = parsePreferenceIni(readAll(path));
        EXPECT_EQ(stored.value(QStringLiteral("opponent_list_xml")), opponent);
        for (const auto& [key, value] : trackingKeys()) {
            EXPECT_EQ(stored.value(key), value) << key.toStdString();
        }
    }
    EXPECT_GT(refused, 0);
}
