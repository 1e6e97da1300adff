// Factions, detachments and units, and the whole-database maps of the search.

#include "rules/internal/rules_log.h"
#include "rules/stratagem_service.h"

#include "rules/internal/bundle_repair.h"
#include "rules/internal/query_names.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace varnhold {

namespace {

// The common name wins, and the formal name stands in when the common one is missing or empty. The
// queries that return faction names get them from here, so they agree on the label.
QString factionDisplayName(const Json& row)
{
    const QString common = textOrEmpty(column(row, "commonName"));
    return common.isEmpty() ? textOrEmpty(column(row, "name")) : common;
}

// Two publications are ruled out by id, whatever their name. Both unit queries apply this next to
// the name test in isCombatPatrolPublication().
bool isExcludedPublicationId(const Json& value)
{
    return sameText(value, "vUMAdjkfDBc") || sameText(value, "Cw8Q6-20t5I");
}

// The name is lower-cased first, so the two phrases are found in any letter case and anywhere in
// the name. The singular "boarding action" also matches the plural.
bool isCombatPatrolPublication(const Json& publication)
{
    const QString name = textOrEmpty(column(publication, "name")).toLower();
    return name.contains(QStringLiteral("combat patrol")) || name.contains(QStringLiteral("boarding action"));
}

// Scans from the start and returns the first match as a pointer into rows, which is valid only as
// long as the document. The result is null without an id or without a match, so callers must test
// it.
const Json* firstRowWithTextId(const Json& rows, const std::optional<std::string>& id)
{
    if (!id) {
        return nullptr;
    }
    for (const Json& row : rows) {
        if (sameText(column(row, "id"), *id)) {
            return &row;
        }
    }
    return nullptr;
}

// For every datasheet id, its deciding faction link: the highest displayOrder,
// the later row on a tie.
std::unordered_map<std::string, const Json*> decidingFactionLinks(const Json& doc)
{
    // The order is kept beside the row so that later links can be compared without reading the
    // winner's column again. It is dropped when the final map is built.
    std::unordered_map<std::string, std::pair<long long, const Json*>> best;
    for (const Json& link : table(doc, "datasheet_faction_keyword")) {
        const auto datasheetId = stdText(column(link, "datasheetId"));
        const Json& orderValue = column(link, "displayOrder");
        // This check comes before the datasheet id is looked at, so one link with a displayOrder
        // such as "3" or 1.5 fails the whole query, even if that link would have been skipped. The
        // unit queries catch the exception and return an empty list.
        if (!orderValue.is_null() && !orderValue.is_number_integer()
            && !orderValue.is_number_unsigned()) {
            throw rules::RulesDataError("faction link displayOrder is not an integer: "
                                        + orderValue.dump());
        }
        if (!datasheetId) {
            continue;
        }
        const long long order = orderValue.is_null() ? 0 : orderValue.get<long long>();
        auto it = best.find(*datasheetId);
        if (it == best.end()) {
            // The comparison is >= so that a later row replaces an equal one. With orders 1, 3, 3
            // the first row is stored, the second replaces it, and the third replaces the second.
            best.emplace(*datasheetId, std::make_pair(order, &link));
        } else if (order >= it->second.first) {
            it->second = {order, &link};
        }
    }
    std::unordered_map<std::string, const Json*> links;
    for (auto& [id, entry] : best) {
        links.emplace(id, entry.second);
    }
    return links;
}

// Returns null when the table is missing or not an array, which lets callers tell a document
// without datasheets from one with an empty table.
const Json* datasheetTable(const Json& doc)
{
    const auto it = doc.find("datasheet");
    return it != doc.end() && it->is_array() ? &*it : nullptr;
}

// A row shared with the document, so that a unit keeps its data alive.
std::shared_ptr<const Json> sharedRow(const std::shared_ptr<const Json>& doc, const Json& row)
{
    // The aliasing constructor shares ownership of the whole document while pointing at one row.
    // Nothing is copied, but a single surviving unit keeps the entire document in memory.
    return std::shared_ptr<const Json>(doc, &row);
}

// Keeps first-seen order while refusing repeats.
struct OrderedIds {
    // Both members hold the same ids, so add() is the way in that keeps them in step. Adding 5, 3,
    // 5 leaves order as 5, 3.
    std::vector<std::string> order;
    std::unordered_set<std::string> seen;
    void add(const std::string& id)
    {
        if (seen.insert(id).second) {
            order.push_back(id);
        }
    }
};

} // namespace

// Builds a unit that shares its row with the caller. A null row or one that is not an object is
// thrown as an error and caught below, so each failure in here is logged and comes back as
// nullopt. Callers skip such a unit and go on with the next row.
std::optional<Unit> Unit::fromJson(std::shared_ptr<const Json> row,
                                   const std::function<QString(const QString&)>& clean)
{
    try {
        if (!row || !row->is_object()) {
            throw rules::RulesDataError("datasheet row is not a map");
        }
        Unit unit;
        unit.id = textOrEmpty(column(*row, "id"));
        unit.name = clean(textOrEmpty(column(*row, "name")));
        // The move comes last because it empties row, and the lines above still read through it.
        unit.data = std::move(row);
        return unit;
    } catch (const std::exception& e) {
        kRulesLog.error(QStringLiteral("[Unit] Error creating unit from JSON: ") + messageOf(e));
        return std::nullopt;
    }
}

// Removes one leading "codex supplement", "codex" or "index" in any letter case, but only if a
// colon follows. "Index : Foo" becomes "Foo", while "Codex Foo" stays as it is. The anchor matches
// only at the start, so "Index: Codex: Foo" becomes "Codex: Foo".
QString StratagemService::stripPublicationPrefix(const QString& publicationName)
{
    static const QRegularExpression prefix(QStringLiteral(R"(^(?:codex supplement|codex|index)\s*:\s*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString rest = publicationName;
    rest.remove(prefix);
    return rest.trimmed();
}

// First gathers the keyword ids that at least one detachment links to, then lists the display
// names of those keywords. A faction without detachments is therefore absent. An exception ends in
// an empty list.
QCoro::Task<QStringList> StratagemService::getAllFactions()
{
    try {
        const auto doc = co_await loadedData();
        std::unordered_set<std::string> linked;
        for (const Json& link : table(*doc, "detachment_faction_keyword")) {
            if (auto id = stdText(column(link, "factionKeywordId"))) {
                linked.insert(*id);
            }
        }
        kRulesLog.debug(kPrefix + QStringLiteral("Found %1 faction keywords with detachments")
                                      .arg(linked.size()));
        QStringList names;
        for (const Json& row : table(*doc, "faction_keyword")) {
            const auto id = stdText(column(row, "id"));
            if (!id || !linked.count(*id)) {
                continue;
            }
            const QString name = factionDisplayName(row);
            // Two keyword rows can share a display name, so the test is on the name and not on the
            // id.
            if (!name.isEmpty() && !names.contains(name)) {
                names.append(name);
            }
        }
        // QString compares by character code, so capitals sort before lower-case letters: "Z"
        // comes before "a".
        std::sort(names.begin(), names.end());
        kRulesLog.debug(kPrefix + QStringLiteral("Found %1 unique factions with detachments")
                                      .arg(names.size()));
        co_return names;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading factions: "), e);
        co_return {};
    }
}

// Goes from the faction name to its keyword row, from there to the linked detachment ids, and then
// to the names of those detachments. An unknown faction, a keyword without an id and an exception
// each give an empty list, with a log entry to tell them apart.
QCoro::Task<QStringList> StratagemService::getDetachmentsByFaction(QString faction)
{
    try {
        const auto doc = co_await loadedData();
        const std::string wanted = faction.toStdString();
        const Json* keyword = nullptr;
        // The first row that matches by either name is used. Accepting both matters because
        // getAllFactions() hands out the common name where there is one and the formal name
        // otherwise.
        for (const Json& row : table(*doc, "faction_keyword")) {
            if (sameText(column(row, "name"), wanted) || sameText(column(row, "commonName"), wanted)) {
                keyword = &row;
                break;
            }
        }
        if (!keyword) {
            kRulesLog.warning(kPrefix + QStringLiteral("Faction \"%1\" not found in faction_keyword")
                                            .arg(faction));
            co_return {};
        }
        const auto keywordId = stdText(column(*keyword, "id"));
        if (!keywordId) {
            kRulesLog.warning(kPrefix + QStringLiteral("Faction keyword has no ID"));
            co_return {};
        }
        // A set collapses repeated links and makes the membership test below cheap for each
        // detachment row.
        std::unordered_set<std::string> detachmentIds;
        for (const Json& link : table(*doc, "detachment_faction_keyword")) {
            if (sameText(column(link, "factionKeywordId"), *keywordId)) {
                if (auto id = stdText(column(link, "detachmentId"))) {
                    detachmentIds.insert(*id);
                }
            }
        }
        kRulesLog.debug(kPrefix + QStringLiteral("Found %1 detachment IDs for faction keyword \"%2\"")
                                      .arg(detachmentIds.size())
                                      .arg(QString::fromStdString(*keywordId)));
        QStringList names;
        for (const Json& row : table(*doc, "detachment")) {
            const auto id = stdText(column(row, "id"));
            if (!id || !detachmentIds.count(*id) || isTrue(column(row, "isCombatPatrol"))) {
                continue;
            }
            const QString name = textOrEmpty(column(row, "name"));
            if (!name.isEmpty()) {
                names.append(name);
            }
        }
        std::sort(names.begin(), names.end());
        kRulesLog.debug(kPrefix + QStringLiteral("Found %1 detachments for faction \"%2\"")
                                      .arg(names.size())
                                      .arg(faction));
        co_return names;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading detachments for faction: "), e);
        co_return {};
    }
}

// Pairs each detachment name with one faction. The pairs follow the order of the detachment table
// and are not sorted, unlike the names from getDetachmentsByFaction().
QCoro::Task<QList<std::pair<QString, QString>>> StratagemService::getDetachmentsWithFactions()
{
    try {
        const auto doc = co_await loadedData();
        const Json& links = table(*doc, "detachment_faction_keyword");
        const Json& keywords = table(*doc, "faction_keyword");
        QList<std::pair<QString, QString>> result;
        // Holds the names that already have a pair. A name enters only when its pair is added, so
        // a row that finds no faction leaves the name open for a later row with the same name.
        QSet<QString> mapped;
        for (const Json& row : table(*doc, "detachment")) {
            const QString name = textOrEmpty(column(row, "name"));
            if (isTrue(column(row, "isCombatPatrol")) || name.isEmpty() || mapped.contains(name)) {
                continue;
            }
            const auto id = stdText(column(row, "id"));
            if (!id) {
                continue;
            }
            std::unordered_set<std::string> keywordIds;
            for (const Json& link : links) {
                if (sameText(column(link, "detachmentId"), *id)) {
                    if (auto k = stdText(column(link, "factionKeywordId"))) {
                        keywordIds.insert(*k);
                    }
                }
            }
            // The loop runs over the keyword table and not over the links. When a detachment is
            // linked to several factions, the one that comes first in faction_keyword wins,
            // whatever the order of the links.
            for (const Json& keyword : keywords) {
                const auto keywordId = stdText(column(keyword, "id"));
                if (keywordId && keywordIds.count(*keywordId)) {
                    const QString faction = factionDisplayName(keyword);
                    if (!faction.isEmpty()) {
                        result.append({name, faction});
                        mapped.insert(name);
                    }
                    // The first linked keyword decides even when it has no display name. In that
                    // case the row gives no pair, and later keywords are not tried.
                    break;
                }
            }
        }
        co_return result;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading detachments with factions: "), e);
        co_return {};
    }
}

// Lists the units of one faction, sorted by name and without repeated names. The deciding link of
// a datasheet settles where it belongs, with the publication name as a second route for keywords
// excluded from the army builder. A finished list is cached. The early returns for missing
// datasheets or an unknown faction are not, so those searches run again on the next call.
QCoro::Task<QList<Unit>> StratagemService::getUnitsByFaction(QString faction)
{
    try {
        const auto doc = co_await loadedData();
        // The key is the faction exactly as the caller spelled it. "Foo" and "foo" can find the
        // same keyword below, yet each builds and keeps its own entry.
        if (const auto known = m_unitsByFaction.constFind(faction); known != m_unitsByFaction.cend()) {
            QList<Unit> units = *known;
            co_return units;
        }
        const Json* datasheets = datasheetTable(*doc);
        if (!datasheets) {
            QStringList keys;
            for (auto it = doc->begin(); it != doc->end(); ++it) {
                keys.append(QString::fromStdString(it.key()));
            }
            kRulesLog.warning(kPrefix + QStringLiteral("No datasheet data found. Available keys: [")
                              + keys.join(QStringLiteral(", ")) + u']');
            co_return {};
        }
        const Json& keywords = table(*doc, "faction_keyword");
        const QString wantedLower = faction.toLower();
        const Json* keyword = nullptr;
        // The first row that fits in any of these ways ends the search. An exact match further
        // down the table does not beat an earlier row that matches only when case is ignored.
        for (const Json& row : keywords) {
            const auto name = text(column(row, "name"));
            const auto common = text(column(row, "commonName"));
            if ((name && *name == faction) || (common && *common == faction)
                || (name && name->toLower() == wantedLower)
                || (common && common->toLower() == wantedLower)) {
                keyword = &row;
                break;
            }
        }
        if (!keyword) {
            co_return {};
        }
        const auto keywordId = stdText(column(*keyword, "id"));
        if (!keywordId) {
            kRulesLog.warning(kPrefix + QStringLiteral("Faction keyword has no ID"));
            co_return {};
        }
        const Json& publications = table(*doc, "publication");
        // Built once before the loop, so each datasheet needs a single lookup instead of a scan of
        // all the links.
        const auto links = decidingFactionLinks(*doc);

        QList<Unit> units;
        QSet<QString> seenNames;
        for (const Json& row : *datasheets) {
            const auto datasheetId = stdText(column(row, "id"));
            // A row without an id gets the same end iterator as a row without a link, so one test
            // skips both.
            const auto link = datasheetId ? links.find(*datasheetId) : links.end();
            if (link == links.end()) {
                continue;
            }
            const auto linkedKeyword = stdText(column(*link->second, "factionKeywordId"));
            const Json& publicationId = column(row, "publicationId");
            const Json* publication =
                publicationId.is_null() ? nullptr : firstRowWithTextId(publications, stdText(publicationId));
            bool belongs = linkedKeyword && *linkedKeyword == *keywordId;
            if (!belongs && linkedKeyword) {
                // A keyword kept out of the army builder: the codex named by the
                // publication decides.
                const Json* other = firstRowWithTextId(keywords, linkedKeyword);
                if (other && isTrue(column(*other, "excludedFromArmyBuilder")) && publication) {
                    // The stripped publication name is compared with the faction the caller asked
                    // for, not with the names in the keyword row. With "Codex: Foo" and a request
                    // for "foo", both sides become "foo" and the unit belongs. An empty codex name
                    // is refused so that it cannot match an empty request.
                    const QString codex =
                        stripPublicationPrefix(textOrEmpty(column(*publication, "name")));
                    belongs = !codex.isEmpty() && codex.toLower() == wantedLower;
                }
            }
            // The exclusions stand after both routes, so a unit from a ruled-out publication is
            // dropped however it came to belong.
            if (!belongs || isExcludedPublicationId(publicationId)
                || (publication && isCombatPatrolPublication(*publication))) {
                continue;
            }
            auto unit = Unit::fromJson(sharedRow(doc, row), &StratagemService::cleanText);
            if (!unit) {
                continue;
            }
            // Names are compared without regard to case, and the first row in table order is kept.
            // The test comes after the faction and publication checks, so a rejected datasheet
            // cannot take a name away from a valid one.
            const QString lower = unit->name.toLower();
            if (seenNames.contains(lower)) {
                continue;
            }
            seenNames.insert(lower);
            units.append(std::move(*unit));
        }
        // Sorting comes after the removal of repeats, so the order of the table, not of the names,
        // settles which of two equal names survives.
        std::stable_sort(units.begin(), units.end(),
                         [](const Unit& a, const Unit& b) { return a.name < b.name; });
        // The list is stored only if m_data is still the document it was built from. Otherwise
        // units of a replaced document would enter the cache and be served to later calls.
        if (m_data == doc) {
            m_unitsByFaction.insert(faction, units);
        }
        co_return units;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading units by faction: "), e, kPrefix);
        co_return {};
    }
}

// Gives each unit the one faction its deciding link names, as a list with a single element. Units
// come in table order and repeated names are kept. The publication route of getUnitsByFaction() is
// not used here, so the two can place a datasheet with an excluded keyword differently.
QCoro::Task<QList<UnitWithFactions>> StratagemService::getUnitsWithFactions()
{
    try {
        const auto doc = co_await loadedData();
        const Json* datasheets = datasheetTable(*doc);
        if (!datasheets) {
            co_return {};
        }
        const Json& keywords = table(*doc, "faction_keyword");
        const Json& publications = table(*doc, "publication");
        const auto links = decidingFactionLinks(*doc);
        QList<UnitWithFactions> result;
        for (const Json& row : *datasheets) {
            const Json& publicationId = column(row, "publicationId");
            const Json* publication =
                publicationId.is_null() ? nullptr : firstRowWithTextId(publications, stdText(publicationId));
            // Here the datasheet's own isCombatPatrol flag counts as well as its publication, so a
            // flagged row is skipped even if the publication is an ordinary one.
            if (isTrue(column(row, "isCombatPatrol")) || isExcludedPublicationId(publicationId)
                || (publication && isCombatPatrolPublication(*publication))) {
                continue;
            }
            auto unit = Unit::fromJson(sharedRow(doc, row), &StratagemService::cleanText);
            const auto datasheetId = stdText(column(row, "id"));
            if (!unit || !datasheetId) {
                continue;
            }
            const auto link = links.find(*datasheetId);
            if (link == links.end()) {
                continue;
            }
            const Json* keyword =
                firstRowWithTextId(keywords, stdText(column(*link->second, "factionKeywordId")));
            if (!keyword) {
                continue;
            }
            const QString faction = factionDisplayName(*keyword);
            if (!faction.isEmpty()) {
                // The unit is moved out here, which is fine because nothing reads it afterwards in
                // this round of the loop.
                result.append({std::move(*unit), QStringList{faction}});
            }
        }
        co_return result;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading units with factions: "), e, kPrefix);
        co_return {};
    }
}

// Maps detachment ids to cleaned names first, then goes through the stratagem table once, so each
// stratagem finds its detachment by a hash lookup. The result keeps table order, and an exception
// gives an empty list.
QCoro::Task<QList<StratagemWithDetachment>> StratagemService::getAllStratagemsWithDetachments()
{
    try {
        const auto doc = co_await loadedData();
        QHash<QString, QString> detachmentNames;
        for (const Json& row : table(*doc, "detachment")) {
            const auto id = text(column(row, "id"));
            if (id && !column(row, "name").is_null()) {
                detachmentNames.insert(*id, cleaned(row, "name"));
            }
        }
        QList<StratagemWithDetachment> result;
        for (const Json& row : table(*doc, "stratagem")) {
            // An id that is not in the map gives an empty name. Such a stratagem passes the test
            // below and is kept, so callers must expect an empty detachment.
            const QString detachment = detachmentNames.value(textOrEmpty(column(row, "detachmentId")));
            // This match is case-sensitive and looks at the detachment's name, not at its
            // isCombatPatrol flag as the detachment queries do.
            if (detachment.contains(QStringLiteral("Combat Patrol"))) {
                continue;
            }
            Stratagem s;
            s.id = textOrEmpty(column(row, "id"));
            s.name = cleaned(row, "name");
            // A cost that cannot be parsed counts as 0, so a 0 here does not prove that the data
            // says 0.
            s.cpCost = rules::parseDecimal(textOrEmpty(column(row, "cpCost"))).value_or(0);
            s.whenRules = cleaned(row, "whenRules");
            s.targetRules = cleaned(row, "targetRules");
            s.effectRules = cleaned(row, "effectRules");
            s.restrictionRules = cleaned(row, "restrictionRules");
            s.key = textOrEmpty(column(row, "key"));
            result.append({std::move(s), detachment});
        }
        kRulesLog.debug(kPrefix + QStringLiteral("Built stratagem search index: %1 entries")
                                      .arg(result.size()));
        co_return result;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error building stratagem search index: "), e);
        co_return {};
    }
}

// Maps each datasheet id to the names of its keywords. The path runs from datasheet to miniatures,
// from miniatures to keyword ids, and from those to names, with the conditional keywords of the
// datasheet added at the end. The lookup maps are filled first so that the last loop needs no
// nested table scans.
QCoro::Task<QHash<QString, QStringList>> StratagemService::getUnitKeywordsIndex()
{
    try {
        const auto doc = co_await loadedData();
        std::unordered_map<std::string, QString> keywordNames;
        for (const Json& row : table(*doc, "keyword")) {
            const auto id = stdText(column(row, "id"));
            if (id && !column(row, "name").is_null()) {
                keywordNames[*id] = cleaned(row, "name");
            }
        }
        std::unordered_map<std::string, OrderedIds> miniatureKeywords;
        for (const Json& row : table(*doc, "miniature_keyword")) {
            const auto miniature = stdText(column(row, "miniatureId"));
            const auto keyword = stdText(column(row, "keywordId"));
            if (miniature && keyword) {
                miniatureKeywords[*miniature].add(*keyword);
            }
        }
        std::unordered_map<std::string, OrderedIds> datasheetMiniatures;
        // This table and the miniature table below feed the same map, since either can tie a
        // miniature to a datasheet. Miniatures from the loadouts come first, and one that both
        // tables name is kept once, in its earlier place.
        for (const Json& row : table(*doc, "base_miniature_loadout")) {
            const auto datasheet = stdText(column(row, "datasheetId"));
            const auto miniature = stdText(column(row, "miniatureId"));
            if (datasheet && miniature) {
                datasheetMiniatures[*datasheet].add(*miniature);
            }
        }
        for (const Json& row : table(*doc, "miniature")) {
            const auto datasheet = stdText(column(row, "datasheetId"));
            const auto miniature = stdText(column(row, "id"));
            if (datasheet && miniature) {
                datasheetMiniatures[*datasheet].add(*miniature);
            }
        }
        std::unordered_map<std::string, OrderedIds> conditionalKeywords;
        for (const Json& row : table(*doc, "conditional_keyword")) {
            const auto datasheet = stdText(column(row, "datasheetId"));
            const auto keyword = stdText(column(row, "keywordId"));
            if (datasheet && keyword) {
                conditionalKeywords[*datasheet].add(*keyword);
            }
        }

        QHash<QString, QStringList> index;
        for (const Json& row : table(*doc, "datasheet")) {
            const auto id = stdText(column(row, "id"));
            if (!id) {
                continue;
            }
            QStringList names;
            // Drops ids without a known name, empty names and names already listed. The test is on
            // the name, so two keyword ids with the same name give one entry.
            const auto addKeyword = [&](const std::string& keywordId) {
                const auto name = keywordNames.find(keywordId);
                if (name != keywordNames.end() && !name->second.isEmpty()
                    && !names.contains(name->second)) {
                    names.append(name->second);
                }
            };
            // Miniature keywords go in before the conditional ones, and a repeat keeps its first
            // place. With miniatures holding k1, k2 and k2, k3 and conditional keywords k1, k4,
            // the names come out in the order k1, k2, k3, k4.
            const auto miniatures = datasheetMiniatures.find(*id);
            if (miniatures != datasheetMiniatures.end()) {
                for (const std::string& miniature : miniatures->second.order) {
                    const auto keywords = miniatureKeywords.find(miniature);
                    if (keywords != miniatureKeywords.end()) {
                        for (const std::string& keyword : keywords->second.order) {
                            addKeyword(keyword);
                        }
                    }
                }
            }
            const auto conditional = conditionalKeywords.find(*id);
            if (conditional != conditionalKeywords.end()) {
                for (const std::string& keyword : conditional->second.order) {
                    addKeyword(keyword);
                }
            }
            // A datasheet without keywords gets no entry at all, so a missing key has to be read
            // as an empty list.
            if (!names.isEmpty()) {
                index.insert(QString::fromStdString(*id), names);
            }
        }
        kRulesLog.debug(kPrefix + QStringLiteral("Built unit keywords index: %1 units")
                                      .arg(index.size()));
        co_return index;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error building unit keywords index: "), e);
        co_return {};
    }
}

} // namespace varnhold
