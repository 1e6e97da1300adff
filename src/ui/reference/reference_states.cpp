/*
 * Fetches reference data, shapes it into lists of maps for QML, and runs the search box with its
 * delayed queries. A load goes through the base class, which sets the loading flag, awaits the
 * subclass's fetch and then publishes the outcome with one changed signal. Fetches collect their
 * answers in locals and replace the members only after the last wait, if the object still exists.
 * Loads and searches each number their requests, so a superseded load leaves the loading flag and
 * error alone and a superseded search leaves the hits alone. Opening an item ends in the navigate
 * callback.
 */
#include "reference_states.h"

#include "core/error.h"
#include "core/text_utils.h"
#include "rules/stratagem_service.h"
#include "ui/ui_log_category.h"

#include <algorithm>

namespace varnhold {

namespace {

QString richText(const QString& text) { return TextUtils::toRichText(TextUtils::parseRichText(text)); }

// The card shape shared by army rules, detachment rules and enhancements. An empty description
// stays an empty string and does not pass through the rich text conversion.
QVariantMap ruleCard(const QString& id, const QString& name, const QString& description)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), TextUtils::cleanTextForDisplay(name)},
            {QStringLiteral("text"), description.isEmpty() ? QString() : richText(description)}};
}

// Sort rank of a stratagem's turn key, ignoring case: "YourTurn" gives 1. An unknown or empty key
// gives 3 and so sorts last.
int turnPriority(const QString& key)
{
    const QString lower = key.toLower();
    if (lower == QLatin1String("eitherplayer")) {
        return 0;
    }
    if (lower == QLatin1String("yourturn")) {
        return 1;
    }
    return lower == QLatin1String("opponentsturn") ? 2 : 3;
}

} // namespace

QVariantList stratagemCards(const QList<Stratagem>& stratagems, const QString& highlight)
{
    QList<Stratagem> sorted = stratagems;
    // Rank decides first and the lowercased name breaks ties: "Zeta" with key yourTurn (1) comes
    // before "Alpha" with key opponentsTurn (2). Entries equal in both keep their incoming order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Stratagem& a, const Stratagem& b) {
        const int pa = turnPriority(a.key);
        const int pb = turnPriority(b.key);
        return pa != pb ? pa < pb : a.name.toLower() < b.name.toLower();
    });
    QVariantList cards;
    for (const Stratagem& s : sorted) {
        const QString name = TextUtils::cleanTextForDisplay(s.name);
        // Only the three keys that turnPriority ranks are handed on, in lower case. Anything else
        // becomes an empty string, so a new turn key has to be added in both places.
        const QString lower = s.key.toLower();
        const QString turn = lower == QLatin1String("opponentsturn") || lower == QLatin1String("eitherplayer")
                || lower == QLatin1String("yourturn")
            ? lower
            : QString();
        QVariantList paragraphs;
        // The array order is the order of the paragraphs on the card. It holds pointers into the
        // current stratagem, valid for this pass of the loop, and empty texts are skipped below.
        const std::pair<const char*, const QString*> parts[] = {
            {"When: ", &s.whenRules}, {"Target: ", &s.targetRules},
            {"Effect: ", &s.effectRules}, {"Restrictions: ", &s.restrictionRules}};
        for (const auto& [label, text] : parts) {
            if (!text->isEmpty()) {
                paragraphs.append(QVariantMap{{QStringLiteral("label"), QString::fromLatin1(label)},
                                              {QStringLiteral("text"), TextUtils::cleanTextForDisplay(*text)}});
            }
        }
        // The highlight is compared with the cleaned name, case included, so callers must pass the
        // name as displayed. An empty highlight marks nothing, and cards sharing the name are all
        // marked.
        cards.append(QVariantMap{{QStringLiteral("id"), s.id},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("cost"), QStringLiteral("%1 CP").arg(s.cpCost)},
                                 {QStringLiteral("turn"), turn},
                                 {QStringLiteral("paragraphs"), paragraphs},
                                 {QStringLiteral("highlighted"), !highlight.isEmpty() && name == highlight}});
    }
    return cards;
}

// ---- Loading -------------------------------------------------------------------

ReferenceLoadState::ReferenceLoadState(ReferenceServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without anyone
// awaiting it. The outcome reaches QML through the changed signal.
void ReferenceLoadState::load() { loadNow(); }

namespace {
// A reference screen could not reach the rules site, and the log said so (UI thread only).
bool g_unreachableLogged = false;
} // namespace

QCoro::Task<> ReferenceLoadState::loadNow()
{
    QPointer<ReferenceLoadState> self(this);
    // Two quick loads get numbers 1 and 2. When the first one finishes, 1 no longer equals
    // m_request, so it returns without ending the loading display that belongs to the second.
    const quint64 request = ++m_request;
    m_loading = true;
    m_error.clear();
    emit changed();
    // Kept in locals because the object may be gone by the time fetch fails. Members are written
    // after the check below.
    QString failure;
    bool unreachable = false;
    try {
        auto task = fetch();
        co_await std::move(task);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        // The kind has to be read inside the handler, where std::current_exception still refers to
        // this failure.
        unreachable = errorKind(std::current_exception()) == ErrorKind::Network;
    }
    if (!self || request != m_request) {
        co_return;
    }
    if (!failure.isEmpty()) {
        // Offline is expected: the screen says so; the log notes it once, as a warning.
        const QString text = QStringLiteral("Error loading reference data: ") + failure;
        if (unreachable) {
            kUiLog.lasting(g_unreachableLogged, text);
        } else {
            kUiLog.error(text);
        }
    } else {
        // The flag is shared by all load states, so a success on one screen ends the outage for
        // the others too.
        g_unreachableLogged = false;
    }
    if (!failure.isEmpty()) {
        // A trailing space in the prefix asks for the reason to be appended, as in "Failed to load
        // factions: " plus the failure. The core rules prefix has no trailing space and is shown
        // alone.
        m_error = failurePrefix() + (failurePrefix().endsWith(u' ') ? failure : QString());
    }
    m_loading = false;
    // The subclasses' lists use this same signal, so it announces the fetched content along with
    // the loading flag and the error.
    emit changed();
}

void ReferenceFactionListState::tabShown()
{
    // A load in progress is left to finish. A load that succeeded but brought no factions is tried
    // again, just like a failed one.
    if (!isLoading() && (!error().isEmpty() || m_factions.isEmpty())) {
        load();
    }
}

// Tries memory, then the cached copy, then a download, stopping at the first that yields data. The
// pointer must not be null.
QCoro::Task<> ensureRulesDatabase(StratagemService* rules)
{
    if (rules->data()) {
        co_return;
    }
    try {
        auto reading = rules->loadCachedData();
        co_await std::move(reading);
    } catch (const std::exception&) {
        // Not on this device yet: downloaded below.
    }
    // Whether data is there decides, not whether the read threw, so a cache read that ends quietly
    // without data also leads to the download.
    if (rules->data()) {
        co_return;
    }
    std::exception_ptr failed;
    try {
        auto fetching = rules->refetchRulesDatabase();
        co_await std::move(fetching);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // The original kind is passed on so that loadNow can still tell a network failure from
        // others. A non-network failure with text "disk full" ends as "downloading it failed (disk
        // full). Try again later."
        throw KindedError(QStringLiteral("the rules database is not on this device yet, and ")
                              + (errorKind(failed) == ErrorKind::Network
                                     ? unreachableText(QStringLiteral("the rules site"))
                                     : QStringLiteral("downloading it failed (") + errorText(failed)
                                           + QStringLiteral("). Try again later.")),
                          errorKind(failed));
    }
}

QCoro::Task<> ReferenceFactionListState::fetch()
{
    QPointer<ReferenceFactionListState> self(this);
    // Copied to a local so that nothing is read through this object after a suspension, when it
    // may already be destroyed.
    StratagemService* rules = m_services.rules;
    // This fetch makes the database available before it queries. The other fetches here go
    // straight to their queries.
    auto ensuring = ensureRulesDatabase(rules);
    co_await std::move(ensuring);
    auto task = rules->getAllFactions();
    QStringList factions = co_await std::move(task);
    if (self) {
        m_factions = factions;
    }
}

ReferenceFactionDetailState::ReferenceFactionDetailState(ReferenceServices services, QString factionName,
                                                         QObject* parent)
    : ReferenceLoadState(std::move(services), parent), m_faction(std::move(factionName))
{
}

// Runs three queries one after another and changes no member until all have answered. If one
// throws, the lists from an earlier load stay as they were.
QCoro::Task<> ReferenceFactionDetailState::fetch()
{
    QPointer<ReferenceFactionDetailState> self(this);
    StratagemService* rules = m_services.rules;
    // The later queries need the name after a suspension, when the member may be gone with its
    // object.
    const QString faction = m_faction;
    auto armyTask = rules->getArmyRulesByFaction(faction);
    const QList<ArmyRule> army = co_await std::move(armyTask);
    auto detachmentTask = rules->getDetachmentsByFaction(faction);
    const QStringList detachments = co_await std::move(detachmentTask);
    auto unitTask = rules->getUnitsByFaction(faction);
    QList<Unit> units = co_await std::move(unitTask);
    if (!self) {
        co_return;
    }
    QList<Unit> unique;
    QSet<QString> seen;
    for (Unit& unit : units) {
        // The first unit with a given id wins: ids A, B, A leave A and B. The id is recorded
        // before the unit is moved from.
        if (!seen.contains(unit.id)) {
            seen.insert(unit.id);
            unique.append(std::move(unit));
        }
    }
    // Compares names case-sensitively, so "Zeta" sorts before "alpha". Units with equal names keep
    // the order of the query.
    std::stable_sort(unique.begin(), unique.end(), [](const Unit& a, const Unit& b) { return a.name < b.name; });
    m_armyRules.clear();
    for (const ArmyRule& rule : army) {
        m_armyRules.append(ruleCard(rule.id, rule.name, rule.description));
    }
    m_detachments = detachments;
    m_units.clear();
    for (const Unit& unit : unique) {
        // The map holds a pointer to a child of this state. A reload builds new units without
        // deleting earlier ones, so a handle already passed to an open page stays valid while this
        // state lives.
        m_units.append(QVariantMap{{QStringLiteral("name"), unit.name},
                                   {QStringLiteral("unit"), QVariant::fromValue<QObject*>(new ReferenceUnit(unit, this))}});
    }
}

void ReferenceFactionDetailState::openDetachment(const QString& name)
{
    m_services.navigate(QStringLiteral("/reference-detachment"),
                        QVariantMap{{QStringLiteral("detachmentName"), name}, {QStringLiteral("factionName"), m_faction}});
}

void ReferenceFactionDetailState::openUnit(int index)
{
    // The index refers to the order of m_units as QML received it. An index outside the list is
    // ignored.
    if (index >= 0 && index < m_units.size()) {
        m_services.navigate(QStringLiteral("/reference-unit"), m_units[index].toMap().value(QStringLiteral("unit")));
    }
}

ReferenceDetachmentState::ReferenceDetachmentState(ReferenceServices services, QString detachmentName,
                                                   QString highlightStratagem, QObject* parent)
    : ReferenceLoadState(std::move(services), parent), m_detachment(std::move(detachmentName)),
      m_highlight(std::move(highlightStratagem))
{
}

// As with the faction detail, all answers are gathered before any list is replaced, so a failed
// query leaves the earlier content in place.
QCoro::Task<> ReferenceDetachmentState::fetch()
{
    QPointer<ReferenceDetachmentState> self(this);
    StratagemService* rules = m_services.rules;
    const QString name = m_detachment;
    auto rulesTask = rules->getDetachmentRules(name);
    const QList<DetachmentRule> detachmentRules = co_await std::move(rulesTask);
    auto enhancementTask = rules->getEnhancementsByDetachment(name);
    const QList<Enhancement> enhancements = co_await std::move(enhancementTask);
    auto stratagemTask = rules->getStratagemsByDetachment(name);
    const QList<Stratagem> stratagems = co_await std::move(stratagemTask);
    if (!self) {
        co_return;
    }
    m_rules.clear();
    for (const DetachmentRule& rule : detachmentRules) {
        m_rules.append(ruleCard(rule.id, rule.name, rule.description));
    }
    m_enhancements.clear();
    for (const Enhancement& e : enhancements) {
        QVariantMap card = ruleCard(e.id, e.name, e.description.value_or(QString()));
        // A missing cost gives an empty string, while a cost of 0 still shows as "0 pts".
        card.insert(QStringLiteral("points"),
                    e.basePointsCost ? QStringLiteral("%1 pts").arg(*e.basePointsCost) : QString());
        m_enhancements.append(card);
    }
    m_stratagems = stratagemCards(stratagems, m_highlight);
}

ReferenceCoreRulesState::ReferenceCoreRulesState(ReferenceServices services, QString sectionId, QString sectionName,
                                                 QString highlightContainer, QString highlightStratagem,
                                                 QObject* parent)
    : ReferenceLoadState(std::move(services), parent), m_sectionId(std::move(sectionId)),
      m_sectionName(std::move(sectionName)), m_highlightContainer(std::move(highlightContainer)),
      m_highlightStratagem(std::move(highlightStratagem))
{
}

// Serves two kinds of page. Without a section id it loads the sections and the generic stratagems.
// With one it asks for sections by that id and for the section's containers.
QCoro::Task<> ReferenceCoreRulesState::fetch()
{
    QPointer<ReferenceCoreRulesState> self(this);
    StratagemService* rules = m_services.rules;
    // No section is expressed as nullopt, not as an empty id, and the same value picks the branch
    // below.
    const std::optional<QString> section = m_sectionId.isEmpty() ? std::nullopt : std::optional<QString>(m_sectionId);
    auto sectionTask = rules->getCoreRuleSections(section);
    const QList<RuleSection> sections = co_await std::move(sectionTask);
    QList<RuleContainer> containers;
    QList<Stratagem> generic;
    // Just one of the two lists is filled. The other stays empty, so the code below also clears
    // its member.
    if (section) {
        auto containerTask = rules->getSectionContainers(*section);
        containers = co_await std::move(containerTask);
    } else {
        auto genericTask = rules->getGenericStratagems();
        generic = co_await std::move(genericTask);
    }
    if (!self) {
        co_return;
    }
    m_sections.clear();
    for (const RuleSection& s : sections) {
        m_sections.append(QVariantMap{{QStringLiteral("id"), s.id}, {QStringLiteral("name"), s.name}});
    }
    m_containers.clear();
    for (const RuleContainer& c : containers) {
        // The highlight is compared with the raw title, not the cleaned one shown, so the caller
        // has to pass the title as it is stored. This differs from stratagemCards, which matches
        // on the cleaned name.
        m_containers.append(QVariantMap{
            {QStringLiteral("id"), c.id},
            {QStringLiteral("title"), TextUtils::cleanTextForDisplay(c.title)},
            {QStringLiteral("text"), c.text.isEmpty() ? QString() : richText(c.text)},
            {QStringLiteral("highlighted"), !m_highlightContainer.isEmpty() && c.title == m_highlightContainer}});
    }
    m_stratagems = stratagemCards(generic, m_highlightStratagem);
}

void ReferenceCoreRulesState::openSection(int index)
{
    // The index refers to m_sections, and one outside it does nothing.
    if (index >= 0 && index < m_sections.size()) {
        const QVariantMap s = m_sections[index].toMap();
        m_services.navigate(QStringLiteral("/reference-core-rules"),
                            QVariantMap{{QStringLiteral("sectionId"), s.value(QStringLiteral("id"))},
                                        {QStringLiteral("sectionName"), s.value(QStringLiteral("name"))}});
    }
}

// ---- Search body ---------------------------------------------------------------

ReferenceSearchBodyState::ReferenceSearchBodyState(ReferenceServices services, QString initialQuery,
                                                   QString factionName, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // An empty name leaves the priority unset, so the search receives nullopt and not an empty
    // faction.
    if (!factionName.isEmpty()) {
        m_priorityFaction = factionName;
    }
    // Each edit restarts the wait, so only a pause in typing searches: edits at 0 and 300 ms lead
    // to one search at 700 ms.
    m_delay.setSingleShot(true);
    m_delay.setInterval(kDelayMs);
    // The text is read when the timer fires, so the search uses the latest query.
    connect(&m_delay, &QTimer::timeout, this, [this] { performSearch(m_query.trimmed()); });
    if (m_services.search) {
        m_services.search->loadSearchCache();
    }
    // Comes last because it goes through setQuery, which relies on the timer set up above.
    startWith(initialQuery);
}

void ReferenceSearchBodyState::startWith(const QString& initialQuery)
{
    if (initialQuery.isEmpty()) {
        return;
    }
    setQuery(initialQuery);
    // setQuery may have started the delay. It is stopped because the zero timer below searches as
    // soon as control returns to the event loop. Unlike typed text, an initial query of a single
    // character is searched too.
    m_delay.stop();
    QTimer::singleShot(0, this, [this, initialQuery] { performSearch(initialQuery); });
}

void ReferenceSearchBodyState::setQuery(const QString& text)
{
    m_delay.stop();
    const bool changedText = text != m_query;
    m_query = text;
    // Whatever a search still running answers belongs to an older text.
    ++m_request;
    // Spaces around the text do not count: " a " has length 1 and clears the hits, while "ab"
    // starts the delay. The limit must match the one in hasActiveSearch. Earlier hits stay in the
    // list until the new answer replaces them.
    if (text.trimmed().size() >= 2) {
        // Set before the timer fires, so the box already shows as searching during the delay.
        m_searching = true;
        m_delay.start();
    } else {
        m_results.clear();
        m_searching = false;
    }
    if (changedText) {
        emit queryChanged();
    }
    // Sent even when the text is the same, because the searching flag or the hits may have
    // changed.
    emit resultsChanged();
}

void ReferenceSearchBodyState::setSearch(const QString& query, const QVariant& priorityFaction)
{
    const QString faction = priorityFaction.toString();
    // An omitted or empty faction clears an earlier priority, whereas setFactionName ignores an
    // empty name.
    m_priorityFaction = faction.isEmpty() ? std::nullopt : std::optional<QString>(faction);
    setQuery(query);
    // Without this stop, the delay started by setQuery would run the same search a second time.
    m_delay.stop();
    performSearch(query);
}

void ReferenceSearchBodyState::setFactionName(const QString& factionName)
{
    if (factionName.isEmpty() || m_priorityFaction == factionName) {
        return;
    }
    m_priorityFaction = factionName;
    // This signal also serves the priorityFaction property, although the text itself is unchanged.
    emit queryChanged();
    if (hasActiveSearch()) {
        // The current hits were found under the old priority, so the search is repeated at once. A
        // delay already running is left alone.
        performSearch(m_query.trimmed());
    }
}

QCoro::Task<> ReferenceSearchBodyState::performSearch(QString query)
{
    QPointer<ReferenceSearchBodyState> self(this);
    // setQuery raises the same counter. If this search is number 5 and the user types on, the
    // counter reaches 6 and the answer to 5 is dropped.
    const quint64 request = ++m_request;
    m_searching = true;
    emit resultsChanged();
    QList<ReferenceSearchResult> results;
    // Without a search service the results stay empty, and the search ends normally with an empty
    // list.
    if (m_services.search) {
        auto task = m_services.search->search(query, m_priorityFaction);
        results = co_await std::move(task);
    }
    // A newer query, or an emptied box, owns the list now.
    if (!self || request != m_request) {
        co_return;
    }
    m_results = std::move(results);
    // A running delay means another search is due, as when setFactionName searches while the
    // user's last edit is still waiting. The searching flag then stays on.
    m_searching = m_delay.isActive();
    emit resultsChanged();
}

// Built anew from m_results on each read. Every hit keeps its position in the full list, which
// openResult expects: hits of unit, faction, unit give Factions with index 1 and Units with
// indexes 0 and 2.
QVariantList ReferenceSearchBodyState::groups() const
{
    static const std::pair<ReferenceItemType, const char*> kinds[] = {
        {ReferenceItemType::Faction, "Factions"},   {ReferenceItemType::Detachment, "Detachments"},
        {ReferenceItemType::Unit, "Units"},         {ReferenceItemType::Stratagem, "Stratagems"},
        {ReferenceItemType::CoreRule, "Core Rules"}};
    // Indexed by the enum's numeric value, so it must follow the order of the enumerators, while
    // the table above sets the display order. A new type needs an entry in both.
    static const char* const kindNames[] = {"faction", "detachment", "unit", "coreRule", "stratagem"};
    QVariantList groups;
    for (const auto& [type, title] : kinds) {
        QVariantList hits;
        for (qsizetype i = 0; i < m_results.size(); ++i) {
            const ReferenceSearchResult& r = m_results[i];
            if (r.type == type) {
                hits.append(QVariantMap{{QStringLiteral("index"), int(i)},
                                        {QStringLiteral("name"), r.name},
                                        {QStringLiteral("subtitle"), r.subtitle.value_or(QString())}});
            }
        }
        // A kind without hits gets no group, so no empty heading is shown.
        if (!hits.isEmpty()) {
            groups.append(QVariantMap{{QStringLiteral("title"), QString::fromLatin1(title)},
                                      {QStringLiteral("kind"), QString::fromLatin1(kindNames[int(type)])},
                                      {QStringLiteral("hits"), hits}});
        }
    }
    return groups;
}

void ReferenceSearchBodyState::openResult(int index)
{
    if (index < 0 || index >= m_results.size()) {
        return;
    }
    // Has to be a copy: emptying the query on the next line clears m_results, and a reference into
    // it would dangle.
    const ReferenceSearchResult hit = m_results[index];
    setQuery(QString());
    switch (hit.type) {
    case ReferenceItemType::Faction:
        m_services.navigate(QStringLiteral("/reference-faction"), hit.target);
        break;
    case ReferenceItemType::Detachment:
        m_services.navigate(QStringLiteral("/reference-detachment"), hit.target);
        break;
    case ReferenceItemType::Unit:
        // Opens a page only if the hit carries its unit. The new object belongs to this search
        // state and lives as long as it does.
        if (hit.unit) {
            m_services.navigate(QStringLiteral("/reference-unit"),
                                QVariant::fromValue<QObject*>(new ReferenceUnit(*hit.unit, this)));
        }
        break;
    case ReferenceItemType::CoreRule: {
        // The hit already holds the section's route arguments. The title is added to a copy so the
        // page can mark the matching container.
        QVariantMap args = hit.section;
        args.insert(QStringLiteral("highlightContainerTitle"), hit.name);
        m_services.navigate(QStringLiteral("/reference-core-rules"), args);
        break;
    }
    case ReferenceItemType::Stratagem:
        // For a stratagem the target is a detachment name, except for this exact text, which
        // stands for the generic ones on the core rules page. Both routes take the name to
        // highlight under the same key.
        if (hit.target == QLatin1String("Core Rules")) {
            m_services.navigate(QStringLiteral("/reference-core-rules"),
                                QVariantMap{{QStringLiteral("highlightStratagemName"), hit.name}});
        } else {
            m_services.navigate(QStringLiteral("/reference-detachment"),
                                QVariantMap{{QStringLiteral("detachmentName"), hit.target},
                                            {QStringLiteral("highlightStratagemName"), hit.name}});
        }
        break;
    }
}

} // namespace varnhold
