// The reference tab's screen states, walked through as a player would, over the
// loopback rules site serving the hand-made rules database as its bundle.

#include "fakes/fake_rules_site.h"
#include "rules/reference_search_service.h"
#include "rules/stratagem_service.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "ui/reference/reference_screens.h"
#include "ui/reference/reference_unit_state.h"

#include <QCoroSignal>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace varnhold;
using varnhold::test::run;
using varnhold::test::waitUntil;

namespace {

// Drives the screen-state objects directly, with no QML, and reads their properties as a view
// would. The fixture chains a fake site, a StratagemService and a ReferenceSearchService into
// m_services, whose last member is a callback that records each navigation in m_opened. A test
// asks one state to open something, then builds the next state from the recorded route and
// arguments. Loads are asynchronous, so tests either drive the returned task with run() or wait
// until a busy flag drops. The later tests copy m_services and swap one member, which lets them
// choose the order in which answers arrive or take the site away.
QByteArray referenceBundle()
{
    QFile file(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/rules/fixtures/reference_db.json"));
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so compiles
    // only in void functions.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const Json doc = Json::parse(file.readAll().toStdString());
    // JSON is also a valid JavaScript expression, so the dump can stand as the value of data as it
    // is. The function in front has braces and an object literal of its own, so the first brace in
    // the script is not where the database begins.
    return "!function(){var t={index:1}}();\nconst e={build:\"2024\",data_version:71,data:"
        + QByteArray::fromStdString(doc.dump()) + "};export{e as default};";
}

// One navigation as the callback received it. The arguments have no fixed shape: a detachment or a
// rules section comes as a map, a unit as a bare QObject pointer, or as a map when a search word
// goes with it.
struct Opened {
    QString route;
    QVariant arguments;
};

class ReferenceWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_site.setBundle(QStringLiteral("/assets/index-7.js"), referenceBundle());
        m_site.setBundleReference(QStringLiteral("/assets/index-7.js"));
        StratagemServiceOptions options;
        options.siteRoot = m_site.rootUrl();
        m_rules = std::make_unique<StratagemService>(options);
        // The search service is built on the rules service, so m_rules has to exist before this
        // line.
        m_search = std::make_unique<ReferenceSearchService>(*m_rules);
        // The struct holds raw pointers and owns neither service. The callback captures the
        // fixture, which outlives the states because they are locals of the test bodies.
        m_services = {m_rules.get(), m_search.get(),
                      [this](const QString& route, const QVariant& args) { m_opened.append({route, args}); }};
    }

    // Gives an empty route when nothing was opened, so a route check fails with a readable
    // difference; calling last() on an empty list is not allowed.
    Opened lastOpened() const { return m_opened.isEmpty() ? Opened{} : m_opened.last(); }

    // Reads one field from every map in a list, in order and with one entry per item; a missing
    // key yields an empty string. Two calls with different keys can therefore be matched by
    // position, and booleans come out as "true" or "false".
    static QStringList names(const QVariantList& items, const char* key = "name")
    {
        QStringList out;
        for (const QVariant& item : items) {
            out.append(item.toMap().value(QString::fromLatin1(key)).toString());
        }
        return out;
    }

    // Keeps the order of the hits, so comparing against a list checks the ranking as well as the
    // content.
    static QStringList hitNames(const ReferenceSearchBodyState& body)
    {
        QStringList out;
        for (const auto& r : body.results()) {
            out.append(r.name);
        }
        return out;
    }

    // Declared first, so it is in place before the site and the services and goes away after them.
    varnhold::test::TempDataDir m_dir;
    varnhold::test::FakeRulesSite m_site;
    // Must stay above m_search: members are destroyed in reverse order, so the search service goes
    // before the rules service it was built on.
    std::unique_ptr<StratagemService> m_rules;
    std::unique_ptr<ReferenceSearchService> m_search;
    ReferenceServices m_services;
    QList<Opened> m_opened;
};

} // namespace

// One long walk whose steps depend on each other: the database fetched for the home list serves
// all the later screens, and most states are built from what the previous one passed to the
// callback.
TEST_F(ReferenceWalk, FromTheFactionListToADatasheetAndBack)
{
    // A first start while the rules site is down: nothing downloaded yet, so
    // the home lists nothing and says why.
    m_site.setStatus(QStringLiteral("/"), 503);
    ReferenceFactionListState home(m_services, nullptr);
    // A failed download does not escape as an exception here; the load finishes normally and the
    // failure shows in error(), with the list left empty.
    run(home.loadNow());
    EXPECT_TRUE(home.factions().isEmpty());
    // The site answered with a 503, which gives the "downloading it failed" wording. A site that
    // cannot be reached at all gets a different text, checked in the offline test.
    EXPECT_TRUE(home.error().startsWith(QStringLiteral("Failed to load factions: the rules database is not on this "
                                                       "device yet, and downloading it failed")))
        << home.error().toStdString();
    // Made while there is still no database and first used after the download, so a search box
    // that is older than the data has to work too.
    ReferenceSearchBodyState homeSearch(m_services, QString(), QString(), nullptr);

    // The site is back; switching back to the tab fetches the database and lists the factions.
    m_site.clearStatus(QStringLiteral("/"));
    home.tabShown();
    // The load started by tabShown() is not awaited, so the loading flag is the only sign of its
    // end.
    ASSERT_TRUE(waitUntil([&] { return !home.isLoading(); }));
    EXPECT_EQ(home.factions(), (QStringList{"Blood Angels", "Orks", "Space Marines"}));

    ReferenceFactionDetailState faction(m_services, QStringLiteral("Space Marines"), nullptr);
    run(faction.loadNow());
    EXPECT_EQ(names(faction.armyRules()), QStringList{"Oath of Moment"});
    EXPECT_EQ(faction.detachments(), (QStringList{"Firestorm Assault Force", "Gladius Task Force"}));
    // Kept because openUnit() takes a row index: the position of "Captain" in this list is the
    // index passed further down, which works only while names() gives one entry per unit in the
    // same order.
    const QStringList units = names(faction.units());
    EXPECT_TRUE(units.contains(QStringLiteral("Captain")) && units.contains(QStringLiteral("Rhino"))) << units.join(", ").toStdString();

    faction.openDetachment(QStringLiteral("Gladius Task Force"));
    EXPECT_EQ(lastOpened().route, QStringLiteral("/reference-detachment"));
    // The next state is fed from the map, not from a literal, so the key "detachmentName" is
    // checked along with the value.
    const QVariantMap detachmentArgs = lastOpened().arguments.toMap();
    ReferenceDetachmentState detachment(m_services, detachmentArgs.value(QStringLiteral("detachmentName")).toString(),
                                        QStringLiteral("Armour of Contempt"), nullptr);
    run(detachment.loadNow());
    EXPECT_EQ(names(detachment.detachmentRules()), QStringList{"Combat Doctrines"});
    EXPECT_EQ(names(detachment.enhancements()), (QStringList{"Artificer Armour", "The Honour Vehement"}));
    EXPECT_EQ(names(detachment.enhancements(), "points"), (QStringList{"10 pts", "15 pts"}));
    // Your turn before the opponent's; the one asked for is highlighted.
    EXPECT_EQ(names(detachment.stratagems()), (QStringList{"Honour the Chapter", "Armour of Contempt"}));
    // Matched by position with the names above: "Honour the Chapter" is false, and "Armour of
    // Contempt", the name given to the constructor, is true.
    EXPECT_EQ(names(detachment.stratagems(), "highlighted"), (QStringList{"false", "true"}));

    // The Captain's datasheet, every card it has.
    faction.openUnit(int(units.indexOf(QStringLiteral("Captain"))));
    // ASSERT, because the next step takes the arguments as a unit object, which only this route
    // carries.
    ASSERT_EQ(lastOpened().route, QStringLiteral("/reference-unit"));
    ReferenceUnitDetailState datasheet(m_services, nullptr);
    datasheet.setUnit(lastOpened().arguments.value<QObject*>());
    ASSERT_TRUE(waitUntil([&] { return !datasheet.isLoading(); }));
    EXPECT_EQ(datasheet.unitName(), QStringLiteral("Captain"));
    EXPECT_EQ(datasheet.factionName(), QStringLiteral("Space Marines"));
    const QVariantMap s = datasheet.sections();
    // QVariantMap sorts its keys, so this list is alphabetical and says nothing about the order of
    // the cards on screen. It is an exact match: an extra section fails as surely as a missing
    // one.
    EXPECT_EQ(s.keys(), (QStringList{"abilities", "characteristics", "composition", "groupedAbilities", "invulnerableSave",
                                     "keywords", "leaders", "meleeWeapons", "rangedWeapons", "wargearAbilities",
                                     "wargearOptions"}));
    const QVariantMap abilities = s.value(QStringLiteral("abilities")).toMap();
    // The descriptions checked next pair with these names by position, so the empty one in the
    // middle belongs to "Leader".
    EXPECT_EQ(names(abilities.value(QStringLiteral("chips")).toList()), (QStringList{"Oath of Moment", "Leader", "Deep Strike"}));
    // The faction ability's text comes from the army rules, a core one's from its rule
    // container; the stored ability rows hold no rule text of their own.
    EXPECT_EQ(names(abilities.value(QStringLiteral("chips")).toList(), "description"),
              (QStringList{"At the start of your Command phase, select one enemy unit.\n\nEach time a model from your army "
                           "makes an attack that targets that unit, you can re-roll the Hit roll.",
                           "",
                           "Set this unit up in Reserves."}));
    EXPECT_EQ(names(abilities.value(QStringLiteral("blocks")).toList(), "text"),
              (QStringList{"Once per battle, add 3 to Attacks.\n\nChange to nothing.", ""}));
    const QVariantMap leaders = s.value(QStringLiteral("leaders")).toMap();
    EXPECT_EQ(leaders.value(QStringLiteral("title")).toString(), QStringLiteral("Leader"));
    EXPECT_EQ(names(leaders.value(QStringLiteral("chips")).toList()),
              (QStringList{"Assault Intercessor Squad", "Intercessor Squad", "Sternguard Veteran Squad", "Terminator Squad",
                           "Hellblaster Squad"}));
    // value(0) on an empty list gives an invalid variant, which turns into an empty list of names,
    // so a missing group fails the comparison and does not index out of range.
    EXPECT_EQ(names(s.value(QStringLiteral("groupedAbilities")).toList().value(0).toMap().value(QStringLiteral("items")).toList()),
              (QStringList{"Iron Resolve", "Strategic Mastery", "Tactical Precision"}));
    const QVariantList melee = s.value(QStringLiteral("meleeWeapons")).toMap().value(QStringLiteral("rows")).toList();
    // Stops the test before melee[0] is read from an empty list.
    ASSERT_EQ(melee.size(), 1);
    EXPECT_EQ(melee[0].toMap().value(QStringLiteral("values")).toStringList(),
              (QStringList{"Melee", "6", "2+", "5", "-2", "2"}));
    EXPECT_EQ(names(melee[0].toMap().value(QStringLiteral("abilities")).toList(), "description"),
              QStringList{"Critical Hits automatically wound. (Nested part.)"});
    EXPECT_EQ(s.value(QStringLiteral("keywords")).toStringList(),
              (QStringList{"Adeptus Astartes", "Captain", "Character", "Imperium", "Infantry"}));

    // A leader chip opens that unit's datasheet.
    datasheet.openLinkedUnit(QStringLiteral("ds-intercessors"), QStringLiteral("Intercessor Squad"));
    ReferenceUnitDetailState squad(m_services, nullptr);
    // The chip passed on just an id and a name; the datasheet's content is loaded by this second
    // state from the unit it receives.
    squad.setUnit(lastOpened().arguments.value<QObject*>());
    ASSERT_TRUE(waitUntil([&] { return !squad.isLoading(); }));
    const QVariantMap squadSections = squad.sections();
    // Both sides of the pairing use the "leaders" key and only the title differs: "Leader" on the
    // Captain's sheet, "Led By" on the squad's.
    EXPECT_EQ(squadSections.value(QStringLiteral("leaders")).toMap().value(QStringLiteral("title")).toString(),
              QStringLiteral("Led By"));
    const QVariantList ranged = squadSections.value(QStringLiteral("rangedWeapons")).toMap().value(QStringLiteral("rows")).toList();
    ASSERT_EQ(ranged.size(), 2);
    // Parameterised weapon abilities find their rule by base name.
    EXPECT_EQ(names(ranged[1].toMap().value(QStringLiteral("abilities")).toList(), "description"),
              (QStringList{"Add X attacks at half range.", "Critical Wound on X+ against the keyword."}));
    const QVariantList table = squadSections.value(QStringLiteral("composition")).toMap().value(QStringLiteral("table")).toList();
    EXPECT_EQ(names(table, "points"), (QStringList{"80", "160"}));
    EXPECT_EQ(squadSections.value(QStringLiteral("attachedUnit")).toMap().value(QStringLiteral("title")).toString(),
              QStringLiteral("Attached Unit"));

    // A keyword chip searches in the datasheet's own box, its faction first.
    ReferenceSearchBodyState datasheetSearch(m_services, QString(), datasheet.factionName(), nullptr);
    datasheetSearch.setSearch(QStringLiteral("Infantry"), QStringLiteral("Space Marines"));
    ASSERT_TRUE(waitUntil([&] { return !datasheetSearch.isSearching(); }));
    EXPECT_EQ(datasheetSearch.query(), QStringLiteral("Infantry"));
    const QStringList infantry = hitNames(datasheetSearch);
    // "Boyz" is still among the hits although Space Marines was asked for: the faction moves its
    // own hits to the front and does not filter out the others.
    EXPECT_TRUE(infantry.contains(QStringLiteral("Captain")) && infantry.contains(QStringLiteral("Boyz")));
    EXPECT_EQ(datasheetSearch.results().front().subtitle, QStringLiteral("Space Marines"));

    // Two letters, then the full name, on the home's search box.
    homeSearch.setQuery(QStringLiteral("r"));
    // One letter is too short to start a search. The next query, " rh ", has two letters once its
    // spaces are ignored, and does start one.
    EXPECT_FALSE(homeSearch.hasActiveSearch());
    homeSearch.setQuery(QStringLiteral(" rh "));
    // Checked before any event is processed: the box must report itself busy as soon as the query
    // is set, otherwise the wait below could end before the search had begun.
    EXPECT_TRUE(homeSearch.isSearching());
    ASSERT_TRUE(waitUntil([&] { return !homeSearch.isSearching(); }));
    EXPECT_EQ(hitNames(homeSearch), QStringList{"Rhino"});
    homeSearch.setQuery(QStringLiteral("Intercessor Squad"));
    ASSERT_TRUE(waitUntil([&] { return !homeSearch.isSearching(); }));
    ASSERT_FALSE(homeSearch.results().isEmpty());
    EXPECT_EQ(homeSearch.results().front().name, QStringLiteral("Intercessor Squad"));
    homeSearch.openResult(0);
    EXPECT_EQ(lastOpened().route, QStringLiteral("/reference-unit"));
    // Opening a hit also empties the box.
    EXPECT_TRUE(homeSearch.query().isEmpty());

    // A generic stratagem hit opens the core rules with it highlighted.
    homeSearch.setSearch(QStringLiteral("Command Re-roll"));
    ASSERT_TRUE(waitUntil([&] { return !homeSearch.isSearching(); }));
    ASSERT_FALSE(homeSearch.results().isEmpty());
    homeSearch.openResult(0);
    EXPECT_EQ(lastOpened().route, QStringLiteral("/reference-core-rules"));
    EXPECT_EQ(lastOpened().arguments.toMap().value(QStringLiteral("highlightStratagemName")).toString(),
              QStringLiteral("Command Re-roll"));

    // Core rules: the top sections and the stratagems of every army, then a section.
    ReferenceCoreRulesState core(m_services, {}, {}, {}, QStringLiteral("Command Re-roll"), nullptr);
    // With no section id or name, the state shows the top level under the title "Core Rules".
    // Given both, as for battleRound below, it shows that section's children under the section's
    // name and lists no stratagems.
    run(core.loadNow());
    EXPECT_EQ(core.title(), QStringLiteral("Core Rules"));
    EXPECT_EQ(names(core.sections()), (QStringList{"Core Concepts", "The Battle Round"}));
    EXPECT_EQ(names(core.stratagems()), (QStringList{"Command Re-roll", "Insane Bravery"}));
    // The index refers to the sections just checked, so 1 is "The Battle Round".
    core.openSection(1);
    const QVariantMap sectionArgs = lastOpened().arguments.toMap();
    ReferenceCoreRulesState battleRound(m_services, sectionArgs.value(QStringLiteral("sectionId")).toString(),
                                        sectionArgs.value(QStringLiteral("sectionName")).toString(), {}, {}, nullptr);
    run(battleRound.loadNow());
    EXPECT_EQ(battleRound.title(), QStringLiteral("The Battle Round"));
    EXPECT_EQ(names(battleRound.sections()), (QStringList{"Command Phase", "Movement Phase"}));
    EXPECT_TRUE(battleRound.stratagems().isEmpty());
}

namespace {

// A gate a coroutine waits at until the test opens it.
QCoro::Task<> passGate(QHash<QString, QObject*>& gates, const QString& key)
{
    // A bare QObject serves as the gate because it already has a signal that can be fired from
    // outside: it starts unnamed, so giving it a name emits objectNameChanged.
    auto* gate = new QObject;
    // Registered before the coroutine suspends, so the gate can be found as soon as the call
    // returns. A second waiter under the same key would replace the first, which could then no
    // longer be opened, so keys waiting at the same time must differ.
    gates.insert(key, gate);
    co_await qCoro(gate, &QObject::objectNameChanged);
    // The gate has no parent, so the coroutine disposes of it, deferred because the code that
    // emitted the signal may still be using the object.
    gate->deleteLater();
}

// Takes the gate out of the map, so each opens once and its key can be used again. Events are
// processed before returning, which lets the resumed coroutine carry on, so callers can check
// right afterwards that a late answer changed nothing. The ASSERT leaves only this helper, not the
// test that called it.
void openGate(QHash<QString, QObject*>& gates, const QString& key)
{
    QObject* gate = gates.take(key);
    ASSERT_NE(gate, nullptr) << key.toStdString();
    gate->setObjectName(QStringLiteral("open"));
    QCoreApplication::processEvents();
}

// Answers each search only when the test opens its gate, in any order.
class GatedSearch : public ReferenceSearchService {
public:
    using ReferenceSearchService::ReferenceSearchService;
    // Keyed by the query text; its size tells a test how many searches are still waiting.
    QHash<QString, QObject*> gates;

    QCoro::Task<QList<ReferenceSearchResult>> search(QString query, std::optional<QString>) override
    {
        // passGate() runs up to its own wait within this call, so the gate is in the map before
        // search() returns to the state that asked.
        auto gate = passGate(gates, query);
        co_await std::move(gate);
        // The single hit carries the query as its name, so a result shows which search produced
        // it.
        QList<ReferenceSearchResult> hits{{query, ReferenceItemType::Faction, query, {}, std::nullopt, std::nullopt}};
        co_return hits;
    }
};

} // namespace

TEST_F(ReferenceWalk, ALateSearchAnswerNeverReplacesANewerQuerysHits)
{
    GatedSearch gated(*m_rules);
    ReferenceServices services = m_services;
    services.search = &gated;
    ReferenceSearchBodyState body(services, QString(), QString(), nullptr);
    body.setSearch(QStringLiteral("Orks"));
    body.setSearch(QStringLiteral("Rhino"));
    // Two gates mean that the newer search did not cancel the older one: both will answer, and the
    // state has to tell them apart.
    ASSERT_EQ(gated.gates.size(), 2);
    openGate(gated.gates, QStringLiteral("Rhino"));
    ASSERT_TRUE(waitUntil([&] { return !body.isSearching(); }));
    openGate(gated.gates, QStringLiteral("Orks"));
    // Still one hit, and the next check wants it to be "Rhino": the answer for "Orks" came last
    // but belongs to a query already replaced.
    ASSERT_EQ(body.results().size(), 1);
    EXPECT_EQ(body.results().front().name, QStringLiteral("Rhino"));

    // Emptying the box drops an answer still on its way.
    body.setSearch(QStringLiteral("Boyz"));
    body.setQuery(QString());
    openGate(gated.gates, QStringLiteral("Boyz"));
    // The "Rhino" hit shown before is gone as well, so this covers both clearing the old list and
    // ignoring the answer for "Boyz".
    EXPECT_TRUE(body.results().isEmpty());
    EXPECT_FALSE(body.isSearching());
}

TEST_F(ReferenceWalk, ADatasheetOpenedWhileAnotherLoadsEndsOnTheLastOneAskedFor)
{
    // Fetched up front, so the gates alone decide which datasheet is ready first.
    run(m_rules->fetchAndProcessData());
    QHash<QString, QObject*> gates;
    ReferenceServices services = m_services;
    StratagemService* rules = m_rules.get();
    // Stands in for the datasheet lookup and holds each request until its gate opens. A coroutine
    // lambda reads its captures from the closure object even after resuming, so the stored
    // function must outlive pending calls; id is taken by value and lives in the coroutine itself.
    services.unitDetails = [&gates, rules](QString id) -> QCoro::Task<UnitDetails> {
        auto gate = passGate(gates, id);
        co_await std::move(gate);
        auto task = rules->getUnitDetails(id);
        UnitDetails details = co_await std::move(task);
        co_return details;
    };
    ReferenceUnitDetailState datasheet(services, nullptr);
    // An id and a name are enough to ask for a datasheet, since the details are looked up by id.
    Unit captain;
    captain.id = QStringLiteral("ds-captain");
    captain.name = QStringLiteral("Captain");
    Unit rhino;
    rhino.id = QStringLiteral("ds-rhino");
    rhino.name = QStringLiteral("Rhino");
    datasheet.setUnit(captain);
    datasheet.setUnit(rhino);
    // Both lookups are under way, the Captain's first; the gates are then opened in reverse.
    ASSERT_EQ(gates.size(), 2);
    openGate(gates, QStringLiteral("ds-rhino"));
    ASSERT_TRUE(waitUntil([&] { return !datasheet.isLoading(); }));
    openGate(gates, QStringLiteral("ds-captain"));
    EXPECT_EQ(datasheet.unitName(), QStringLiteral("Rhino"));
    EXPECT_FALSE(datasheet.isLoading());
    // These two keys tell the datasheets apart: the Captain's has "leaders" and no "transport", as
    // the exact key list in the walk shows, so a late Captain answer taken over by mistake would
    // fail both checks.
    EXPECT_TRUE(datasheet.sections().contains(QStringLiteral("transport")));
    EXPECT_FALSE(datasheet.sections().contains(QStringLiteral("leaders")));
}

TEST_F(ReferenceWalk, TheRosterScreensOpenAUnitsDatasheetThroughItsName)
{
    run(m_rules->fetchAndProcessData());
    ReferenceScreens screens;
    screens.attach(m_services);
    // The roster name has a faction prefix and lower-case letters, yet must lead to the unit
    // stored as "ds-intercessors". The task's result says whether a datasheet was opened.
    EXPECT_TRUE(run(screens.openRosterUnitDatasheet(QStringLiteral("Space Marines - intercessor squad"),
                                                    QStringLiteral("Imperium - Space Marines"), {})));
    ASSERT_EQ(lastOpened().route, QStringLiteral("/reference-unit"));
    // Without a search word the argument is the unit object itself; with one, as below, it is a
    // map holding "unit" and "initialQuery".
    auto* unit = qobject_cast<ReferenceUnit*>(lastOpened().arguments.value<QObject*>());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->unitId(), QStringLiteral("ds-intercessors"));

    // With a keyword to search for on the datasheet.
    EXPECT_TRUE(run(screens.openRosterUnitDatasheet(QStringLiteral("Rhino"), QStringLiteral("Imperium - Space Marines"),
                                                    {}, QStringLiteral("Transport"))));
    const QVariantMap arguments = lastOpened().arguments.toMap();
    EXPECT_EQ(arguments.value(QStringLiteral("initialQuery")).toString(), QStringLiteral("Transport"));
    EXPECT_EQ(qobject_cast<ReferenceUnit*>(arguments.value(QStringLiteral("unit")).value<QObject*>())->unitId(),
              QStringLiteral("ds-rhino"));

    // No datasheet: nothing opens.
    const qsizetype opened = m_opened.size();
    // Failure is reported only by the false result, and the callback must not run, hence the
    // comparison with the count taken before.
    EXPECT_FALSE(run(screens.openRosterUnitDatasheet(QStringLiteral("Imperial Knight Paladin"),
                                                     QStringLiteral("Imperium - Imperial Knights"), {})));
    EXPECT_EQ(m_opened.size(), opened);
}

// Offline at the first start: the list says the rules site could not be
// reached and what to do, and its retry loads the factions once it can.
TEST_F(ReferenceWalk, OfflineFactionListSaysWhyAndRetryLoads)
{
    auto offline = std::make_unique<varnhold::test::FakeHttpServer>();
    StratagemServiceOptions options;
    options.siteRoot = offline->baseUrl();
    // The server was started only to get a local address. Closing it after the address is read
    // leaves nothing listening there, so connecting fails outright and no error status comes back.
    offline->close();
    StratagemService rules(options);
    ReferenceServices services = m_services;
    // Only the rules service is swapped; the search service in the copy still belongs to the
    // fixture's own.
    services.rules = &rules;
    ReferenceFactionListState home(services, nullptr);
    run(home.loadNow());
    EXPECT_TRUE(home.factions().isEmpty());
    EXPECT_EQ(home.error(), QStringLiteral("Failed to load factions: the rules database is not on this device yet, "
                                           "and the rules site could not be reached. Check your internet connection "
                                           "and try again."));

    // Retry against the reachable site.
    ReferenceFactionListState online(m_services, nullptr);
    run(online.loadNow());
    EXPECT_TRUE(online.error().isEmpty()) << online.error().toStdString();
    EXPECT_EQ(online.factions(), (QStringList{"Blood Angels", "Orks", "Space Marines"}));
}
