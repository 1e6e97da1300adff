// The queries over a small hand-made rules database (fixtures/rules_db.json).

#include "rules/stratagem_service.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace varnhold;
using varnhold::test::run;

namespace {

// Puts the hand-made database where the service looks for its cache file, so the first query loads
// it with no site involved. Default options are enough, since the location comes from the data
// directory.
class RulesQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("39voradata")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VARNHOLD_TEST_FIXTURES "/rules_db.json"),
                                m_dir.filePath(QStringLiteral("39voradata/processed_data.json"))));
        m_service = std::make_unique<StratagemService>(StratagemServiceOptions{});
    }

    StratagemService& service() { return *m_service; }

    varnhold::test::TempDataDir m_dir;
    std::unique_ptr<StratagemService> m_service;
};

// Reduces a result list to strings in its own order, so one list comparison checks content, count
// and order.
template <typename T, typename F>
QStringList mapped(const QList<T>& items, F field)
{
    QStringList out;
    for (const T& item : items) {
        out.append(field(item));
    }
    return out;
}

QStringList names(const auto& items)
{
    return mapped(items, [](const auto& item) { return item.name; });
}

} // namespace

TEST_F(RulesQueries, ArmyRulesOfADetachment)
{
    // One copy of a rule reached through two faction keywords; kill-team text,
    // Combat Patrol publications left out; a rule whose name alone holds a phrase stays.
    const auto gladius = run(service().getArmyRules(QStringLiteral("Gladius Task Force")));
    EXPECT_EQ(names(gladius), (QStringList{"Oath of Moment", "Wulfen Heritage", "Codex Footnote"}));
    ASSERT_FALSE(gladius.isEmpty());
    EXPECT_EQ(gladius[0].id, QStringLiteral("ar-oath"));
    EXPECT_EQ(gladius[0].description,
              QStringLiteral("At the start of your Command phase, select one enemy unit.\nRe-roll Hit rolls against it."));

    // The chapter's stub borrows the full rule, and the second copy goes.
    struct Case {
        QString catalogue;
        QStringList expected;
    };
    // The catalogue name decides between two entries: Black Templars gets Templar Vows where a
    // blank name or Space Marines gets Crusader Oath. The other three rules are the same in all
    // cases.
    const Case cases[] = {
        {QString(), {"Oath of Moment", "Crusader Oath", "Wulfen Heritage", "Codex Footnote"}},
        {QStringLiteral("Imperium - Space Marines"),
         {"Oath of Moment", "Crusader Oath", "Wulfen Heritage", "Codex Footnote"}},
        {QStringLiteral("Imperium - Black Templars"),
         {"Oath of Moment", "Templar Vows", "Wulfen Heritage", "Codex Footnote"}},
    };
    for (const Case& c : cases) {
        // The lambda holds its own copy of the case because the service keeps it beyond this
        // statement. The last provider stays set for the queries after the loop.
        service().setCurrentCatalogueNameProvider([c] { return c.catalogue; });
        const auto rules = run(service().getArmyRules(QStringLiteral("Righteous Crusaders")));
        EXPECT_EQ(names(rules), c.expected) << c.catalogue.toStdString();
        ASSERT_FALSE(rules.isEmpty());
        // The id is that of the full rule, not of the chapter's stub, which shows which of the two
        // survived.
        EXPECT_EQ(rules[0].id, QStringLiteral("ar-oath"));
    }

    // The name in the database is Warhost (Aeldari); both spellings reduce to the key
    // aeldariwarhost.
    const auto warhost = run(service().getArmyRules(QStringLiteral("Aeldari, Warhost")));
    ASSERT_EQ(warhost.size(), 1);
    EXPECT_EQ(warhost[0].description,
              QStringLiteral("**Strands of Fate**\n**Fate Dice**\nRoll six dice.\n\n**Reroll**\n"
                             "**Trigger:** Before a roll\n**Effect:** Replace it.\n\nSpend fate dice.\nAfterwards."));
    EXPECT_TRUE(run(service().getArmyRules(QStringLiteral("Ironstorm Spearhead"))).isEmpty());
}

TEST_F(RulesQueries, ArmyRulesOfAFaction)
{
    struct Case {
        QString faction;
        QStringList expected;
    };
    // The match is exact: other letter case or a leading blank finds nothing. Adeptus Astartes
    // gives the same list as Space Marines.
    const Case cases[] = {
        {QStringLiteral("Space Marines"), {"Oath of Moment", "Wulfen Heritage", "Codex Footnote"}},
        {QStringLiteral("Adeptus Astartes"), {"Oath of Moment", "Wulfen Heritage", "Codex Footnote"}},
        {QStringLiteral("space marines"), {}},
        {QStringLiteral(" Space Marines"), {}},
        // No borrowing here: the stub is simply left out.
        {QStringLiteral("Black Templars"), {"Templar Vows", "Crusader Oath"}},
        {QStringLiteral("Aeldari"), {"Strands of Fate"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(run(service().getArmyRulesByFaction(c.faction))), c.expected)
            << c.faction.toStdString();
    }
}

TEST_F(RulesQueries, DetachmentRules)
{
    // Detachment names are looked up by their normalized key, so lower case is enough here, unlike
    // for the faction names above.
    const auto rules = run(service().getDetachmentRules(QStringLiteral("gladius task force")));
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[0].id, QStringLiteral("dr-combined"));
    EXPECT_EQ(rules[0].name, QStringLiteral("Combined Arms"));
    EXPECT_EQ(rules[0].description, QStringLiteral("****\n**A**\nB\n\nC"));
    EXPECT_EQ(rules[1].name, QStringLiteral("Only Trigger"));
    // A rule with nothing to render still appears, with an empty text. QString compares null and
    // empty as equal, so this check does not tell them apart.
    EXPECT_EQ(rules[1].description, QString());
    EXPECT_TRUE(run(service().getDetachmentRules(QStringLiteral("Nowhere"))).isEmpty());
}

TEST_F(RulesQueries, StratagemsOfADetachment)
{
    const auto stratagems = run(service().getStratagemsByDetachment(QStringLiteral("Gladius Task Force")));
    ASSERT_EQ(stratagems.size(), 4);
    const Stratagem& first = stratagems[0];
    EXPECT_EQ(first.id, QStringLiteral("st-1"));
    EXPECT_EQ(first.name, QStringLiteral("Armour of Contempt"));
    EXPECT_EQ(first.whenRules, QStringLiteral("Your opponent's Shooting phase."));
    EXPECT_EQ(first.targetRules, QStringLiteral("One unit."));
    EXPECT_EQ(first.effectRules, QStringLiteral("Worsen AP by 1.\n\nDone."));
    EXPECT_EQ(first.restrictionRules, QString());
    EXPECT_EQ(first.key, QStringLiteral("eitherPlayer"));

    struct Case {
        int cpCost;
        QString key;
    };
    // Listed in result order. An entry without a turn key stays in the list, as do the two with
    // cost 0.
    const Case expected[] = {{1, "eitherPlayer"}, {2, ""}, {0, "yourTurn"}, {0, "opponentsTurn"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stratagems[i].cpCost, expected[i].cpCost) << i;
        EXPECT_EQ(stratagems[i].key, expected[i].key) << i;
    }
    EXPECT_TRUE(run(service().getStratagemsByDetachment(QStringLiteral("Nowhere"))).isEmpty());
}

TEST_F(RulesQueries, GenericStratagems)
{
    const auto generic = run(service().getGenericStratagems());
    EXPECT_EQ(names(generic), QStringList{"Command Re-roll"});
    // Generic stratagems belong to the detachment named Core Rules. The words core rule share its
    // key corerule, so both queries give the same list.
    EXPECT_EQ(names(run(service().getStratagemsByDetachment(QStringLiteral("core rule")))),
              QStringList{"Command Re-roll"});
}

TEST_F(RulesQueries, EnhancementsOfADetachment)
{
    const auto enhancements = run(service().getEnhancementsByDetachment(QStringLiteral("Gladius Task Force")));
    struct Expected {
        QString name;
        // Missing text and missing cost are absent values, so an empty string or 0 would fail the
        // comparison.
        std::optional<QString> description;
        std::optional<int> points;
    };
    // The order is by name with case respected: adept Tactician comes last because lower-case
    // letters follow capitals. A case-blind sort would put it first, before Artificer Armour.
    const Expected expected[] = {
        {"Artificer Armour", QStringLiteral("Bearer has a 2+ save."), 10},
        {"Bolter Discipline", QStringLiteral("First point.\nSecond point.\nLast point."), 20},
        {"Empty Relic", std::nullopt, std::nullopt},
        {"Honour Vehement", QStringLiteral("Desc only."), std::nullopt},
        {"adept Tactician", QStringLiteral("Rules text."), 15},
    };
    ASSERT_EQ(enhancements.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(enhancements[i].name, expected[i].name) << i;
        EXPECT_EQ(enhancements[i].description, expected[i].description) << i;
        EXPECT_EQ(enhancements[i].basePointsCost, expected[i].points) << i;
    }
    EXPECT_EQ(names(run(service().getEnhancementsByDetachment(QStringLiteral("Warhost (Aeldari)")))),
              QStringList{"Warhost Gem"});
}

TEST_F(RulesQueries, CoreRuleSections)
{
    // With no argument the query returns the top level, in order of display and not by name.
    const auto top = run(service().getCoreRuleSections());
    EXPECT_EQ(names(top), (QStringList{"The Battle Round", "Core Concepts", "Further Rules"}));
    // The publication id is recorded as a by-product of the query, so this check has to come after
    // it.
    EXPECT_EQ(service().coreRulesPublicationId(), QStringLiteral("pub-core"));
    // Passing a section id moves down a level, to the sections beneath it.
    const auto children = run(service().getCoreRuleSections(QStringLiteral("rs-cc")));
    EXPECT_EQ(names(children), (QStringList{"Datasheets", "Keywords"}));
    EXPECT_EQ(mapped(children, [](const RuleSection& s) { return s.id; }),
              (QStringList{"rs-cc-1", "rs-cc-2"}));
}

TEST_F(RulesQueries, SectionContainers)
{
    const auto containers = run(service().getSectionContainers(QStringLiteral("rs-br")));
    ASSERT_EQ(containers.size(), 2);
    EXPECT_EQ(containers[0].id, QStringLiteral("rc-1"));
    EXPECT_EQ(containers[0].title, QStringLiteral("Command Phase"));
    EXPECT_EQ(containers[0].text, QStringLiteral("**Start**\n**A**\nB\n\nC\n\nD\n\n_Flavour_\nE"));
    // A container without a title is kept here; the search index further down leaves it out.
    EXPECT_EQ(containers[1].title, QString());
    EXPECT_EQ(containers[1].text, QStringLiteral("Untitled text"));
}

TEST_F(RulesQueries, CoreRulesSearchIndex)
{
    const auto index = run(service().getCoreRulesSearchIndex());
    ASSERT_EQ(index.size(), 2);
    EXPECT_EQ(index[0].title, QStringLiteral("Command Phase"));
    // The title comes first and the whole text is lower case. The parts stand in another order
    // than in the rendered container: start comes last here and first there. Some parts are
    // separated by two blanks, so joining them differently breaks the match.
    EXPECT_EQ(index[0].searchText, QStringLiteral("command phase a b  c  -  d  flavour  e  start"));
    EXPECT_EQ(index[0].sectionId, QStringLiteral("rs-br"));
    EXPECT_EQ(index[0].sectionName, QStringLiteral("The Battle Round"));
    EXPECT_EQ(index[0].rootCategory, QStringLiteral("The Battle Round"));
    EXPECT_EQ(index[1].title, QStringLiteral("Climbing"));
    EXPECT_EQ(index[1].searchText, QStringLiteral("climbing up models can climb **ruins**."));
    EXPECT_EQ(index[1].sectionName, QStringLiteral("Ruin Floors"));
    // The root is the top-level section above the entry: Ruin Floors is not at the top level,
    // Further Rules is. For a top-level section such as The Battle Round, section name and root
    // agree.
    EXPECT_EQ(index[1].rootCategory, QStringLiteral("Further Rules"));
}

TEST_F(RulesQueries, Factions)
{
    // The names come sorted. Agents of the Imperium has a unit in this database but no entry here,
    // so owning units does not make a faction appear.
    EXPECT_EQ(run(service().getAllFactions()),
              (QStringList{"Aeldari", "Black Templars", "Imperium", "Space Marines"}));

    struct Case {
        QString faction;
        QStringList detachments;
    };
    // Results are sorted, and two detachments with the same name are both listed. The faction name
    // has to match in case.
    const Case cases[] = {
        {QStringLiteral("Space Marines"),
         {"Firestorm Assault Force", "Gladius Task Force", "Gladius Task Force", "Righteous Crusaders"}},
        {QStringLiteral("space marines"), {}},
        {QStringLiteral("Aeldari"), {"Warhost (Aeldari)"}},
        {QStringLiteral("Orphans"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(service().getDetachmentsByFaction(c.faction)), c.detachments)
            << c.faction.toStdString();
    }

    // This query differs from the one above: Gladius Task Force appears once, the list is not
    // sorted, and Hunter's Pack is assigned to Space Marines although the lookup by faction leaves
    // it out.
    const QList<std::pair<QString, QString>> expected = {
        {"Gladius Task Force", "Space Marines"}, {"Firestorm Assault Force", "Space Marines"},
        {"Warhost (Aeldari)", "Aeldari"},        {"Hunter's Pack", "Space Marines"},
        {"Righteous Crusaders", "Space Marines"},
    };
    EXPECT_EQ(run(service().getDetachmentsWithFactions()), expected);
}

TEST_F(RulesQueries, UnitsOfAFaction)
{
    struct Case {
        QString faction;
        QStringList units;
    };
    // Here the faction name is matched without regard to case, unlike in the army rule and
    // detachment queries. Inquisitor is reached through two factions.
    const Case cases[] = {
        {QStringLiteral("Space Marines"), {"Inquisitor", "Intercessor Squad", "Scout Squad", "Tactical Patrol"}},
        {QStringLiteral("SPACE MARINES"), {"Inquisitor", "Intercessor Squad", "Scout Squad", "Tactical Patrol"}},
        {QStringLiteral("Imperium"), {"Captain"}},
        {QStringLiteral("Agents of the Imperium"), {"Inquisitor"}},
        {QStringLiteral("Nobody"), {}},
    };
    for (const Case& c : cases) {
        // The database also has a unit spelled intercessor squad in lower case under Space
        // Marines; it does not appear beside Intercessor Squad here, though the listing with
        // factions keeps both.
        EXPECT_EQ(names(run(service().getUnitsByFaction(c.faction))), c.units) << c.faction.toStdString();
    }
    const auto units = run(service().getUnitsByFaction(QStringLiteral("Space Marines")));
    ASSERT_EQ(units.size(), 4);
    EXPECT_EQ(units[1].id, QStringLiteral("ds-1"));
    ASSERT_TRUE(units[1].data);
    EXPECT_EQ((*units[1].data)["unitComposition"], "5 models");
    // The row is the database's own, not a copy.
    EXPECT_EQ(units[1].data.get(), &(*service().data())["datasheet"][0]);
}

TEST_F(RulesQueries, UnitsWithFactions)
{
    const auto units = run(service().getUnitsWithFactions());
    QStringList pairs;
    for (const auto& entry : units) {
        // Two factions would be joined as name=A|B; in this database each unit comes back with
        // one.
        pairs.append(entry.unit.name + u'=' + entry.factions.join(u'|'));
    }
    // The list is not sorted by name. Inquisitor goes with Agents of the Imperium alone, although
    // the query by faction also gives it to Space Marines; Tactical Patrol, found there, is absent
    // here.
    EXPECT_EQ(pairs, (QStringList{"Intercessor Squad=Space Marines", "Captain=Imperium",
                                  "Inquisitor=Agents of the Imperium", "Scout Squad=Space Marines",
                                  "intercessor squad=Space Marines", "Guardian Defenders=Aeldari"}));
}

TEST_F(RulesQueries, StratagemsWithDetachments)
{
    const auto entries = run(service().getAllStratagemsWithDetachments());
    QStringList pairs;
    for (const auto& entry : entries) {
        pairs.append(entry.stratagem.name + u'=' + entry.detachmentName);
    }
    // A stratagem for which no detachment name is found is kept with an empty one, as with Lost
    // Stratagem. The generic one appears under Core Rules.
    EXPECT_EQ(pairs, (QStringList{"Armour of Contempt=Gladius Task Force", "Storm of Fire=Gladius Task Force",
                                  "Odd Cost=Gladius Task Force", "Half Cost=Gladius Task Force",
                                  "Command Re-roll=Core Rules", "Lost Stratagem=",
                                  "Lightning Fast=Warhost (Aeldari)"}));
}

TEST_F(RulesQueries, UnitKeywords)
{
    const auto index = run(service().getUnitKeywordsIndex());
    // Two of the datasheets get an entry; the others are left out rather than mapped to an empty
    // list.
    EXPECT_EQ(index.size(), 2);
    EXPECT_EQ(index.value(QStringLiteral("ds-1")),
              (QStringList{"Infantry", "Character", "Battleline", "Imperium"}));
    EXPECT_EQ(index.value(QStringLiteral("ds-2")), QStringList{"Character"});
}

TEST_F(RulesQueries, PublicationPrefix)
{
    // The prefix may be in capitals or have a blank before the colon, as in the second example,
    // and the remainder is trimmed.
    EXPECT_EQ(StratagemService::stripPublicationPrefix(QStringLiteral("Codex Supplement: Space Wolves")),
              QStringLiteral("Space Wolves"));
    EXPECT_EQ(StratagemService::stripPublicationPrefix(QStringLiteral("INDEX :Imperial Agents ")),
              QStringLiteral("Imperial Agents"));
    // The prefix has to open the name. Here Codex follows another word, so the text is unchanged.
    EXPECT_EQ(StratagemService::stripPublicationPrefix(QStringLiteral("Warhammer Codex: X")),
              QStringLiteral("Warhammer Codex: X"));
}

TEST(RulesQueriesWithoutCache, EveryQueryAnswersEmpty)
{
    // The empty data directory has to be in place before the service, so a real cache on the
    // machine cannot answer the queries.
    varnhold::test::TempDataDir dir;
    StratagemService service(StratagemServiceOptions{});
    // The queries turn a failed load into an empty list. An exception passing through would not
    // show as a plain test failure, since waiting directly on a throwing task does not return.
    EXPECT_TRUE(run(service.getArmyRules(QStringLiteral("Gladius Task Force"))).isEmpty());
    EXPECT_TRUE(run(service.getArmyRulesByFaction(QStringLiteral("Aeldari"))).isEmpty());
    EXPECT_TRUE(run(service.getDetachmentRules(QStringLiteral("Gladius Task Force"))).isEmpty());
    EXPECT_TRUE(run(service.getStratagemsByDetachment(QStringLiteral("Gladius Task Force"))).isEmpty());
    EXPECT_TRUE(run(service.getGenericStratagems()).isEmpty());
    EXPECT_TRUE(run(service.getEnhancementsByDetachment(QStringLiteral("Gladius Task Force"))).isEmpty());
    EXPECT_TRUE(run(service.getCoreRuleSections()).isEmpty());
    EXPECT_TRUE(run(service.getSectionContainers(QStringLiteral("rs-br"))).isEmpty());
    EXPECT_TRUE(run(service.getCoreRulesSearchIndex()).isEmpty());
    EXPECT_TRUE(run(service.getAllFactions()).isEmpty());
    EXPECT_TRUE(run(service.getDetachmentsByFaction(QStringLiteral("Aeldari"))).isEmpty());
    EXPECT_TRUE(run(service.getDetachmentsWithFactions()).isEmpty());
    EXPECT_TRUE(run(service.getUnitsByFaction(QStringLiteral("Aeldari"))).isEmpty());
    EXPECT_TRUE(run(service.getUnitsWithFactions()).isEmpty());
    EXPECT_TRUE(run(service.getAllStratagemsWithDetachments()).isEmpty());
    EXPECT_TRUE(run(service.getUnitKeywordsIndex()).isEmpty());
    EXPECT_FALSE(service.data());
}

TEST_F(RulesQueries, LoadsTheCacheOnce)
{
    run(service().getAllFactions());
    const auto loaded = service().data();
    ASSERT_TRUE(loaded);
    run(service().getUnitsByFaction(QStringLiteral("Aeldari")));
    // Comparing the pointers, not the contents, shows that the second query did not load the file
    // again.
    EXPECT_EQ(service().data(), loaded);
}

TEST(RulesQueriesSmallData, BorrowedOathMissingFromGladius)
{
    varnhold::test::TempDataDir dir;
    // Chapter Host leads by way of k1 to a stub whose text sends the reader elsewhere. Gladius
    // Task Force exists as the place to borrow from but has no faction keyword, so no rule is
    // reached there. The stub is then dropped, and the result is empty instead of a rule without
    // content.
    StratagemService::writeCacheFile(dir.filePath(QStringLiteral("39voradata/processed_data.json")), Json::parse(R"({
        "detachment":[{"id":"d1","name":"Chapter Host"},{"id":"d2","name":"Gladius Task Force"}],
        "detachment_faction_keyword":[{"detachmentId":"d1","factionKeywordId":"k1"}],
        "army_rule_faction_keyword":[{"factionKeywordId":"k1","armyRuleId":"stub"}],
        "army_rule":[{"id":"stub","name":"Oath of Moment"}],
        "rule_container_component":[{"armyRuleId":"stub","type":"text","textContent":"Described in full elsewhere; described in full."}],
        "stratagem":[]})"));
    StratagemService service(StratagemServiceOptions{});
    EXPECT_TRUE(run(service.getArmyRules(QStringLiteral("Chapter Host"))).isEmpty());
}

TEST(RulesQueriesSmallData, MissingCacheIsLogged)
{
    varnhold::test::TempDataDir dir;
    varnhold::test::LogCapture log;
    StratagemService service(StratagemServiceOptions{});
    EXPECT_TRUE(run(service.getArmyRules(QStringLiteral("Gladius Task Force"))).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Army rules data file not found")));
    EXPECT_TRUE(run(service.getAllFactions()).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[StratagemService] Error loading factions: Stratagems data file not found")));
    EXPECT_TRUE(run(service.getEnhancementsByDetachment(QStringLiteral("x"))).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[StratagemService] Error loading enhancements by detachment: Stratagems data file not found")));
    // Expected before the first download: the missing file is an error once,
    // the queries it fails are warnings.
    int missing = 0;
    for (const QString& m : log.messages(LogLevel::Severe)) {
        // Counts the loader's own error over three failed queries. The loop also makes sure that
        // no query failure was logged at this level.
        missing += m.contains(QStringLiteral("ERROR: Stratagems data file not found at: ")) ? 1 : 0;
        EXPECT_FALSE(m.contains(QStringLiteral("Error loading"))) << m.toStdString();
    }
    EXPECT_EQ(missing, 1);
    EXPECT_TRUE(log.messages(LogLevel::Warning)
                    .contains(QStringLiteral("[StratagemService] Error loading factions: Stratagems data file not found")));
}

TEST(RulesQueriesSmallData, TablesOfTheWrongKindAnswerEmpty)
{
    varnhold::test::TempDataDir dir;
    varnhold::test::LogCapture log;
    // Three tables are broken: one is an object in place of a list, and two hold a word where a
    // displayOrder number belongs, once for datasheets and once for sections. The queries below
    // meet one bad table each.
    StratagemService::writeCacheFile(dir.filePath(QStringLiteral("39voradata/processed_data.json")), Json::parse(R"({
        "stratagem":[], "detachment":[{"id":"d1","name":"A"}],
        "detachment_faction_keyword":{"not":"a list"},
        "datasheet":[{"id":"x","name":"X"}],
        "datasheet_faction_keyword":[{"datasheetId":"x","factionKeywordId":"k","displayOrder":"high"}],
        "faction_keyword":[{"id":"k","name":"K"}],
        "rule_section":[{"id":"s","name":"FAQs","publicationId":"p","displayOrder":"first"}],
        "publication":[{"id":"p","isCoreRules":true}]})"));
    StratagemService service(StratagemServiceOptions{});
    EXPECT_TRUE(run(service.getAllFactions()).isEmpty());
    // The wrong table kind is reported with the table's name. For the two bad numbers the test
    // checks just the query's prefix, so the remaining text may change.
    EXPECT_TRUE(log.contains(QStringLiteral("[StratagemService] Error loading factions: table detachment_faction_keyword is not a list")));
    // The faction K exists, so the empty answer comes from the bad number and not from an unknown
    // name.
    EXPECT_TRUE(run(service.getUnitsByFaction(QStringLiteral("K"))).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[StratagemService] Error loading units by faction: ")));
    EXPECT_TRUE(run(service.getCoreRuleSections()).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[StratagemService] Error loading core rule sections: ")));
}
