/*
 * Checks the rules by which a sync picks its action for a single list, for each list of a full
 * sync and for the folders, together with the folder fingerprints and the pause between runs. The
 * list and folder tests hand plain values to a decision function and compare the returned enum, so
 * no server, storage or engine takes part. An empty optional stands for a version that the server
 * or the device doesn't have. The backoff test is the one that carries state: a single object
 * lives through all its steps, so their order matters.
 */
#include "cloud/internal/sync_decisions.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::sync;
using namespace std::chrono_literals;

namespace {

std::optional<qint64> none = std::nullopt;

} // namespace

TEST(SyncDecisions, SingleListTable)
{
    using D = SingleListDecision;
    struct Row {
        bool serverHolds;
        std::optional<qint64> server, known;
        bool dirty;
        D expected;
    };
    // Two present versions are compared first: 5 on the server over a known 4 wins even when the
    // list is dirty. Only at 5 and 5 does the dirty flag choose between Upload and NoChange. With
    // no known version the flag is ignored, hence the pair of AdoptTransition rows.
    const Row rows[] = {
        {false, none, none, false, D::Create},
        {false, none, 4, true, D::Create},
        {true, none, 4, true, D::Timestamp},
        {true, 5, none, true, D::AdoptTransition},
        {true, 5, none, false, D::AdoptTransition},
        {true, 5, 4, true, D::DiscardLocalDirty},
        {true, 5, 4, false, D::Adopt},
        {true, 5, 5, false, D::NoChange},
        {true, 5, 5, true, D::Upload},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.serverHolds << ' ' << r.server.value_or(-1) << ' '
                                        << r.known.value_or(-1) << ' ' << r.dirty);
        EXPECT_EQ(decideSingleList(r.serverHolds, r.server, r.known, r.dirty), r.expected);
    }
}

TEST(SyncDecisions, FullSyncListTableTakesTheFirstMatchingRow)
{
    using D = FullListDecision;
    struct Row {
        bool deleted, handled, serverHolds;
        std::optional<qint64> server, known;
        bool dirty;
        D expected;
    };
    // Rows overlap on purpose to fix the precedence. The first is both deleted and handled and
    // must give SkipDeleted; the second, at 7 over 6 and dirty, would be DiscardLocalDirty if
    // handled were not tested earlier.
    const Row rows[] = {
        {true, true, true, 7, 7, true, D::SkipDeleted},
        {false, true, true, 7, 6, true, D::SkipHandled},
        {false, false, false, none, 3, true, D::UploadNew},
        {false, false, true, none, 3, false, D::UploadNew}, // held without a version
        {false, false, true, 7, 7, false, D::NoOp},
        {false, false, true, 8, none, true, D::AdoptTransition},
        {false, false, true, 8, 7, true, D::DiscardLocalDirty},
        {false, false, true, 8, 7, false, D::Adopt},
        {false, false, true, 7, 7, true, D::UploadAgreed},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.expected));
        EXPECT_EQ(decideFullList(r.deleted, r.handled, r.serverHolds, r.server, r.known, r.dirty), r.expected);
    }
}

TEST(SyncDecisions, FolderTableWithTheSafetyRule)
{
    using D = FolderDecision;
    struct Row {
        const char* name;
        FolderDecisionInput in;
        D expected;
    };
    auto in = [](std::optional<qint64> v, std::optional<qint64> k, bool dirty, bool equal, int local, int snap,
                 int remote, QStringList missing = {}, QSet<QString> byUser = {}) {
        FolderDecisionInput i;
        i.serverVersion = v;
        i.known = k;
        i.dirty = dirty;
        i.fingerprintsEqual = equal;
        i.localCount = local;
        i.snapshotCount = snap;
        i.remoteCount = remote;
        i.missingIds = missing;
        i.deletedByUser = byUser;
        return i;
    };
    // The safety rows turn on folders that vanished locally without the user deleting them. With 2
    // local folders against 3 remote, a missing f2 gives AdoptSafety, but Upload once f2 is in
    // deletedByUser. Every missing id needs that excuse: with f2 and f3 gone and only f2 deleted
    // by the user, the server's copy is still taken. If the server is down to 2 as well, the
    // upload removes nothing there and goes ahead.
    const Row rows[] = {
        {"no server version", in(none, 4, true, false, 2, 2, 2), D::Legacy},
        {"first sync, already equal", in(5, none, false, true, 2, 0, 2), D::AdoptTransition},
        {"first sync, empty server", in(5, none, true, false, 2, 0, 0), D::UploadTransitionEmptyServer},
        {"first sync, server has folders", in(5, none, true, false, 1, 0, 3), D::AdoptServerCanonical},
        {"behind and dirty", in(5, 4, true, false, 2, 2, 2), D::MergeUpload},
        {"behind and clean", in(5, 4, false, false, 2, 2, 3), D::Adopt},
        {"agreed and clean", in(5, 5, false, false, 2, 2, 2), D::NoOp},
        {"agreed, a folder added", in(5, 5, true, false, 4, 3, 3), D::Upload},
        {"agreed, a folder lost", in(5, 5, true, false, 2, 3, 3, {"f2"}), D::AdoptSafety},
        {"agreed, a folder deleted by the user", in(5, 5, true, false, 2, 3, 3, {"f2"}, {"f2"}), D::Upload},
        {"agreed, two lost, one by the user", in(5, 5, true, false, 1, 3, 3, {"f2", "f3"}, {"f2"}), D::AdoptSafety},
        {"agreed, server also lost it", in(5, 5, true, false, 2, 3, 2, {"f2"}), D::Upload},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(decideFolders(r.in), r.expected);
    }
}

TEST(SyncDecisions, LegacyFolderTableAndFingerprints)
{
    using D = LegacyFolderDecision;
    // The first argument is weighed against the third: 200 over 100 adopts, 50 uploads, and equal
    // values do nothing. The second argument decides here only when the first is missing.
    EXPECT_EQ(decideLegacyFolders(none, none, 100), D::NoOpNoKnownVersion);
    EXPECT_EQ(decideLegacyFolders(none, 3, 100), D::UploadEmpty);
    EXPECT_EQ(decideLegacyFolders(200, none, 100), D::Adopt);
    EXPECT_EQ(decideLegacyFolders(50, none, 100), D::Upload);
    EXPECT_EQ(decideLegacyFolders(100, none, 100), D::NoOp);

    EXPECT_EQ(shortFingerprint(QString()), QStringLiteral("empty"));
    // The value equals 97·31² + 98·31 + 99 = 96354, which is 0x17862, padded with zeros to eight
    // digits.
    EXPECT_EQ(shortFingerprint(QStringLiteral("abc")), QStringLiteral("00017862"));
    // Long texts stay within 31 bits.
    EXPECT_EQ(shortFingerprint(QString(500, QLatin1Char('z'))).size(), 8);

    auto f = [](const char* id, const char* name) { return std::make_shared<Folder>(id, name); };
    EXPECT_FALSE(folderStructureChanged({f("a", "A"), f("b", "B")}, {f("a", "A"), f("b", "B")}));
    EXPECT_TRUE(folderStructureChanged({f("a", "A")}, {f("a", "A"), f("b", "B")}));
    EXPECT_TRUE(folderStructureChanged({f("a", "A")}, {f("a", "Renamed")}));
    // The same two folders in another order count as a change, so order is part of the structure.
    EXPECT_TRUE(folderStructureChanged({f("a", "A"), f("b", "B")}, {f("b", "B"), f("a", "A")}));
}

TEST(SyncDecisions, BackoffScheduleOnAFakeClock)
{
    using Clock = SyncBackoff::Clock;
    const Clock::time_point t0{std::chrono::hours(1)};
    SyncBackoff b;
    EXPECT_EQ(b.delay(t0), std::nullopt) << "the first sync waits for nothing";

    struct Step {
        const char* name;
        std::chrono::milliseconds sinceLast; // when the next run starts
        std::optional<std::chrono::milliseconds> wait;
    };
    // Each run completes right after its wait.
    const Step steps[] = {
        {"first completion already recorded; 0.5 s later", 500ms, 1500ms},
        {"second run, 3 s later", 3000ms, std::nullopt},
        {"third completion in a row: the next waits for 10 s after it", 2500ms, 7500ms},
        {"and again 4 s after that one", 4000ms, 6000ms},
        {"a pause over 10 s starts again", 11000ms, std::nullopt},
        {"then 1 s later: the short rule", 1000ms, 1000ms},
    };
    Clock::time_point now = t0;
    b.recordCompletion(now);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        now += s.sinceLast;
        const auto wait = b.delay(now);
        EXPECT_EQ(wait, s.wait);
        // Moves the clock to the end of the wait, so each sinceLast counts from the previous
        // completion. The third completion falls at t0 + 5 s; the next run asks at 7.5 s and is
        // held for 7.5 s, until 15 s.
        now += wait.value_or(0ms);
        b.recordCompletion(now);
    }
    b.reset();
    EXPECT_EQ(b.consecutive(), 0);
    // Resetting clears the count but not the time of the last completion: 0.5 s after it, 1.5 s of
    // the minimum remain.
    EXPECT_EQ(b.delay(now + 500ms), 1500ms) << "a failure keeps the 2 s minimum";
}
