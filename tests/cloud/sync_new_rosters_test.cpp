// New rosters of this device on their way up: each goes up as soon as it is
// made, copies kept by a sync included, and its listing on the server says
// what its file says.

#include "sync_fixture.h"

#include "support/qt_printers.h"

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

QString text(const Json& record, const char* key)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// Uploaded before the library lists it (an import synced at once): there is
// no summary yet, and the listing comes from the file itself.
TEST_F(SyncTest, ARosterNotYetListedGoesUpWithTheNameAndPointsItsFileHolds)
{
    auto a = makeDevice();
    startEngine(*a);
    const auto imported = [](const QString& id) {
        return QStringLiteral("<?xml version=\"1.0\"?>\n<roster id=\"%1\" name=\"Strike &quot;Force&quot; &amp; Co\" "
                              "gameSystemId=\"sys-10e\" gameSystemName=\"wh40k-10e_main\" points=\"160\" "
                              "detachment=\"Gladius Task Force\"><forces/></roster>\n").arg(id);
    };
    // One by a single-list sync, one by a full sync.
    a->write(kListA, imported(kListA));
    run(a->engine->markListModified(kListA, nowMicros(), false));
    EXPECT_EQ(run(a->engine->syncSingleListOnly(kListA)), SyncResult::createdRemote);
    a->write(kListB, imported(kListB));
    run(a->engine->markListModified(kListB, nowMicros(), false));
    EXPECT_EQ(run(a->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
    for (const QString& id : {kListA, kListB}) {
        SCOPED_TRACE(id.toStdString());
        const auto listed = backend.list(id);
        ASSERT_TRUE(listed);
        EXPECT_EQ(text(*listed, "name"), QStringLiteral("Strike \"Force\" & Co"));
        EXPECT_EQ(listed->value("points", 0), 160);
        EXPECT_EQ(text(*listed, "detachment"), QStringLiteral("Gladius Task Force"));
        EXPECT_EQ(text(*listed, "gameSystemName"), QStringLiteral("wh40k-10e_main"));
    }
    // A listed roster still goes up as the library lists it.
    a->host.summaries.insert(kListA, {QStringLiteral("Renamed"), QStringLiteral("WH40K 10e"), 2000, std::nullopt});
    save(*a, kListA, QStringLiteral("Strike Force"), QStringLiteral("edited"));
    EXPECT_EQ(run(a->engine->syncSingleListOnly(kListA)), SyncResult::localUploaded);
    EXPECT_EQ(text(*backend.list(kListA), "name"), QStringLiteral("Renamed"));
    EXPECT_EQ(backend.list(kListA)->value("points", 0), 2000);
}

// The player's version kept as a copy when another device's version replaced
// or deleted the roster reaches the server as soon as the sync that kept it
// ends, not with the next full sync minutes later.
TEST_F(SyncTest, ACopyKeptByASyncGoesUpAsSoonAsTheSyncEnds)
{
    enum class By { FullSync, SingleListSync };
    enum class Other { Edited, Deleted };
    struct Case {
        const char* what;
        By by;
        Other other;
    };
    const Case cases[] = {
        {"replaced by a full sync", By::FullSync, Other::Edited},
        {"replaced by a single-list sync", By::SingleListSync, Other::Edited},
        {"deleted, found by a full sync", By::FullSync, Other::Deleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.clearAccount();
        auto a = makeDevice();
        auto b = makeDevice();
        startEngine(*a);
        startEngine(*b);
        syncedOnBoth(*a, *b, kListA, QStringLiteral("Vanguard"));
        ASSERT_FALSE(HasFailure());
        if (c.other == Other::Edited) {
            save(*b, kListA, QStringLiteral("Vanguard"), QStringLiteral("from b"));
            ASSERT_EQ(run(b->engine->syncSingleListOnly(kListA)), SyncResult::localUploaded);
        } else {
            run(b->engine->markListDeleted(kListA));
            clock->advance(30s);
            ASSERT_EQ(run(b->engine->runFullSync(SyncKind::Manual)), ListPhaseOutcome::Completed);
        }

        save(*a, kListA, QStringLiteral("Vanguard"), QStringLiteral("from a"));
        clock->advance(30s);
        if (c.by == By::FullSync) {
            run(a->engine->runFullSync(SyncKind::Manual));
        } else {
            run(a->engine->syncSingleListOnly(kListA));
        }
        QStringList copies = a->rosterIds();
        copies.removeAll(kListA);
        ASSERT_EQ(copies.size(), 1);
        const QString copy = copies.first();
        const auto up = backend.list(copy);
        ASSERT_TRUE(up) << "the copy waits for the next full sync";
        EXPECT_TRUE(text(*up, "name").startsWith(QStringLiteral("Vanguard (your version, ")));
        EXPECT_TRUE(text(*up, "rosterData").contains(QStringLiteral("from a")));
        EXPECT_FALSE(a->engine->listsDirty().contains(copy));
        // The other device gets it with its next sync.
        clock->advance(30s);
        run(b->engine->runFullSync(SyncKind::Manual));
        EXPECT_TRUE(b->rosterIds().contains(copy));
    }
}
