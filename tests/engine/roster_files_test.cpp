// The one writer of roster files: which changes it makes, in which order, and
// what it refuses.

#include "engine/internal/roster_files.h"
#include "engine/internal/roster_library.h"
#include "engine/internal/roster_store.h"

#include "gamedata/army_list_parser.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTimer>

#include <semaphore>

using namespace varnhold;
using namespace varnhold::test;

namespace {

using Writer = IRosterFiles::Writer;
using Outcome = IRosterFiles::Outcome;

QByteArray readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct RosterFilesTest : ::testing::Test {
    QTemporaryDir dir;
    RosterFiles files;
    const QString id = QStringLiteral("lq3k2x1a-4f-z9");
    QString path() const { return dir.filePath(id + QStringLiteral(".xml")); }

    IRosterFiles::Answer apply(Writer writer, const QByteArray& bytes, std::optional<quint64> basedOn = std::nullopt,
                               bool remove = false)
    {
        return run(files.apply({.id = id, .path = path(), .bytes = bytes, .remove = remove, .writer = writer,
                                .basedOn = basedOn}));
    }
};

} // namespace

TEST_F(RosterFilesTest, AChangeDecidedOnWhatTheOtherWriterHasSinceChangedIsNeverMade)
{
    struct Case {
        const char* what;
        Writer first;    // what lands first, unconditionally
        Writer second;   // then this, based on the first's writer's count before it
        Outcome expected;
    };
    const Case cases[] = {
        {"the player's save over a server copy it never saw", Writer::Sync, Writer::Player, Outcome::Stale},
        {"a server copy over a save it never saw", Writer::Player, Writer::Sync, Outcome::Stale},
        {"the player's save after the player's own save", Writer::Player, Writer::Player, Outcome::Done},
        {"a server copy after a server copy", Writer::Sync, Writer::Sync, Outcome::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path());
        RosterFiles fresh;
        auto counts = [&](Writer w) { return w == Writer::Player ? fresh.counts(id).player : fresh.counts(id).sync; };
        // What the second writer saw of the first's changes: none yet.
        const quint64 seen = counts(c.first);
        ASSERT_EQ(run(fresh.apply({.id = id, .path = path(), .bytes = "first", .writer = c.first})).outcome,
                  Outcome::Done);
        const auto answer = run(fresh.apply({.id = id, .path = path(), .bytes = "second", .writer = c.second,
                                             .basedOn = seen}));
        EXPECT_EQ(answer.outcome, c.expected);
        EXPECT_EQ(readText(path()), c.expected == Outcome::Done ? QByteArray("second") : QByteArray("first"));
    }
}

TEST_F(RosterFilesTest, WhatTheFileAlreadyHoldsIsNotWrittenAgainNorCounted)
{
    ASSERT_EQ(apply(Writer::Player, "roster").outcome, Outcome::Done);
    const int writes = files.writesMade();
    bool accepted = false;
    const auto again = run(files.apply({.id = id, .path = path(), .bytes = "roster", .writer = Writer::Player,
                                        .accepted = [&] { accepted = true; }}));
    EXPECT_EQ(again.outcome, Outcome::Unchanged);
    EXPECT_FALSE(accepted); // no "modified" mark for it
    EXPECT_EQ(files.writesMade(), writes);
    EXPECT_EQ(files.counts(id).player, 1u);

    // Known from a read too: a roster opened and saved as it was.
    RosterFiles other;
    ASSERT_EQ(*run(other.read(id, path())), QByteArray("roster"));
    EXPECT_TRUE(other.holds(id, "roster"));
    EXPECT_EQ(run(other.apply({.id = id, .path = path(), .bytes = "roster", .writer = Writer::Player})).outcome,
              Outcome::Unchanged);

    // After a removal the same bytes are a change again.
    ASSERT_EQ(apply(Writer::Sync, {}, std::nullopt, true).outcome, Outcome::Done);
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(apply(Writer::Player, "roster").outcome, Outcome::Done);
    EXPECT_EQ(readText(path()), QByteArray("roster"));
}

TEST_F(RosterFilesTest, TheMarkIsSetBeforeTheFileChangesAndAReadWaitsForPendingWrites)
{
    std::binary_semaphore entered{0};
    std::binary_semaphore gate{0};
    files.setWriteFunction([&](const QString& p, const QByteArray& bytes) {
        entered.release();
        if (!gate.try_acquire_for(std::chrono::seconds(10))) {
            throw std::runtime_error("the gate never opened");
        }
        writeFileAtomically(p, bytes);
    });
    bool marked = false;
    auto save = files.apply({.id = id, .path = path(), .bytes = "edit", .writer = Writer::Player,
                             .accepted = [&] { marked = true; }});
    ASSERT_TRUE(entered.try_acquire_for(std::chrono::seconds(10)));
    // Held mid-write: marked already, counted already, not yet on disk.
    EXPECT_TRUE(marked);
    EXPECT_EQ(files.counts(id).player, 1u);
    EXPECT_FALSE(QFile::exists(path()));
    // A server copy decided now (before it saw the save) is refused at once.
    EXPECT_EQ(run(files.apply({.id = id, .path = path(), .bytes = "server", .writer = Writer::Sync,
                               .basedOn = 0})).outcome,
              Outcome::Stale);
    auto read = files.read(id, path());
    QTimer::singleShot(50, [&] { gate.release(); });
    EXPECT_EQ(*run(std::move(read)), QByteArray("edit"));
    EXPECT_EQ(run(std::move(save)).outcome, Outcome::Done);
}

// A read that waited for one write while the next save was accepted (its mark
// still on its way to the store) must not take the older bytes for what the
// file holds: a later save of those bytes would then be "unchanged" and the
// file would keep the save in between.
TEST_F(RosterFilesTest, AReadDoesNotTakeOlderBytesForTheFileWhileASaveWaitsForItsMark)
{
    std::binary_semaphore entered{0};
    std::binary_semaphore gate{0};
    files.setWriteFunction([&](const QString& p, const QByteArray& bytes) {
        if (bytes == "first") {
            entered.release();
            gate.try_acquire_for(std::chrono::seconds(10));
        }
        writeFileAtomically(p, bytes);
    });
    auto first = files.apply({.id = id, .path = path(), .bytes = "first", .writer = Writer::Player});
    ASSERT_TRUE(entered.try_acquire_for(std::chrono::seconds(10)));
    auto read = files.read(id, path());
    bool markStored = false;
    auto second = files.apply({.id = id, .path = path(), .bytes = "second", .writer = Writer::Player,
                               .stored = [&]() -> QCoro::Task<QString> {
                                   while (!markStored) {
                                       co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                                   }
                                   co_return QString();
                               }});
    gate.release();
    EXPECT_EQ(*run(std::move(read)), QByteArray("first"));
    markStored = true;
    EXPECT_EQ(run(std::move(second)).outcome, Outcome::Done);
    ASSERT_EQ(readText(path()), QByteArray("second"));

    // The player goes back to the first version and saves it.
    EXPECT_EQ(apply(Writer::Player, "first").outcome, Outcome::Done);
    EXPECT_EQ(readText(path()), QByteArray("first"));
}

TEST_F(RosterFilesTest, AFailedWriteForgetsWhatTheFileHolds)
{
    files.setRetryBaseDelayMs(1);
    files.setWriteFunction([](const QString&, const QByteArray&) { throw std::runtime_error("disk full"); });
    const auto failed = apply(Writer::Player, "edit");
    EXPECT_EQ(failed.outcome, Outcome::Failed);
    EXPECT_EQ(failed.failure, QStringLiteral("disk full"));
    EXPECT_FALSE(files.holds(id, "edit")); // so the same bytes are tried again
    files.setWriteFunction([](const QString& p, const QByteArray& b) { writeFileAtomically(p, b); });
    EXPECT_EQ(apply(Writer::Player, "edit").outcome, Outcome::Done);

    // The same bytes asked for again while their write is on its way (the editor's
    // back right after an edit): not "unchanged" when that write fails.
    std::binary_semaphore gate{0};
    files.setWriteFunction([&](const QString&, const QByteArray&) {
        gate.try_acquire_for(std::chrono::seconds(10));
        throw std::runtime_error("disk full");
    });
    auto first = files.apply({.id = id, .path = path(), .bytes = "second edit", .writer = Writer::Player});
    auto again = files.apply({.id = id, .path = path(), .bytes = "second edit", .writer = Writer::Player});
    files.setWriteFunction([](const QString& p, const QByteArray& b) { writeFileAtomically(p, b); });
    gate.release();
    EXPECT_EQ(run(std::move(first)).outcome, Outcome::Failed);
    EXPECT_EQ(run(std::move(again)).outcome, Outcome::Done);
    EXPECT_EQ(readText(path()), QByteArray("second edit"));
}

// A server copy whose write failed left the file as the player's saves made
// it: a save based on that is made, not refused as an edit of another
// device's version.
TEST_F(RosterFilesTest, AServerCopyThatNeverLandedLeavesTheNextSaveItsRoster)
{
    files.setRetryBaseDelayMs(1);
    ASSERT_EQ(apply(Writer::Player, "mine").outcome, Outcome::Done);
    const quint64 seen = files.counts(id).sync;
    files.setWriteFunction([](const QString&, const QByteArray&) { throw std::runtime_error("I/O error"); });
    EXPECT_EQ(apply(Writer::Sync, "theirs", files.counts(id).player).outcome, Outcome::Failed);
    files.setWriteFunction([](const QString& p, const QByteArray& b) { writeFileAtomically(p, b); });
    EXPECT_EQ(files.counts(id).sync, seen);
    EXPECT_EQ(apply(Writer::Player, "mine, edited", seen).outcome, Outcome::Done);
    EXPECT_EQ(readText(path()), QByteArray("mine, edited"));
}

TEST(KeptCopies, TheCopyIsTheRosterWithItsOwnIdAndAName)
{
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<roster id=\"old-id\" name=\"Strike &amp; Hold\" points=\"5\">"
                           "<forces><force id=\"f\" name=\"Army Roster\"/></forces></roster>\n";
    const auto copy = renamedRosterXml(xml, QStringLiteral("new-id"), QStringLiteral("Strike & Hold (your \"version\")"));
    ASSERT_TRUE(copy);
    const ArmyListMetadata summary = ArmyListParser::parseMetadataOnly(QString::fromUtf8(*copy));
    EXPECT_EQ(summary.id, QStringLiteral("new-id"));
    EXPECT_EQ(summary.name, QStringLiteral("Strike & Hold (your \"version\")"));
    // Everything past the root element is the player's, byte for byte.
    EXPECT_TRUE(copy->endsWith(xml.mid(xml.indexOf("<forces>"))));
    EXPECT_FALSE(renamedRosterXml("not a roster", QStringLiteral("x"), QStringLiteral("y")));

    const QDateTime when(QDate(2026, 12, 16), QTime(10, 32, 7));
    const QString first = keptCopyName(QStringLiteral("Vanguard"), when, {});
    EXPECT_EQ(first, QStringLiteral("Vanguard (your version, 16 Dec 10.32.07)"));
    const QString second = keptCopyName(QStringLiteral("Vanguard"), when, {first});
    const QString third = keptCopyName(QStringLiteral("Vanguard"), when, {first, second});
    EXPECT_NE(second, first);
    EXPECT_NE(third, second);
    EXPECT_NE(third, first);

    // Copies named in one second on two installations differ by their ids' marks.
    const QString onOne = keptCopyName(QStringLiteral("Vanguard"), when, {}, QStringLiteral("mj2x9k1q-4f-z9"));
    const QString onOther = keptCopyName(QStringLiteral("Vanguard"), when, {}, QStringLiteral("mj2x9k1q-7b-c2"));
    EXPECT_EQ(onOne, QStringLiteral("Vanguard (your version, 16 Dec 10.32.07, 4fz9)"));
    EXPECT_NE(onOne, onOther);
    EXPECT_TRUE(keptCopyName(QStringLiteral("Vanguard"), when, {onOne}, QStringLiteral("mj2x9k1q-4f-z9"))
                    .startsWith(QStringLiteral("Vanguard (your version 2, ")));
}

// A kept copy's name is one the player could have typed: renaming it needs no
// character taken out first.
TEST(KeptCopies, TheCopysNamePassesTheNameRule)
{
    const QDateTime when(QDate(2026, 12, 17), QTime(20, 22, 37));
    QStringList taken;
    for (const QString& copyId : {QString(), QStringLiteral("mj2x9k1q-4f-z9"), QString(), QStringLiteral("mj2x9k1q-4f-z9")}) {
        const QString name = keptCopyName(QStringLiteral("Vanguard"), when, taken, copyId);
        EXPECT_EQ(RosterLibrary::getListNameValidationError(name), std::nullopt) << name.toStdString();
        EXPECT_FALSE(taken.contains(name)) << name.toStdString();
        taken << name;
    }
    EXPECT_EQ(RosterLibrary::getListNameValidationError(keptCopyName(QStringLiteral("  "), when, {})), std::nullopt);
}
