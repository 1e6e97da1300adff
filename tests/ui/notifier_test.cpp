// The snackbar queue: messages of one action in turn, a later action's
// message superseding the earlier ones.

#include "support/test_env.h"

#include "ui/widgets/notifier.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

struct Shown {
    explicit Shown(Notifier& n)
    {
        QObject::connect(&n, &Notifier::currentChanged, &context, [this, &n] {
            if (n.isShowing()) {
                titles << n.currentTitle();
            }
        });
    }
    QObject context;
    QStringList titles;
};

} // namespace

TEST(NotifierTest, MessagesOfOneActionShowInTurn)
{
    Notifier n;
    Shown shown(n);
    n.show("Copied", "Content copied to clipboard", 300);
    n.show("Saved", "File saved successfully", 300);
    EXPECT_EQ(n.queuedCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return !n.hasAny(); }, std::chrono::seconds(3)));
    EXPECT_EQ(shown.titles, QStringList({"Copied", "Saved"}));
}

// "Successfully logged in" and what came with it do not show after the
// sign-out that followed: the sign-out's message comes next, and soon.
TEST(NotifierTest, LaterActionSupersedesEarlierMessages)
{
    Notifier n;
    Shown shown(n);
    n.show("Success", "Successfully logged in", 4000);
    n.show("Sync", "Sync started", 4000);
    ASSERT_FALSE(waitUntil([] { return false; }, std::chrono::milliseconds(Notifier::kSameActionMs + 200)));
    QElapsedTimer since;
    since.start();
    n.show("Signed Out", "You have been signed out", 3000);
    EXPECT_EQ(n.queuedCount(), 1); // the sync message dropped
    ASSERT_TRUE(waitUntil([&] { return n.currentTitle() == u"Signed Out"; }, std::chrono::seconds(5)));
    EXPECT_LT(since.elapsed(), 2000);
    ASSERT_TRUE(waitUntil([&] { return !n.hasAny(); }, std::chrono::seconds(5)));
    EXPECT_EQ(shown.titles, QStringList({"Success", "Signed Out"}));
}
