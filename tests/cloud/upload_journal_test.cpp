// The journal of this device's uploads on a disk that fills up and after a
// kill: a line that did not fit is taken back, a line a kill cut short stays
// a line of its own, and what came after either is known after a restart.

#include "cloud/internal/upload_journal.h"

#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold;
using varnhold::test::DiskThatFillsUp;
using varnhold::test::SmallFileSystem;

namespace {

SentUpload upload(const QString& id, qint64 base)
{
    return SentUpload{id, base, UploadJournal::hashOf(id.toUtf8())};
}

// Known as this device's own by a journal read afresh, as after a restart.
bool knownAfterRestart(const QString& path, const SentUpload& sent)
{
    UploadJournal journal(path);
    return journal.isOwn(sent.id, sent.base + 1, sent.id.toUtf8());
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// An append that crosses the edge of the file's last page on a full disk: the
// part that fitted in the page is taken back, and the next append, once there
// is space, is a line the journal reads again.
TEST(UploadJournal, AnAppendTheDiskRefusesAtAPageEdgeLeavesNothingAndTheNextOneIsRead)
{
    SmallFileSystem disk(256 * 1024);
    QTemporaryDir fallback;
    const QString path = QDir(disk.mounted() ? disk.path() : fallback.path()).filePath(QStringLiteral("uploads.jsonl"));
    DiskThatFillsUp room{1 << 30};
    UploadJournal journal(path);
    if (!disk.mounted()) {
        FileWriteOptions options;
        options.write = std::ref(room);
        journal.setWriteOptions(options);
    }
    const SentUpload first = upload(QStringLiteral("first-aa-bb"), 3);
    ASSERT_TRUE(journal.record({first}));
    const QByteArray before = readAll(path);
    ASSERT_LT(before.size(), 4096);

    // More lines than the rest of the page the first line is in takes.
    std::vector<SentUpload> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back(upload(QStringLiteral("many%1-aa-bb").arg(i), 7));
    }
    disk.fillLeaving(0);
    room.room = 4096 - before.size();
    EXPECT_FALSE(journal.record(many));
    EXPECT_EQ(readAll(path), before) << "the part that fitted stayed";

    disk.free();
    room.room = 1 << 30;
    const SentUpload next = upload(QStringLiteral("next-aa-bb"), 9);
    ASSERT_TRUE(journal.record({next}));
    EXPECT_TRUE(knownAfterRestart(path, first));
    EXPECT_TRUE(knownAfterRestart(path, next)) << "glued to what the refused append left: " << readAll(path).toStdString();
    EXPECT_FALSE(knownAfterRestart(path, many.front())) << "an upload never sent is known as sent";
}

// A kill in the middle of an append leaves its line cut short; the next
// append starts a line of its own and is read after a restart.
TEST(UploadJournal, ALineAKillCutShortIsSkippedAndNeverGluedToTheNext)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uploads.jsonl"));
    const SentUpload first = upload(QStringLiteral("first-aa-bb"), 1);
    ASSERT_TRUE(UploadJournal(path).record({first}));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(R"({"id":"torn-aa-bb","base":2,"content":"4d8bbe11-4a)");
    }

    const SentUpload after = upload(QStringLiteral("after-aa-bb"), 5);
    {
        UploadJournal restarted(path);
        ASSERT_TRUE(restarted.record({after}));
    }
    EXPECT_TRUE(knownAfterRestart(path, first));
    EXPECT_TRUE(knownAfterRestart(path, after)) << readAll(path).toStdString();
    EXPECT_FALSE(knownAfterRestart(path, upload(QStringLiteral("torn-aa-bb"), 2)));
}

// A compaction a kill stopped leaves its temporary file; the next start removes it.
TEST(UploadJournal, TheTemporaryFileOfAStoppedCompactionIsRemovedAtStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uploads.jsonl"));
    const SentUpload first = upload(QStringLiteral("first-aa-bb"), 1);
    ASSERT_TRUE(UploadJournal(path).record({first}));
    QFile leftover(path + QStringLiteral(".Ab3dE9"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("{\"id\":");
    leftover.close();
    EXPECT_TRUE(knownAfterRestart(path, first));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("uploads.jsonl")});
}
