// Journeys through the roster editor's export dialog to the outside list
// tools, against their loopback stand-ins.

#include "journey.h"
#include "steps.h"

#include "fakes/fake_cloud_stack.h"
#include "fakes/fake_list_tools.h"
#include "play/play_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

// The opponent the play view keeps goes to Auspex Array beside the player's
// roster. The tool refuses the share here, so nothing is opened in a browser.
TEST(ExportJourney, AuspexArrayIsSentTheOpponentThePlayViewKeeps)
{
    FakeCloudStack stack;
    FakeListTools tools;
    tools.setAuspex(FakeListTools::Auspex::ToolError);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    useStandIns(j, stack);
    j.setEnv(QStringLiteral("VARNHOLD_AUSPEX_ARRAY_URL"), tools.baseUrl());
    FakeJson visible;
    visible["visible"] = FakeJson{{"booleanValue", true}};
    stack.documents.setDocument(QStringLiteral("config/auspexarray"), visible);
    // Stored as the play view stores the opponent chosen there.
    QFile opponent(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/gamedata/fixtures/small_roster.xml"));
    ASSERT_TRUE(opponent.open(QIODevice::ReadOnly));
    IniPlayStore(j.dataFile(QStringLiteral("preferences.ini")))
        .write(QStringLiteral("opponent_list_xml"), QString::fromUtf8(opponent.readAll()));

    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Export Test"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("share-button")));
    j.click(j.text(QStringLiteral("Integrations")));
    j.click(j.text(QStringLiteral("Auspex Array")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Open Auspex Array")));
    j.click(j.text(QStringLiteral("Open")));
    ASSERT_TRUE(j.waitFor([&] { return !tools.auspexRequests().isEmpty(); }));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Failed to export to Auspex Array: Roster too large")));

    const QJsonObject body = QJsonDocument::fromJson(tools.auspexRequests().constFirst().body).object();
    EXPECT_EQ(body.value(QStringLiteral("attacker")).toObject().value(QStringLiteral("filename")).toString(),
              QStringLiteral("Export_Test.json"));
    const QJsonObject defender = body.value(QStringLiteral("defender")).toObject();
    ASSERT_FALSE(defender.isEmpty()) << tools.auspexRequests().constFirst().body.left(300).constData();
    EXPECT_EQ(defender.value(QStringLiteral("encoding")).toString(), QStringLiteral("utf8"));
    EXPECT_TRUE(defender.value(QStringLiteral("filename")).toString().endsWith(QStringLiteral(".json")));
    // The roster JSON of the stored opponent, its name escaped as JSON escapes it.
    EXPECT_TRUE(defender.value(QStringLiteral("contents")).toString().contains(QStringLiteral(R"(Strike \"Force\" & Co)")))
        << defender.value(QStringLiteral("contents")).toString().left(300).toStdString();
}

} // namespace
} // namespace varnhold::test
