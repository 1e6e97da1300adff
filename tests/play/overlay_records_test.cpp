// The overlay's settings (JSON both ways, the stored record in the device
// settings with its legacy and malformed forms, the forms fit for pages) and
// the state records' JSON.

#include "play/overlay_records.h"
#include "play/overlay_service.h"

#include "core/secure_storage_service.h"
#include "engine/secure_device_settings_store.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Covers the overlay's records on their way into and out of JSON, and the settings on their way to
// the device store and to the pages. Reading is lenient about missing, null and unknown keys but
// strict about types, and a service that meets an unreadable record falls back to the defaults as
// a whole. Colours and fonts are checked separately, when the settings are prepared for pages.
// Several tests compare the exact text, so the order of the keys is part of what they hold fixed.
Json parse(const char* text)
{
    return Json::parse(text);
}

TEST(OverlaySettingsJson, DefaultsAreWrittenInOrder)
{
    // The comparison is on the written text, so adding, renaming or moving a field changes the
    // result and this string has to follow.
    EXPECT_EQ(OverlaySettings{}.toJson().dump(),
              R"J({"useSeparateSources":false,"resolution":"1080p","scaleFactor":1.0,)J"
              R"J("player1BackgroundColor":"rgba(0, 0, 0, 0.95)","player1TextColor":"#FFFFFF",)J"
              R"J("player2BackgroundColor":"rgba(0, 0, 0, 0.95)","player2TextColor":"#FFFFFF",)J"
              R"J("fontFamily":"Roboto","baseFontSize":1.0,"showTitle":true,"showStratagems":true,)J"
              R"J("showRules":true,"showAliveUnits":true,"showKilledUnits":true})J");
    OverlaySettings fourK;
    fourK.resolution = OverlayResolution::Res4k;
    EXPECT_EQ(fourK.toJson()["resolution"], "4k");
    // The scale factor is not set by the test. It follows from the resolution: 1.0 for 1080p and
    // 2.0 for 4k.
    EXPECT_EQ(fourK.toJson()["scaleFactor"], 2.0);
}

TEST(OverlaySettingsJson, ReadingTable)
{
    struct Case {
        const char* json;
        OverlayResolution resolution;
        double fontSize;
        bool showTitle;
        QString player2Text;
    };
    // Both "4k" and the older "res4k" mean the same resolution, but the match is case-sensitive,
    // so "4K" falls back to 1080p. A null counts as a missing key, an integer is accepted for the
    // font size, and a stored scale factor has no effect.
    const Case cases[] = {
        {"{}", OverlayResolution::Res1080p, 1.0, true, "#FFFFFF"},
        {R"J({"resolution":"res4k"})J", OverlayResolution::Res4k, 1.0, true, "#FFFFFF"},
        {R"J({"resolution":"4k"})J", OverlayResolution::Res4k, 1.0, true, "#FFFFFF"},
        {R"J({"resolution":"4K"})J", OverlayResolution::Res1080p, 1.0, true, "#FFFFFF"},
        {R"J({"resolution":"1080p","scaleFactor":2.0})J", OverlayResolution::Res1080p, 1.0, true, "#FFFFFF"},
        {R"J({"resolution":null,"baseFontSize":2})J", OverlayResolution::Res1080p, 2.0, true, "#FFFFFF"},
        {R"J({"showTitle":false,"player2TextColor":null,"unknown":[1]})J", OverlayResolution::Res1080p, 1.0, false,
         "#FFFFFF"},
        {R"J({"player2TextColor":"#00FF00","baseFontSize":1.5})J", OverlayResolution::Res1080p, 1.5, true, "#00FF00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const OverlaySettings s = OverlaySettings::fromJson(parse(c.json));
        EXPECT_EQ(s.resolution, c.resolution);
        EXPECT_DOUBLE_EQ(s.baseFontSize, c.fontSize);
        EXPECT_EQ(s.showTitle, c.showTitle);
        EXPECT_EQ(s.player2TextColor, c.player2Text);
    }
}

TEST(OverlaySettingsJson, AValueOfTheWrongTypeMakesTheWholeObjectUnreadable)
{
    // Nothing is converted: 1 does not count as true, nor the text "1.0" as a number. The texts
    // are well-formed JSON, so the exception comes from reading the settings and not from parsing.
    for (const char* json : {R"J({"showTitle":"yes"})J", R"J({"useSeparateSources":1})J", R"J({"fontFamily":12})J",
                             R"J({"player1TextColor":false})J", R"J({"baseFontSize":"1.0"})J"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(OverlaySettings::fromJson(parse(json)), std::runtime_error);
    }
}

TEST(OverlaySettingsJson, WrittenSettingsReadBackEqualAndCopiesChangeOnlyWhatIsGiven)
{
    OverlaySettings s;
    s.useSeparateSources = true;
    s.resolution = OverlayResolution::Res4k;
    s.player1TextColor = QStringLiteral("rgba(255, 136, 0, 1.00)");
    s.baseFontSize = 1.25;
    s.showKilledUnits = false;
    EXPECT_EQ(OverlaySettings::fromJson(s.toJson()), s);
    EXPECT_EQ(OverlaySettings::fromJson(OverlaySettings{}.toJson()), OverlaySettings{});
    // With no changes given, each field is taken from the original, including the ones set away
    // from their defaults above.
    EXPECT_EQ(s.copyWith(), s);
    OverlaySettings::Changes font;
    font.fontFamily = QStringLiteral("Teko");
    OverlaySettings expected = s;
    expected.fontFamily = QStringLiteral("Teko");
    EXPECT_EQ(s.copyWith(font), expected);
    // The copy has the new font while the original keeps its own, so copyWith must not write to
    // the object it is called on.
    EXPECT_EQ(s.fontFamily, QStringLiteral("Roboto"));
}

TEST(OverlaySettingsForPages, ColoursAndFontsOutsideTheirGrammarFallBackToTheDefaults)
{
    struct Case {
        QString colour;
        bool kept;
    };
    // Hex colours are kept with 3, 6 or 8 digits, and "#12345" is dropped for having 5. A value
    // must fit the grammar from start to end, so a valid colour followed by other text is dropped
    // too.
    const Case colours[] = {
        {"#FFFFFF", true},
        {"#ff880080", true},
        {"#abc", true},
        {"rgba(0, 0, 0, 0.95)", true},
        {"rgb(10 20 30 / 50%)", true},
        {"hsl(120deg, 50%, 40%)", true},
        {"transparent", true},
        {"#12345", false},
        {"red; } body { display: none", false},
        {"rgba(0,0,0,0.5)</style><script>alert(1)</script>", false},
        {"url(http://example.com/x.png)", false},
        {"expression(alert(1))", false},
        {"", false},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.colour.toStdString());
        OverlaySettings s;
        s.player2BackgroundColor = c.colour;
        // A rejected colour is replaced by that field's own default, not by an empty text.
        EXPECT_EQ(s.forPages().player2BackgroundColor, c.kept ? c.colour : OverlaySettings{}.player2BackgroundColor);
    }
    // Letters, digits, spaces, hyphens and underscores are kept. A quote or an angle bracket could
    // end the place in the page where the name is written, so such a name gives way to Roboto, as
    // an empty one does.
    const std::pair<QString, bool> fonts[] = {
        {"Times New Roman", true}, {"Teko", true}, {"Segoe_UI-2", true},
        {"Arial'; } * { color: red", false}, {"Roboto\"", false}, {"", false}, {"Font</style>", false},
    };
    for (const auto& [font, kept] : fonts) {
        SCOPED_TRACE(font.toStdString());
        OverlaySettings s;
        s.fontFamily = font;
        EXPECT_EQ(s.forPages().fontFamily, kept ? font : QStringLiteral("Roboto"));
    }
}

class OverlaySettingsStore : public ::testing::Test {
protected:
    TempDataDir data;
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>();
    // Built from the storage declared above it. Members are initialised in order of declaration,
    // so the two must not be swapped.
    SecureDeviceSettingsStore store{storage};

    // Reads through a new service each time, so the result comes from the stored record and not
    // from settings another service still has in memory.
    OverlaySettings loaded()
    {
        OverlayService service(&store);
        run(service.loadSettings());
        return service.settings();
    }
};

TEST_F(OverlaySettingsStore, StoredRecordsLegacyAndMalformedTable)
{
    OverlaySettings fourK;
    fourK.resolution = OverlayResolution::Res4k;
    OverlaySettings teal;
    teal.player1BackgroundColor = QStringLiteral("rgba(0, 128, 128, 0.50)");
    struct Case {
        const char* name;
        std::optional<Json> stored;
        OverlaySettings expected;
    };
    // The rows share one storage and nothing is cleared between them. The row with nothing stored
    // therefore has to stay first, and each later row overwrites the record of the one before it.
    const Case cases[] = {
        {"nothing stored", std::nullopt, OverlaySettings{}},
        {"a text, not an object", Json("{\"resolution\":\"4k\"}"), OverlaySettings{}},
        {"legacy resolution word", parse(R"J({"resolution":"res4k"})J"), fourK},
        {"integer font size", parse(R"J({"baseFontSize":1})J"), OverlaySettings{}},
        {"one wrong type spoils every field",
         parse(R"J({"resolution":"4k","player1BackgroundColor":"rgba(0, 128, 128, 0.50)","showTitle":"yes"})J"),
         OverlaySettings{}},
        {"a missing key keeps the others",
         parse(R"J({"player1BackgroundColor":"rgba(0, 128, 128, 0.50)","player1TextColor":"#FFFFFF"})J"), teal},
        {"scale factor never read", parse(R"J({"resolution":"1080p","scaleFactor":2})J"), OverlaySettings{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight to the store, without the service, because the service would not
        // produce the older and malformed forms.
        if (c.stored) {
            run(store.writeDeviceSetting(kOverlaySettingsKey, *c.stored));
        }
        EXPECT_EQ(loaded(), c.expected);
    }
}

TEST_F(OverlaySettingsStore, AnUpdateIsServedAtOnceAndStoredAsANestedObject)
{
    OverlayService service(&store);
    OverlaySettings s;
    s.resolution = OverlayResolution::Res4k;
    s.fontFamily = QStringLiteral("Teko");
    run(service.updateSettings(s));
    EXPECT_EQ(service.settings(), s);
    const auto stored = run(store.readDeviceSetting(kOverlaySettingsKey));
    // Checks for an object before its key is read. A record stored as text would be ignored on
    // loading, as the table above shows.
    ASSERT_TRUE(stored && stored->is_object());
    EXPECT_EQ((*stored)["resolution"], "4k");
    // A second service must find the same settings, which shows that the update reached the store
    // and not just the first service's memory.
    EXPECT_EQ(loaded(), s);
}

TEST(OverlayStateJson, OptionalValuesAreNullAndClosedRulesAreEmpty)
{
    EXPECT_EQ(OverlayState{}.toJson().dump(), R"J({"playerList":null,"opponentList":null})J");

    OverlayListData side;
    side.name = QStringLiteral("Strike Force");
    side.armyRules = {OverlayRule{QStringLiteral("r1"), QStringLiteral("Oath of Moment"), QStringLiteral("text")}};
    // The rule is in the record, but its section is closed. It is therefore written as an empty
    // list, which keeps the text of closed rules away from the pages.
    side.armyRulesExpanded = false;
    // The description is left unset on purpose: a rule writes it as an empty text, whereas the
    // stratagem's unset texts below are written as null.
    side.detachmentRules = {OverlayRule{QStringLiteral("d1"), QStringLiteral("Combat Doctrines"), {}}};
    side.detachmentRulesExpanded = true;
    side.stratagems = {OverlayStratagem{QStringLiteral("s1"), QStringLiteral("Armour of Contempt"), 1, {}, {}, {}, {}}};
    OverlayUnit unit;
    unit.id = QStringLiteral("u1");
    unit.name = QStringLiteral("Intercessor Squad (5)");
    unit.unitProfiles = {OverlayProfile{QStringLiteral("Intercessor"), QStringLiteral("Unit"),
                                        {{QStringLiteral("M"), QStringLiteral("6\"")}}, std::nullopt}};
    unit.subSelections = {OverlaySubSelection{QStringLiteral("Bolt rifle"), 5, false, false, std::nullopt}};
    side.units = {unit};
    // Only the player's side is given, so the opponent's list must appear as null and not be left
    // out.
    const OverlayState state{side, std::nullopt};
    EXPECT_EQ(state.toJson().dump(),
              R"J({"playerList":{"name":"Strike Force","detachmentName":null,"units":[{"id":"u1",)J"
              R"J("name":"Intercessor Squad (5)","expanded":false,"usedWeapons":[],"usedAbilities":[],)J"
              R"J("unitProfiles":[{"name":"Intercessor","typeName":"Unit","characteristics":)J"
              R"J([{"name":"M","value":"6\""}],"count":null}],"weaponProfiles":[],"otherProfiles":[],)J"
              R"J("subSelections":[{"name":"Bolt rifle","number":5,"hasUsedWeapons":false,)J"
              R"J("hasUsedAbilities":false,"weaponUsedCount":null}],"notes":null,"counters":null,)J"
              R"J("selectionModelCount":0,"abilities":[],"keywords":[]}],"killedUnits":[],)J"
              R"J("stratagems":[{"id":"s1","name":"Armour of Contempt","cpCost":1,"whenRules":null,)J"
              R"J("targetRules":null,"effectRules":null,"restrictionRules":null}],"armyRules":[],)J"
              R"J("armyRulesExpanded":false,"detachmentRules":[{"id":"d1","name":"Combat Doctrines",)J"
              R"J("description":""}],"detachmentRulesExpanded":true},"opponentList":null})J");
}

} // namespace
