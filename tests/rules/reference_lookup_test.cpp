// The roster-unit lookup, the datasheet details with their leader links, and the
// reference search, over a hand-made rules database (fixtures/reference_db.json).

#include "gamedata/catalogue.h"
#include "rules/reference_search_service.h"
#include "rules/reference_service.h"
#include "rules/stratagem_service.h"
#include "fakes/fake_rules_site.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace varnhold;
using varnhold::test::run;

namespace {

// A file that cannot be opened gives empty bytes and no failure here, so the trouble shows up in
// the caller, for instance when it parses them as JSON.
QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(VARNHOLD_TEST_FIXTURES "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives each test its own data folder with the fixture database in it and a service to read it.
// The service is constructed before SetUp writes the file, and a test may replace the file again
// as long as it does so before its first query.
class ReferenceData : public ::testing::Test {
protected:
    void SetUp() override { writeCache(fixtureBytes(QStringLiteral("reference_db.json"))); }

    // Replaces the whole file. The folder is made first because opening a file does not create it.
    // A failed ASSERT leaves only this method: during SetUp that keeps the test body from running,
    // but when called from a body the test carries on.
    void writeCache(const QByteArray& bytes)
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("39voradata")));
        QFile file(m_dir.filePath(QStringLiteral("39voradata/processed_data.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void writeCache(const Json& doc) { writeCache(QByteArray::fromStdString(doc.dump())); }

    // Members are built in this order, so the temporary folder is in place before the service is
    // created.
    varnhold::test::TempDataDir m_dir;
    StratagemService m_rules{StratagemServiceOptions{}};
};

// Enough for the lookup tests, which use a catalogue only for the factions in its name.
Catalogue catalogueNamed(const QString& name)
{
    Catalogue c;
    c.name = name;
    return c;
}

} // namespace

TEST(ReferenceLookupNames, CandidateFactionsAndKeys)
{
    // The narrowest faction comes first, so the part after the dash is tried before the wider
    // allegiance. A "Library" part names no faction and is dropped; a name made of nothing else
    // gives an empty list.
    EXPECT_EQ(ReferenceService::extractCatalogFactions(QStringLiteral(" Orks ")), QStringList{"Orks"});
    EXPECT_EQ(ReferenceService::extractCatalogFactions(QStringLiteral("Library")), QStringList{});
    EXPECT_EQ(ReferenceService::extractCatalogFactions(QStringLiteral("Imperium - Space Marines")),
              (QStringList{"Space Marines", "Imperium"}));
    EXPECT_EQ(ReferenceService::extractCatalogFactions(QStringLiteral("Imperium - Adeptus Astartes - Library")),
              (QStringList{"Adeptus Astartes", "Imperium"}));

    // The three catalogues cover a separate library part, a library suffix in capitals and no name
    // at all. The unnamed one is left out of the names, and the factions follow the order of the
    // catalogues, each one's candidates together.
    const Catalogue three = catalogueNamed(QStringLiteral("Imperium - Space Marines - Library"));
    const Catalogue suffixed = catalogueNamed(QStringLiteral("Astra Militarum LIBRARY"));
    const Catalogue unnamed = catalogueNamed(QString());
    EXPECT_EQ(ReferenceService::extractLibraryNames({&three, &unnamed, &suffixed}),
              (QStringList{"Imperium - Space Marines - Library", "Astra Militarum LIBRARY"}));
    EXPECT_EQ(ReferenceService::extractLibraryFactions({&three, &suffixed}),
              (QStringList{"Space Marines", "Imperium", "Astra Militarum"}));
    EXPECT_EQ(ReferenceService::extractLibraryFactions({}), QStringList{});

    struct Case {
        const char* name;
        const char* faction;
        const char* stripped;
    };
    // The faction is taken off either end whatever its case, along with a joining dash. "Orks Boyz
    // Orks" loses it at both ends, and a name without the faction comes back unchanged.
    const Case strips[] = {
        {"Space Marines - Captain", "space marines", "Captain"},
        {"Captain - Space Marines", "Space Marines", "Captain"},
        {"Orks Boyz Orks", "orks", "Boyz"},
        {"Captain", "Space Marines", "Captain"},
    };
    for (const Case& c : strips) {
        EXPECT_EQ(ReferenceService::stripFactionFromUnitName(QString::fromUtf8(c.name), QString::fromUtf8(c.faction)),
                  QString::fromUtf8(c.stripped))
            << c.name;
    }
    // The apostrophe vanishes while underscore, full stop and hyphen turn into spaces. Runs of
    // spaces shrink to one here, so the full stop and two spaces after "Khan" leave a single
    // space; the search's own normalisation below keeps double spaces.
    EXPECT_EQ(ReferenceService::normalizeForMatching(QStringLiteral("Kor’sarro_Khan.  the-Hunter")),
              QStringLiteral("korsarro khan the hunter"));
}

TEST_F(ReferenceData, RosterUnitsFindTheirDatasheets)
{
    ReferenceService lookup(m_rules);
    // The cases hold a plain pointer to this catalogue, so it has to live until the loop is done.
    const Catalogue library = catalogueNamed(QStringLiteral("Xenos - Orks Library"));
    struct Case {
        const char* unit;
        const char* catalogue;
        QList<const Catalogue*> libraries;
        const char* expectedId; // empty: none
    };
    // The catalogue's factions are tried first, then those of the libraries, then all others. In
    // the second case the prefix is stripped and the hyphen folded, so "intercessor-squad" is
    // compared as "intercessor squad".
    const Case cases[] = {
        // Exact, across faction prefix, case, hyphens and full stops.
        {"Captain", "Imperium - Space Marines", {}, "ds-captain"},
        {"Space Marines - intercessor-squad", "Imperium - Space Marines", {}, "ds-intercessors"},
        {"Intercessor.Squad", "Space Marines", {}, "ds-intercessors"},
        // The first candidate's exact match wins over its partial matches.
        {"Assault Intercessor Squad", "Space Marines", {}, "ds-assault"},
        // Partial: the first unit by name whose key holds the word.
        {"Intercessor", "Space Marines", {}, "ds-assault"},
        {"Terminator Squad with Thunder Hammers", "Space Marines", {}, "ds-terminators"},
        // An empty key lies within every key: the faction's first unit by name ("<b></b>").
        {"Space Marines", "Space Marines", {}, "ds-nameless"},
        // A library's faction; then every other faction in sorted order.
        {"Boyz", "Chaos - World Eaters", {&library}, "ds-boyz"},
        {"Warboss", "Nowhere", {}, "ds-warboss"},
        {"Rhino", "Library", {}, "ds-rhino"},
        {"Imperial Knight", "Imperium - Space Marines", {}, ""},
    };
    for (const Case& c : cases) {
        const auto unit = run(lookup.findMatchingUnit(QString::fromUtf8(c.unit), QString::fromUtf8(c.catalogue),
                                                      c.libraries));
        // No match is turned into an empty id. It then equals the empty expectation of the last
        // case, and a wrong match is reported by its id.
        EXPECT_EQ(unit ? unit->id : QString(), QString::fromUtf8(c.expectedId)) << c.unit;
    }
}

TEST_F(ReferenceData, ExactMatchInALaterFactionBeatsAPartialOneInTheFirst)
{
    // "Boyz" lies partly in the Space Marines unit "Boyz Squad" and exactly in Orks.
    Json doc = Json::parse(fixtureBytes(QStringLiteral("reference_db.json")).toStdString());
    // Both rows are needed: the first gives the unit its name and the second puts it in the Space
    // Marines faction, where the lookup starts.
    doc["datasheet"].push_back({{"id", "ds-sm-boyz"}, {"name", "Boyz Squad"}, {"publicationId", "pub-sm"}});
    doc["datasheet_faction_keyword"].push_back({{"datasheetId", "ds-sm-boyz"}, {"factionKeywordId", "fk-sm"}});
    writeCache(doc);
    ReferenceService lookup(m_rules);
    const Catalogue orks = catalogueNamed(QStringLiteral("Xenos - Orks"));
    // Space Marines is the first candidate and Orks comes only from the library. Getting ds-boyz
    // shows that exact matches are sought in all the candidates before a partial one is accepted.
    const auto unit = run(lookup.findMatchingUnit(QStringLiteral("Boyz"), QStringLiteral("Space Marines"), {&orks}));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->id, QStringLiteral("ds-boyz"));
}

TEST_F(ReferenceData, AnEmptyDatabaseFindsNothing)
{
    // The document lacks even the tables themselves, so the lookup has to cope with missing keys
    // and not just with empty lists.
    writeCache(Json::object());
    ReferenceService lookup(m_rules);
    EXPECT_FALSE(run(lookup.findMatchingUnit(QStringLiteral("Captain"), QStringLiteral("Space Marines"))));
}

TEST_F(ReferenceData, UnitDetailsMatchTheRecordedMaps)
{
    // Every key, value and key order of four datasheets: a character leading two
    // lists of units, a led squad with an attachment rule, a transport vehicle and
    // a leader whose rule text holds literal "\n" sequences.
    const Json expected = Json::parse(fixtureBytes(QStringLiteral("reference_details.json")).toStdString());
    // With an empty document the loop below would run zero times and the test would pass without
    // having compared anything.
    ASSERT_FALSE(expected.empty());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        SCOPED_TRACE(it.key());
        const UnitDetails details = run(m_rules.getUnitDetails(QString::fromStdString(it.key())));
        // Comparing the indented text makes key order count and lets a failure be read line by
        // line.
        EXPECT_EQ(details.map.dump(1), it.value().dump(1));
    }
}

TEST_F(ReferenceData, UnitDetailsOfAnUnknownIdOrWithoutDatabase)
{
    {
        // The inner block ends this capture before the second one starts, so each half checks only
        // its own log lines.
        varnhold::test::LogCapture logs;
        EXPECT_TRUE(run(m_rules.getUnitDetails(QStringLiteral("ds-none"))).isEmpty());
        EXPECT_TRUE(logs.contains(QStringLiteral("[StratagemService] Datasheet with ID ds-none not found")));
    }
    QFile::remove(m_dir.filePath(QStringLiteral("39voradata/processed_data.json")));
    // A new service is needed because m_rules has already loaded the database in the first half
    // and could still answer from memory. Only the start of the message is checked, as the cause
    // follows it.
    StratagemService fresh{StratagemServiceOptions{}};
    varnhold::test::LogCapture logs;
    EXPECT_TRUE(run(fresh.getUnitDetails(QStringLiteral("ds-captain"))).isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("[StratagemService] Error loading unit details: ")));
}

// ---- Reference search ----------------------------------------------------------

namespace {

// Factions, detachments, units and stratagems enough to fill every cap.
Json searchDatabase()
{
    // The amounts lie above the caps on purpose: 12 "Mob" detachments against 10, 25 units against
    // 20 and 20 stratagems against 15.
    Json doc = Json::object();
    doc["faction_keyword"] = Json::array({
        {{"id", "fk-o"}, {"name", "Orks"}},
        {{"id", "fk-s"}, {"name", "Adeptus Astartes"}, {"commonName", "Space Marines"}},
        {{"id", "fk-e"}, {"name", "Émperor’s Children"}},
    });
    Json detachments = Json::array();
    Json links = Json::array();
    // Writes the row and its faction link together, so no detachment is left without a faction.
    const auto addDetachment = [&](const std::string& id, const std::string& name, const std::string& faction) {
        detachments.push_back({{"id", id}, {"name", name}});
        links.push_back({{"detachmentId", id}, {"factionKeywordId", faction}});
    };
    addDetachment("d-horde", "War Horde", "fk-o");
    addDetachment("d-hunting", "Hunting Pack", "fk-o");
    addDetachment("d-hunter", "Hunter Force", "fk-s");
    addDetachment("d-ec", "Rapid Evisceration", "fk-e");
    // Counting from 101 keeps all the numbers at three digits, so order by text equals order by
    // number. With 1 to 12, "10" would sort before "2".
    for (int i = 1; i <= 12; ++i) {
        addDetachment("d-mob" + std::to_string(i), "Mob Detachment " + std::to_string(100 + i), "fk-o");
    }
    doc["detachment"] = detachments;
    doc["detachment_faction_keyword"] = links;

    Json datasheets = Json::array();
    Json datasheetLinks = Json::array();
    const auto addUnit = [&](const std::string& id, const std::string& name, const std::string& faction) {
        datasheets.push_back({{"id", id}, {"name", name}});
        datasheetLinks.push_back({{"datasheetId", id}, {"factionKeywordId", faction}});
    };
    // Two units of the same name in different factions make a tie that only the priority faction
    // can settle.
    addUnit("u-boyz-o", "Boyz", "fk-o");
    addUnit("u-boyz-s", "Boyz", "fk-s");
    addUnit("u-warboss", "Orks Warboss", "fk-o");
    addUnit("u-gretchin", "Gretchin", "fk-o");
    addUnit("u-noise", "Noise Marines", "fk-e");
    for (int i = 1; i <= 25; ++i) {
        addUnit("u-mob" + std::to_string(i), "Mob Unit " + std::to_string(100 + i), "fk-o");
    }
    doc["datasheet"] = datasheets;
    doc["datasheet_faction_keyword"] = datasheetLinks;
    // Only this unit has a model with a keyword. "grot" is no part of "Gretchin", so a hit for it
    // can come only through the keyword.
    doc["miniature"] = Json::array({{{"id", "m-grot"}, {"datasheetId", "u-gretchin"}, {"name", "Gretchin"}}});
    doc["keyword"] = Json::array({{{"id", "k-grot"}, {"name", "Grots"}}});
    doc["miniature_keyword"] = Json::array({{{"miniatureId", "m-grot"}, {"keywordId", "k-grot"}}});

    Json stratagems = Json::array();
    for (int i = 1; i <= 20; ++i) {
        stratagems.push_back({{"id", "s-mob" + std::to_string(i)}, {"name", "Mob Tactic " + std::to_string(100 + i)},
                              {"detachmentId", "d-horde"}});
    }
    doc["stratagem"] = stratagems;
    return doc;
}

// Cuts a search result down to the fields the tests compare. The defaulted equality lets whole
// vectors be checked at once.
struct Hit {
    std::string name;
    ReferenceItemType type;
    std::string subtitle;
    bool operator==(const Hit&) const = default;
};

// Lets a failed comparison print the hits readably, with the type as its number.
std::ostream& operator<<(std::ostream& os, const Hit& h)
{
    return os << '{' << h.name << ", " << int(h.type) << ", " << h.subtitle << '}';
}

// Takes at most the given number of leading hits; zero gives an empty list. A result without a
// subtitle gets "", which is what the faction cases expect.
std::vector<Hit> hitsOf(const QList<ReferenceSearchResult>& results, std::size_t first = 100)
{
    std::vector<Hit> hits;
    for (const auto& r : results) {
        if (hits.size() == first) {
            break;
        }
        hits.push_back({r.name.toStdString(), r.type, r.subtitle.value_or(QString()).toStdString()});
    }
    return hits;
}

} // namespace

TEST(ReferenceSearchKeys, Normalisation)
{
    // Apostrophes of both kinds are removed, while hyphen, underscore, full stop and no-break
    // space become spaces. The "&" is dropped but the spaces around it stay, hence the two in
    // "blood  iron". Accents fold and "ß" becomes "ss", yet "Æ" is simply lost.
    const std::pair<const char*, const char*> cases[] = {
        {"Kor’sarro", "korsarro"},
        {"Kor'sarro", "korsarro"},
        {"Kor-sarro", "kor sarro"},
        {"Blood & Iron", "blood  iron"},
        {"Émperor’s Children", "emperors children"},
        {"Æther Guard", "ther guard"},
        {"  Straße\u00a0Läufer ", "strasse laufer"},
        {"T'au_Empire.Auxiliary", "tau empire auxiliary"},
    };
    for (const auto& [text, key] : cases) {
        EXPECT_EQ(ReferenceSearchService::normalizeForMatching(QString::fromUtf8(text)), QString::fromUtf8(key))
            << text;
    }
}

TEST_F(ReferenceData, SearchRanksAndCapsItsHits)
{
    writeCache(searchDatabase());
    ReferenceSearchService search(m_rules);
    using T = ReferenceItemType;
    struct Case {
        const char* query;
        std::optional<QString> priority;
        std::vector<Hit> first; // the leading hits, in order
    };
    // Both "hunt" names begin with the query and so score alike. By name "Hunter" precedes
    // "Hunting", since "e" sorts before "i", and the priority "orks" turns that round. The
    // priority is matched without regard to case and may be a faction's common name.
    const Case cases[] = {
        // An exact name first, then names that begin with the query, then the rest.
        {"orks", {}, {{"Orks", T::Faction, ""}, {"Orks Warboss", T::Unit, "Orks"}}},
        // Among equal scores the priority faction's detachments come first.
        {"hunt", {}, {{"Hunter Force", T::Detachment, "Space Marines"}, {"Hunting Pack", T::Detachment, "Orks"}}},
        {"hunt", QStringLiteral("orks"), {{"Hunting Pack", T::Detachment, "Orks"}, {"Hunter Force", T::Detachment, "Space Marines"}}},
        {"boyz", QStringLiteral("Space Marines"), {{"Boyz", T::Unit, "Space Marines"}, {"Boyz", T::Unit, "Orks"}}},
        // A keyword of the unit's models finds it.
        {"grot", {}, {{"Gretchin", T::Unit, "Orks"}}},
        // Accents fold; the pseudo detachment of the generic stratagems is searchable.
        {"emperor", {}, {{"Émperor’s Children", T::Faction, ""}}},
        {"core", {}, {{"Core Rules", T::Detachment, "Core Rules"}}},
        {"   ", {}, {}},
    };
    for (const Case& c : cases) {
        const auto results = run(search.search(QString::fromUtf8(c.query), c.priority));
        EXPECT_EQ(hitsOf(results, c.first.size()), c.first) << c.query;
        // With one hit or none expected, the total is checked too, which shows that nothing else
        // matched. The longer cases pin only the leading hits, because more may follow.
        if (c.first.size() <= 1) {
            EXPECT_EQ(results.size(), qsizetype(c.first.size())) << c.query;
        }
    }

    // 10 detachments, 20 units and 15 stratagems collected; of the 45, by name, the
    // first 40 are given back (capitals before small letters).
    const auto mob = run(search.search(QStringLiteral("mob")));
    EXPECT_EQ(mob.size(), 40);
    const auto count = [&mob](T type) {
        return std::count_if(mob.begin(), mob.end(), [type](const auto& r) { return r.type == type; });
    };
    // By name "Mob Detachment" sorts before "Mob Tactic" and that before "Mob Unit". The 10
    // detachments and 15 stratagems therefore stay whole, and 40 - 25 leaves room for 15 of the 20
    // units, so the last is number 115.
    EXPECT_EQ(count(T::Detachment), 10);
    EXPECT_EQ(count(T::Stratagem), 15);
    EXPECT_EQ(count(T::Unit), 15);
    EXPECT_EQ(mob.front().name, QStringLiteral("Mob Detachment 101"));
    EXPECT_EQ(mob.back().name, QStringLiteral("Mob Unit 115"));
    // Each of these queries matches one kind alone and stays below 40, so only that kind's own cap
    // limits the count.
    EXPECT_EQ(run(search.search(QStringLiteral("mob detachment"))).size(), 10);
    EXPECT_EQ(run(search.search(QStringLiteral("mob unit"))).size(), 20);
    EXPECT_EQ(run(search.search(QStringLiteral("mob tactic"))).size(), 15);
}

TEST_F(ReferenceData, SearchCoreRulesByTitleAndText)
{
    ReferenceSearchService search(m_rules);
    const auto byTitle = run(search.search(QStringLiteral("battle-shock")));
    // Stops here when nothing was found, as front() must not be called on an empty list.
    ASSERT_FALSE(byTitle.isEmpty());
    EXPECT_EQ(byTitle.front().name, QStringLiteral("Battle-shock"));
    EXPECT_EQ(byTitle.front().type, ReferenceItemType::CoreRule);
    // A core rule hit carries its section as a map, from which the id of the section it belongs to
    // can be read.
    EXPECT_EQ(byTitle.front().section.value(QStringLiteral("sectionId")).toString(), QStringLiteral("sec-command"));
    // The name of the hit, "Command", does not contain the query, so it can only have been found
    // through the rule's text.
    const auto byText = run(search.search(QStringLiteral("gain 1cp")));
    ASSERT_EQ(byText.size(), 1);
    EXPECT_EQ(byText.front().name, QStringLiteral("Command"));
}

TEST_F(ReferenceData, SearchIndexesTakenWithoutADatabaseAreTakenAgain)
{
    // A first run has no rules database yet: the search finds nothing, and once the
    // database has been stored the next search finds what it holds.
    QFile::remove(m_dir.filePath(QStringLiteral("39voradata/processed_data.json")));
    // The file is removed before this service is made, so it has no earlier data to fall back on.
    StratagemService rules{StratagemServiceOptions{}};
    ReferenceSearchService search(rules);
    EXPECT_TRUE(run(search.search(QStringLiteral("captain"))).isEmpty());
    // Indexes taken without data are not kept. That is what makes the next search build them
    // afresh, with no call in between to tell it that a database has arrived.
    EXPECT_FALSE(search.hasIndexes());

    writeCache(fixtureBytes(QStringLiteral("reference_db.json")));
    const auto hits = run(search.search(QStringLiteral("captain")));
    ASSERT_FALSE(hits.isEmpty());
    EXPECT_EQ(hits.front().name, QStringLiteral("Captain"));
}

TEST_F(ReferenceData, SearchIndexesFollowNewlyFetchedData)
{
    Json doc = Json::parse(fixtureBytes(QStringLiteral("reference_db.json")).toStdString());
    // The version is given here and again in the script text below, and the two have to agree.
    doc["data_version"] = 72;
    doc["datasheet"].push_back({{"id", "ds-speeder"}, {"name", "Storm Speeder"}, {"publicationId", "pub-sm"}});
    doc["datasheet_faction_keyword"].push_back({{"datasheetId", "ds-speeder"}, {"factionKeywordId", "fk-sm"}});
    varnhold::test::FakeRulesSite site;
    // The fake site hands out the changed document wrapped in script text, and the reference set
    // next must name the same path for the fetch to reach it.
    site.setBundle(QStringLiteral("/assets/index-2.js"),
                   "var e={data_version:72,data:" + QByteArray::fromStdString(doc.dump()) + "};");
    site.setBundleReference(QStringLiteral("/assets/index-2.js"));
    StratagemServiceOptions options;
    options.siteRoot = site.rootUrl();
    StratagemService rules(options);
    ReferenceSearchService fresh(rules);
    // This search comes first on purpose: it builds the indexes from the cached database, which
    // lacks the new unit. The later hit then proves that the same search object has renewed them
    // after the fetch.
    EXPECT_TRUE(run(fresh.search(QStringLiteral("storm speeder"))).isEmpty());
    run(rules.fetchAndProcessData());
    const auto hits = run(fresh.search(QStringLiteral("storm speeder")));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.front().unit->id, QStringLiteral("ds-speeder"));
}
