/*
 * Pins the text handling beneath the rules queries: turning a detachment name into a comparison
 * key, finding a detachment row by that key, and building one description from component rows. The
 * lookup compares keys, so a change in the key rules changes which names meet. Assembly takes two
 * steps, selecting and ordering the rows first and rendering them second, and the tests feed both
 * from inline JSON.
 */
#include "rules/internal/rule_text.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::rules;

TEST(DetachmentNameKey, Cases)
{
    struct Case {
        std::optional<QString> name;
        QString key;
    };
    // Words lose one final s, are lower-cased and joined: Glass becomes glas, while a lone s
    // stays. A part in brackets moves to the front, so Warhost (Aeldari) and Aeldari, Warhost
    // share a key.
    const Case cases[] = {
        {QStringLiteral("Gladius Task Force"), QStringLiteral("gladiutaskforce")},
        {QStringLiteral("Warhost (Aeldari)"), QStringLiteral("aeldariwarhost")},
        {QStringLiteral("Aeldari, Warhost"), QStringLiteral("aeldariwarhost")},
        {QStringLiteral("Hunter's Pack"), QStringLiteral("hunterpack")},
        {QStringLiteral("Hunters Pack"), QStringLiteral("hunterpack")},
        {QStringLiteral("Core Rules"), QStringLiteral("corerule")},
        {QStringLiteral("s Glass"), QStringLiteral("sglas")},
        {QStringLiteral("**Strike** Force!"), QStringLiteral("strikeforce")},
        {QStringLiteral(" (-) "), QString()},
        {QString(), QString()},
        {std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeDetachmentName(c.name), c.key) << c.name.value_or("<none>").toStdString();
    }
    // Letter case survives here, unlike in the key, and ø becomes o although Unicode gives it no
    // decomposition.
    EXPECT_EQ(normalizeDiacritics(QStringLiteral("Rïders Ÿ Ñ ø")), QStringLiteral("Riders Y N o"));
    EXPECT_EQ(normalizeDiacritics(QString()), QString());
}

TEST(DetachmentLookup, ForgivesAccentsAndFindsFirst)
{
    // Ids 3 and 4 share a name, so the answer 3 shows that the first row wins.
    const Json doc = Json::parse(R"({"detachment":[
        {"id":"1","name":"Saim-Hann Wild Riders"},
        {"id":"2"},
        {"id":"3","name":"Gladius Task Force"},
        {"id":"4","name":"Gladius Task Force"}]})");
    const auto idOf = [&doc](const QString& name) -> std::string {
        const Json* row = findDetachmentByName(doc, name);
        return row ? (*row)["id"].get<std::string>() : "none";
    };
    EXPECT_EQ(idOf(QStringLiteral("Saim-Hann Wild Rïders")), "1");
    EXPECT_EQ(idOf(QStringLiteral("gladius task forces")), "3");
    EXPECT_EQ(idOf(QStringLiteral("")), "2"); // an empty key meets the row without a name
    EXPECT_EQ(idOf(QStringLiteral("Ironstorm")), "none");
    EXPECT_EQ(findDetachmentByName(Json::object(), QStringLiteral("x")), nullptr);
}

TEST(RuleAssembly, ComponentsInOrder)
{
    const Json doc = Json::parse(R"({"rule_container_component":[
        {"armyRuleId":"r","type":"text","textContent":"Unnumbered"},
        {"armyRuleId":"r","type":"text","displayOrder":3,"textContent":"C"},
        {"armyRuleId":"r","type":"accordion","displayOrder":1,"title":"A","textContent":"B"},
        {"armyRuleId":"r","type":"header","displayOrder":4,"textContent":""},
        {"armyRuleId":"r","type":"image","displayOrder":5},
        {"armyRuleId":"r","type":"loreAccordion","displayOrder":2,"textContent":"Lore"},
        {"armyRuleId":"other","type":"text","displayOrder":0,"textContent":"Other"}]})");
    // The lore row falls to the type list and the last row to its id. The image row counts among
    // the five but adds no text; the row without displayOrder comes last.
    const auto components = ruleComponents(doc, "armyRuleId", {"r"},
                                           {"text", "header", "accordion", "image", "triggerEffectAccordion"});
    ASSERT_EQ(components.size(), 5u);
    EXPECT_EQ(buildDescriptionFromComponents(components),
              QStringLiteral("**A**\nB\n\nC\n\n****\n\nUnnumbered"));
}

TEST(RuleAssembly, TriggerEffectAndSubtitle)
{
    // Inside the raw string the parser sees an escaped backslash and an n; rendering turns that
    // pair into a line break.
    const Json rows = Json::parse(R"([
        {"type":"accordion","title":"T","subtitle":"Sub","textContent":"Body\\nmore"},
        {"type":"triggerEffectAccordion","title":"","trigger":"When","effect":"Then"}])");
    EXPECT_EQ(buildDescriptionFromComponents({&rows[0], &rows[1]}),
              QStringLiteral("**T**\n_Sub_\nBody\nmore\n\n**Trigger:** When\n**Effect:** Then"));
}
