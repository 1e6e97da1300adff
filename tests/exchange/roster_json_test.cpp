/*
 * Checks the JSON export of a roster in three ways: the real roster against a golden file, a
 * changed patrol roster key by key, and an almost empty profile for its whitespace. Key order and
 * value types are tested as well as the values.
 */
#include "exchange_support.h"

#include "exchange/roster_json.h"
#include "gamedata/catalogue.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

TEST(RosterJson, RealRosterMatchesItsGoldenFileByteForByte)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    const auto roster = realSpaceMarineRoster();
    ASSERT_TRUE(roster);
    const QByteArray json = indentedJson(buildRosterJson(*roster));
    EXPECT_EQ(json, golden(QStringLiteral("space_marines.json"), json));
    // The opening is spelled out here as well, so name before costs is required whatever the
    // golden file holds.
    EXPECT_TRUE(json.startsWith("{\n  \"roster\": {\n    \"name\": \"Gladius Strike\",\n    \"costs\": ["));
}

TEST(RosterJson, KeysNumbersAndGroupsAsTheToolsReadThem)
{
    auto roster = patrolRoster();
    roster->battleScribeVersion = QStringLiteral("2.03");
    roster->gameSystemRevision = QStringLiteral("12");
    // "2000" can be read as a number and is written as one; "beta" cannot and stays a string.
    roster->costLimits = {CostLimit{QStringLiteral("lim-1"), QStringLiteral("pts"), QStringLiteral("2000")},
                          CostLimit{QStringLiteral("lim-2"), QStringLiteral("CP"), QStringLiteral("beta")}};
    auto squad = roster->forces().first()->selections[1];
    // Two group ids joined by "::". The export is handed just grp-shared, so the squad's group is
    // named Wargear, while the leader's grp-local finds no match and gets no group key.
    squad->entryGroupId = QStringLiteral("grp-local::grp-shared");
    auto leader = squad->selections->first();
    leader->entryGroupId = QStringLiteral("grp-local");
    SelectionEntryGroup shared;
    shared.id = QStringLiteral("grp-shared");
    shared.name = QStringLiteral("Wargear");
    const Json doc = buildRosterJson(*roster, {shared});

    // Collected in iteration order, so the comparison fails on a moved key as well as on a missing
    // one.
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"roster", "id", "name", "battleScribeVersion", "generatedBy", "gameSystemId",
                                              "gameSystemName", "gameSystemRevision", "xmlns"}));
    EXPECT_TRUE(doc["battleScribeVersion"].is_number_float());
    EXPECT_DOUBLE_EQ(doc["battleScribeVersion"].get<double>(), 2.03);
    EXPECT_EQ(doc["gameSystemRevision"], 12);
    EXPECT_EQ(doc["roster"]["costs"], Json::parse(R"([{"name":"pts","typeId":"51b2-306e-1021-d207","value":275}])"));
    EXPECT_EQ(doc["roster"]["costLimits"][0]["value"], 2000);
    EXPECT_EQ(doc["roster"]["costLimits"][1]["value"], "beta");
    const Json& force = doc["roster"]["forces"][0];
    EXPECT_EQ(force["entryId"], force["id"]);
    EXPECT_FALSE(force.contains("catalogueId"));
    const Json& squadJson = force["selections"][1];
    EXPECT_EQ(squadJson["from"], "group");
    EXPECT_EQ(squadJson["group"], "Wargear");
    const Json& leaderJson = squadJson["selections"][0];
    EXPECT_EQ(leaderJson["entryGroupId"], "grp-local");
    EXPECT_EQ(leaderJson["from"], "group");
    EXPECT_FALSE(leaderJson.contains("group"));
    const Json& pistol = leaderJson["selections"][0];
    // Without a group id a selection counts as coming from an entry, and the absent keys are left
    // out rather than written empty.
    EXPECT_EQ(pistol["from"], "entry");
    EXPECT_FALSE(pistol.contains("entryGroupId"));
    EXPECT_FALSE(pistol.contains("costs"));

    // Without limits, revision or cost type, those keys go or stay empty.
    auto plain = patrolRoster();
    // A std::function, because the lambda has to call itself for nested selections.
    std::function<void(Selection&)> clearTypeIds = [&](Selection& s) {
        if (s.costs) {
            for (auto& c : *s.costs) {
                c.typeId.clear();
            }
        }
        for (const auto& child : orEmpty(s.selections)) {
            clearTypeIds(*child);
        }
    };
    for (const auto& s : plain->forces().first()->selections) {
        clearTypeIds(*s);
    }
    const Json bare = buildRosterJson(*plain);
    EXPECT_FALSE(bare["roster"].contains("costLimits"));
    EXPECT_FALSE(bare.contains("gameSystemRevision"));
    // Unlike the keys above, typeId stays when it has no value.
    EXPECT_EQ(bare["roster"]["costs"][0]["typeId"], "");
}

TEST(RosterJson, ProfilesKeepEmptyCharacteristicsAndTwoBlankIndentation)
{
    auto roster = patrolRoster();
    Profile profile;
    profile.id = QStringLiteral("p1");
    profile.name = QStringLiteral("Rifle");
    profile.typeName = QStringLiteral("Ranged Weapons");
    roster->forces().first()->selections[1]->profiles = QList<Profile>{profile};
    const QByteArray text = indentedJson(buildRosterJson(*roster));
    // Eight containers enclose the key (document, roster, forces, force, selections, selection,
    // profiles, profile) at two blanks each, which makes sixteen. No comma follows, so it is also
    // the profile's last key.
    EXPECT_TRUE(text.contains("\n                \"characteristics\": []\n")) << text.toStdString();
    EXPECT_FALSE(compactJson(buildRosterJson(*roster)).contains('\n'));
}
