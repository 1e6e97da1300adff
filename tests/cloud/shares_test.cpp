/*
 * Exercises roster sharing from both ends: building the request body, posting it, looking a share
 * up by id and reading its payload back. The client tests run against a fake backend that records
 * requests and bearer tokens and can be told to fail, while the payload tests call the parsing and
 * body code directly with no client at all. The largest test carries a roster built from real game
 * data through XML, link and download, then compares the XML at both ends.
 */
#include "cloud_fixture.h"

#include "cloud/cloud_ids.h"
#include "core/error.h"
#include "engine/app_controller.h"
#include "gamedata/army_list_parser.h"

#include "../engine/pool_context.h"
#include "../engine/real_roster.h"

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Builds the roster in memory from the Space Marines data: one force, then its detachment, then
// each listed unit. Returns null if the catalogue is absent or any entry cannot be added, so
// callers must check before using it.
ArmyListPtr twoThousandPointRoster()
{
    const auto data = realdata::loadSpaceMarines(bsdataDir());
    if (!data.catalogue) {
        return nullptr;
    }
    PoolContext context(data.gameSystem, data.catalogue, data.libraries);
    realdata::DefaultRosterBuilder builder(context.pools);
    auto roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), QStringLiteral("Gladius Strike"));
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->catalogue = data.catalogue->name;
    // Set by hand, not summed from the units added below; the share test expects this same 1995 in
    // the sent payload.
    roster->points = 1995;
    auto force = Force::create();
    force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
    force->name = QStringLiteral("Army Roster");
    force->catalogueId = data.catalogue->id;
    force->catalogueName = data.catalogue->name;
    roster->addForce(force);
    auto detachment = builder.addUnit(*force, QStringLiteral("Detachment"));
    if (!detachment
        || !builder.addFromLinkedGroup(*detachment, *builder.rootEntry(QStringLiteral("Detachment")),
                                       QStringLiteral("Gladius Task Force"))) {
        return nullptr;
    }
    for (const auto& name : realdata::spaceMarineUnits()) {
        if (!builder.addUnit(*force, name)) {
            return nullptr;
        }
    }
    return roster;
}

} // namespace

// Share a real roster and open the link from a second data folder.
TEST_F(CloudTest, SharedRealRosterOpensTheSameFromAnotherDataFolder)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    ArmyListPtr roster = twoThousandPointRoster();
    ASSERT_TRUE(roster);
    const QString xml = ArmyListParser::generateXml(*roster);

    // Declared outside the block because the link is the one thing handed on: the first data
    // folder and the sharing client are gone before the reader starts.
    QString link;
    {
        TempDataDir first;
        auto sharer = makeClient();
        run(sharer->signInWithEmailAndPassword(kEmail, kPassword));
        const QString own = *run(sharer->getIdToken());
        const SharedArmyList payload = run(SharedArmyList::fromArmyList(roster, xml));
        EXPECT_EQ(payload.detachment, QStringLiteral("Gladius Task Force"));
        link = run(sharer->createSharedList(payload));
        // The anonymous token served that one request; the user's own is untouched.
        EXPECT_EQ(run(sharer->getIdToken()), own);
        EXPECT_NE(backend.bearerTokens().constLast(), QStringLiteral("Bearer ") + own);
        const Json sent = backend.sharePayload(backend.shareIds().constLast());
        EXPECT_EQ(sent["catalogue"], "Space Marines");
        EXPECT_EQ(sent["points"], 1995);
        // The roster sets no stratagems, and the body still carries the key with an empty array.
        EXPECT_EQ(sent["stratagems"], Json::array());
    }

    TempDataDir second;
    // A fresh store leaves the sharer's sign-in behind, and the reader never signs in, so opening
    // the link must work without an account.
    credentials = std::make_shared<MemoryCredentialStore>();
    auto reader = makeClient();
    AppControllerServices services;
    services.sharedLists = reader.get();
    AppController controller(services);
    IRosterRepository& library = controller.repository();
    const QString shareId = shareIdOfLink(link);
    ASSERT_FALSE(shareId.isEmpty()) << link.toStdString();
    const ArmyListPtr opened = run(library.loadSharedList(shareId));
    ASSERT_TRUE(opened);
    // Comparing regenerated XML covers the whole roster at once, so anything the XML holds that is
    // lost or reordered on the way shows up here.
    EXPECT_EQ(ArmyListParser::generateXml(*opened), xml);
    // Payload downloads never carry a token.
    for (const auto& r : backend.http().requests()) {
        if (r.path.startsWith(QStringLiteral("/payloads/"))) {
            EXPECT_TRUE(r.header("Authorization").isEmpty());
        }
    }
}

TEST(SharePayload, OlderPayloadShapesAreReadWithTheirAllowances)
{
    struct Case {
        const char* payload;
        const char* rosterData;
        const char* gameSystem;
        qint64 points;
        const char* stratagems; // "" for none
    };
    // Row one reads "xml" in place of "rosterData" and turns the string "1995" into 1995. In row
    // two "rosterData" wins over "xml", and the stratagem array becomes compact JSON text. A
    // stratagem string is kept as it stands. Points of "abc", 12.5 or null all give 0 without
    // throwing.
    const Case cases[] = {
        {R"J({"xml": "<roster/>", "gameSystem": "40k", "points": "1995"})J", "<roster/>", "40k", 1995, ""},
        {R"J({"rosterData": "<a/>", "xml": "<b/>", "points": 1500, "stratagems": [{"name": "x"}]})J", "<a/>", "", 1500,
         R"J([{"name":"x"}])J"},
        {R"J({"points": "abc", "stratagems": "[]"})J", "", "", 0, "[]"},
        {R"J({"points": 12.5})J", "", "", 0, ""},
        {R"J({"points": null})J", "", "", 0, ""},
    };
    for (const Case& c : cases) {
        const SharedArmyList list = SharedArmyList::parseSharePayload(Json::parse(c.payload), QStringLiteral("s1"));
        EXPECT_EQ(list.id, QStringLiteral("s1"));
        EXPECT_EQ(list.rosterData, QString::fromUtf8(c.rosterData)) << c.payload;
        // An absent value and an empty one compare equal here, so these rows do not tell the two
        // apart.
        EXPECT_EQ(list.gameSystemName.value_or(QString()), QString::fromUtf8(c.gameSystem)) << c.payload;
        EXPECT_EQ(list.points, c.points) << c.payload;
        EXPECT_EQ(list.stratagems.value_or(QString()), QString::fromUtf8(c.stratagems)) << c.payload;
    }
    // The allowances end here: a name of the wrong type, or a payload that is not an object,
    // throws.
    EXPECT_THROW(SharedArmyList::parseSharePayload(Json::parse(R"J({"name": 5})J"), QStringLiteral("s")), std::exception);
    EXPECT_THROW(SharedArmyList::parseSharePayload(Json::array(), QStringLiteral("s")), std::exception);
}

TEST(SharePayload, RequestBodySendsTheFactionAndEmptyDefaults)
{
    SharedArmyList list;
    list.name = QStringLiteral("L");
    // The faction is what follows the last " - ", trimmed: the first name is cut to "Space
    // Wolves", and "  Orks  ", having no separator, only loses its spaces.
    for (const auto& [catalogue, sent] : {std::pair{"Imperium - Adeptus Astartes - Space Wolves", "Space Wolves"},
                                          std::pair{"  Orks  ", "Orks"}}) {
        list.catalogue = QString::fromUtf8(catalogue);
        const Json body = list.shareRequestBody();
        EXPECT_EQ(body["catalogue"], sent);
        EXPECT_EQ(body["detachment"], "");
        EXPECT_EQ(body["armyRules"], Json::array());
        EXPECT_FALSE(body.contains("id"));
    }
    // Valid JSON but not an array, so building the body throws.
    list.stratagems = QStringLiteral("{}");
    EXPECT_ANY_THROW(list.shareRequestBody());
}

TEST_F(CloudTest, ShareLookupTellsMissingFromFailedAndGuardsThePayloadAddress)
{
    auto client = makeClient();
    backend.setShare(QStringLiteral("known"), Json{{"name", "A"}, {"rosterData", "<roster/>"}});
    // An unknown id gives an empty result, not an exception; the failures below throw instead.
    EXPECT_FALSE(run(client->getSharedList(QStringLiteral("unknown"))));
    EXPECT_EQ(run(client->getSharedList(QStringLiteral("known")))->name, QStringLiteral("A"));

    struct Case {
        const char* name;
        QString payloadUrl;
        bool allowLoopbackHttp;
        qint64 maxBytes;
    };
    // Each row spoils one thing and leaves the rest acceptable, so a refusal can be pinned on it.
    // The size row, for instance, uses the working address with a cap of 8 bytes, where the others
    // allow 1 << 20, or 1048576.
    const Case refused[] = {
        {"plain HTTP to another host", QStringLiteral("http://example.org/p"), true, 1 << 20},
        {"plain HTTP without the test setting", backend.baseUrl() + QStringLiteral("/payloads/known"), false, 1 << 20},
        {"file address", QStringLiteral("file:///etc/passwd"), true, 1 << 20},
        {"over the size cap", backend.baseUrl() + QStringLiteral("/payloads/known"), true, 8},
        {"missing payload", backend.baseUrl() + QStringLiteral("/payloads/none"), true, 1 << 20},
        {"no address", QString(), true, 1 << 20},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        CloudSettings s = settings();
        s.payloads.allowLoopbackHttp = c.allowLoopbackHttp;
        s.payloads.maxBytes = c.maxBytes;
        // Made anew for each row, since the payload limits are part of the settings a client is
        // created with.
        auto guarded = FirebaseRestService::create(s, makeStore(credentials));
        backend.setPayloadUrl(QStringLiteral("known"), c.payloadUrl);
        EXPECT_THROW(run(guarded->getSharedList(QStringLiteral("known"))), KindedError);
    }
    // Puts back a working address. The last row left it empty, and the lookups below would then
    // throw whatever the fault was.
    backend.setPayloadUrl(QStringLiteral("known"), backend.baseUrl() + QStringLiteral("/payloads/known"));

    // Hang belongs in the list because the lookup must give up by itself and throw; a client that
    // waited forever would stall the test.
    for (Fault fault : {Fault::ServerError, Fault::Redirect, Fault::InvalidUtf8, Fault::Hang}) {
        backend.setFault(fault);
        EXPECT_ANY_THROW(run(client->getSharedList(QStringLiteral("known")))) << int(fault);
    }
    backend.setFault(Fault::None);
    // A share id that is not one never reaches the backend.
    backend.http().clearRequests();
    // The count was cleared just before, so zero requests shows the id was refused before anything
    // was sent.
    EXPECT_THROW(run(client->getSharedList(QStringLiteral("../etc"))), KindedError);
    EXPECT_EQ(backend.http().requestCount(), 0);
}

TEST_F(CloudTest, ProfileSharesNeedTheUsersOwnTokenAndA201)
{
    auto client = makeClient();
    SharedArmyList list;
    list.name = QStringLiteral("Mine");
    // Tried before signing in: unlike createSharedList, this call does not fall back to an
    // anonymous token.
    EXPECT_THROW(run(client->createProfileShare(list)), KindedError);
    run(client->signInWithEmailAndPassword(kEmail, kPassword));
    const QString link = run(client->createProfileShare(list));
    EXPECT_FALSE(shareIdOfLink(link).isEmpty());
    EXPECT_EQ(backend.bearerTokens().constLast(), QStringLiteral("Bearer ") + *run(client->getIdToken()));
    // Replaces the backend's own answer with a 200 that even carries a shareUrl, so the status
    // alone must cause the failure.
    backend.http().on("POST", QStringLiteral("/api/shares"), FakeReply{200, {}, "{\"shareUrl\":\"x\"}"});
    // Caught by hand because the message is checked as well as the type; ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
        run(client->createProfileShare(list));
        ADD_FAILURE();
    } catch (const KindedError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Failed to create profile share: 200"));
    }
}
