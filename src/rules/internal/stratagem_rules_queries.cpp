// Army rules, detachment rules, stratagems and enhancements.

#include "rules/internal/rules_log.h"
#include "rules/stratagem_service.h"

#include "rules/internal/bundle_repair.h"
#include "rules/internal/query_names.h"
#include "rules/internal/rule_text.h"

#include <QPointer>

#include <algorithm>

namespace varnhold {

namespace {

// Serves both as the rule name to compare with and as a phrase that can exclude a rule, so a
// change here affects both uses.
const QString kOathOfMoment = QStringLiteral("Oath of Moment");

// Ids compare by their text form; a missing id matches only a missing id.
bool sameId(const Json& value, const std::optional<std::string>& id)
{
    return id ? sameText(value, *id) : value.is_null();
}

// Scans in table order, so the first of several rows with the same id wins. The pointer refers
// into the given table and is valid only while its document lives.
const Json* firstRowWithId(const Json& rows, const std::optional<std::string>& id)
{
    for (const Json& row : rows) {
        if (sameId(column(row, "id"), id)) {
            return &row;
        }
    }
    return nullptr;
}

// Keeps the order in which ids are first seen and drops null ids. The text form decides equality,
// so a numeric 7 and the text "7" are one id.
void appendUnique(std::vector<std::string>& ids, const Json& value)
{
    auto id = stdText(value);
    if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) {
        ids.push_back(std::move(*id));
    }
}

// Army rules whose text only points elsewhere, or belongs to one chapter.
const QStringList& fixedExclusionPhrases()
{
    // Upper and lower case do not matter here, because containsAnyPhrase lowers both sides before
    // comparing.
    static const QStringList phrases = {
        QStringLiteral("you can include"),
        QStringLiteral("second Faction keyword"),
        QStringLiteral("if they are drawn from"),
        QStringLiteral("described in full"),
        QStringLiteral("KILL TEAM"),
        QStringLiteral("WULFEN"),
        QStringLiteral("Codex Supplement: Space Wolves"),
    };
    return phrases;
}

// Looks for plain substrings, so a phrase also matches inside a longer word. An empty description
// matches none of the phrases used here, and such a rule is kept.
bool containsAnyPhrase(const QString& description, const QStringList& phrases)
{
    const QString lower = description.toLower();
    return std::any_of(phrases.begin(), phrases.end(),
                       [&lower](const QString& p) { return lower.contains(p.toLower()); });
}

// A rule counts only when its publication row exists and that row's name contains "Combat Patrol"
// in exactly this case. A null publicationId or one without a matching row gives false. The early
// return also keeps a null id from matching a publication row that has a null id of its own.
bool isCombatPatrolRule(const Json& doc, const Json& rule)
{
    const Json& publicationId = column(rule, "publicationId");
    if (publicationId.is_null()) {
        return false;
    }
    const Json* publication = firstRowWithId(table(doc, "publication"), stdText(publicationId));
    return publication
        && textOrEmpty(column(*publication, "name")).contains(QStringLiteral("Combat Patrol"));
}

// Both army rule queries build their descriptions here, so the exclusion phrases are tested
// against the same text in each. Adding or removing a component type can therefore change which
// rules are shown, not just how they read.
QString armyRuleDescription(const Json& doc, const std::string& ruleId)
{
    return rules::buildDescriptionFromComponents(rules::ruleComponents(
        doc, "armyRuleId", {ruleId},
        {"text", "header", "accordion", "image", "triggerEffectAccordion"}));
}

// The id and key are taken over as stored, since they identify the row, while the texts meant for
// reading go through cleaned().
Stratagem stratagemFromRow(const Json& row)
{
    Stratagem s;
    s.id = textOrEmpty(column(row, "id"));
    s.name = cleaned(row, "name");
    // The cost may be stored as a number or as text: 2 and "2" both give 2. A missing cost or one
    // that is not a plain integer, such as "1-2", becomes 0, so 0 does not prove that the
    // stratagem is free.
    s.cpCost = rules::parseDecimal(textOrEmpty(column(row, "cpCost"))).value_or(0);
    s.whenRules = cleaned(row, "whenRules");
    s.targetRules = cleaned(row, "targetRules");
    s.effectRules = cleaned(row, "effectRules");
    s.restrictionRules = cleaned(row, "restrictionRules");
    s.key = textOrEmpty(column(row, "key"));
    return s;
}

// Rows ordered by displayOrder, rows without one last, ties in table order.
void sortByDisplayOrder(std::vector<const Json*>& rows)
{
    // Two rows without an order compare as equal in both directions, which the sort needs for a
    // consistent ordering. Orders 2, none, 1 come out as 1, 2, none.
    std::stable_sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) {
        const auto oa = rules::numberOf(column(*a, "displayOrder"));
        const auto ob = rules::numberOf(column(*b, "displayOrder"));
        if (oa && ob) {
            return *oa < *ob;
        }
        return oa.has_value() && !ob.has_value();
    });
}

// Ids come back in table order, repeats included, and rows without an id are left out. An absent
// key selects the rows whose key column is null, by the rule of sameId.
std::vector<std::string> idsOfRowsWhere(const Json& rows, std::string_view keyColumn,
                                        const std::optional<std::string>& key)
{
    std::vector<std::string> ids;
    for (const Json& row : rows) {
        if (sameId(column(row, keyColumn), key)) {
            if (auto id = stdText(column(row, "id"))) {
                ids.push_back(std::move(*id));
            }
        }
    }
    return ids;
}

// Unlike sameId, a null value is never a match here.
bool isOneOf(const Json& value, const std::vector<std::string>& ids)
{
    const auto t = stdText(value);
    return t && std::find(ids.begin(), ids.end(), *t) != ids.end();
}

// Tries three sources in turn: the components of the linked enhancement rules, the bullet points
// of the linked detachment details, and finally the enhancement's own columns. A source that
// exists but yields no text does not end the search, so the order of the blocks is the order of
// preference.
std::optional<QString> enhancementDescription(const Json& doc, const Json& row)
{
    const auto enhancementId = stdText(column(row, "id"));

    const auto ruleIds = idsOfRowsWhere(table(doc, "enhancement_rule"), "enhancementId", enhancementId);
    if (!ruleIds.empty()) {
        const QString fromComponents = rules::buildDescriptionFromComponents(rules::ruleComponents(
            doc, "enhancementRuleId", ruleIds,
            {"text", "header", "accordion", "image", "triggerEffectAccordion"}));
        if (!fromComponents.isEmpty()) {
            return fromComponents;
        }
    }

    const auto detailIds =
        idsOfRowsWhere(table(doc, "detachment_detail"), "enhancementId", enhancementId);
    if (!detailIds.empty()) {
        // Bullets of all linked details go into one list and are sorted together, so displayOrder
        // interleaves the details. With orders 1 and 3 in one detail and 2 in another, the lines
        // come out 1, 2, 3.
        std::vector<const Json*> bullets;
        for (const Json& bullet : table(doc, "detachment_detail_bullet_point")) {
            if (isOneOf(column(bullet, "detachmentDetailId"), detailIds)) {
                bullets.push_back(&bullet);
            }
        }
        sortByDisplayOrder(bullets);
        QStringList lines;
        for (const Json* bullet : bullets) {
            const QString line = cleaned(*bullet, "text");
            if (!line.isEmpty()) {
                lines.append(line);
            }
        }
        if (!lines.isEmpty()) {
            return lines.join(u'\n');
        }
    }

    // The "rules" column is preferred, and "description" is read only when the former is empty
    // after cleaning.
    for (const char* key : {"rules", "description"}) {
        const QString value = cleaned(row, key);
        if (!value.isEmpty()) {
            return value;
        }
    }
    kRulesLog.warning(kPrefix + QStringLiteral("No description found for enhancement %1 (ID: %2)")
                                    .arg(textOrEmpty(column(row, "name")),
                                         textOrEmpty(column(row, "id"))));
    // The caller keeps an enhancement without a description, so this result means "no text" and
    // not "no enhancement".
    return std::nullopt;
}

} // namespace

// ---- Army rules ----------------------------------------------------------------

QCoro::Task<std::optional<ArmyRule>> StratagemService::evaluateArmyRule(
    std::shared_ptr<const Json> doc, std::string armyRuleId, bool firstRun)
{
    // The raw row pointer stays valid across the await further down because the coroutine holds
    // its own shared pointer to the document.
    const Json* rule = firstRowWithId(table(*doc, "army_rule"), armyRuleId);
    if (!rule) {
        kRulesLog.warning(QStringLiteral("No army rule found for ID: ")
                          + QString::fromStdString(armyRuleId));
        co_return std::nullopt;
    }
    // Tested before the description is built, so such a rule is dropped whatever its text says.
    if (isCombatPatrolRule(*doc, *rule)) {
        co_return std::nullopt;
    }
    const QString description = armyRuleDescription(*doc, armyRuleId);

    QStringList phrases = fixedExclusionPhrases();
    // The catalogue getter may be unset, and the name is then empty, which takes the same branch
    // as a catalogue other than Black Templars. For Black Templars, rules whose text mentions
    // "Oath of Moment" are excluded and those mentioning "Abhor the Witch" may stay; for the
    // others it is the reverse.
    const QString catalogue = m_currentCatalogueName ? m_currentCatalogueName() : QString();
    phrases.append(catalogue.contains(QStringLiteral("Black Templars")) ? kOathOfMoment
                                                                         : QStringLiteral("Abhor the Witch"));
    // The phrases are looked for in the description and not in the name, so a rule that is itself
    // named Oath of Moment passes as long as its text contains none of them.
    if (!containsAnyPhrase(description, phrases)) {
        co_return ArmyRule{textOrEmpty(column(*rule, "id")), cleaned(*rule, "name"), description};
    }

    // A chapter's stub of the shared rule borrows the full text once.
    if (textOrEmpty(column(*rule, "name")) == kOathOfMoment
        && description.contains(QStringLiteral("described in full")) && firstRun) {
        kRulesLog.debug(QStringLiteral(
            "Oath of Moment rule found with described in full, fetching from Gladius Task Force"));
        // Passing false for firstRun ends the recursion: getArmyRules calls back into this method
        // for each of that detachment's rules, and with false none of them can start another
        // borrowing. After the await this method reads no member of the service, so only the
        // callers need to check that it still exists.
        const QList<ArmyRule> gladius =
            co_await getArmyRules(QStringLiteral("Gladius Task Force"), false);
        for (const ArmyRule& borrowed : gladius) {
            if (borrowed.name == kOathOfMoment) {
                kRulesLog.debug(QStringLiteral("Found Oath of Moment rule from Gladius Task Force"));
                co_return borrowed;
            }
        }
        kRulesLog.debug(QStringLiteral("Could not find Oath of Moment rule in Gladius Task Force"));
    }
    // Reached by an excluded rule that is no stub, by a stub on the nested run, and by a stub for
    // which no full text was found. The caller simply leaves the rule out.
    co_return std::nullopt;
}

// Goes from the detachment to its faction keywords, from these to army rule ids, and lets
// evaluateArmyRule accept, replace or drop each one. Outside callers start with firstRun true; the
// nested call for the borrowed text passes false.
QCoro::Task<QList<ArmyRule>> StratagemService::getArmyRules(QString detachmentName, bool firstRun)
{
    // The service can be destroyed while the coroutine is suspended. The guarded pointer turns
    // null then, and it has to be checked after each await before a member is used again.
    QPointer<StratagemService> self(this);
    try {
        if (!m_data) {
            const bool loaded = co_await loadCacheDirectly(QStringLiteral("Army rules data file not found"));
            // The guard is tested together with the result, because m_data below may only be read
            // while the service exists.
            if (!self || !loaded) {
                co_return {};
            }
        }
        // The local copy keeps this document alive across the awaits below, even if m_data is
        // replaced meanwhile. The detachment row and the rule tables are references into it.
        const auto doc = m_data;
        const Json* detachment = rules::findDetachmentByName(*doc, detachmentName);
        if (!detachment) {
            kRulesLog.warning(QStringLiteral("detachment not found"));
            co_return {};
        }
        const auto detachmentId = stdText(column(*detachment, "id"));

        std::vector<std::string> ruleIds;
        // Fetched once before the loops, since the inner loop walks it again for every matching
        // detachment link.
        const Json& ruleLinks = table(*doc, "army_rule_faction_keyword");
        for (const Json& link : table(*doc, "detachment_faction_keyword")) {
            if (!sameId(column(link, "detachmentId"), detachmentId)) {
                continue;
            }
            const auto factionKeywordId = stdText(column(link, "factionKeywordId"));
            for (const Json& ruleLink : ruleLinks) {
                if (sameId(column(ruleLink, "factionKeywordId"), factionKeywordId)) {
                    // A rule reached through two keywords is evaluated once. If keywords A and B
                    // both link to rule 7, the list holds 7 at the place where A first gave it.
                    appendUnique(ruleIds, column(ruleLink, "armyRuleId"));
                }
            }
        }

        QList<ArmyRule> collected;
        for (const std::string& id : ruleIds) {
            auto rule = co_await evaluateArmyRule(doc, id, firstRun);
            // Each evaluation may have suspended, and the next turn calls a member again.
            if (!self) {
                co_return {};
            }
            if (rule) {
                collected.append(std::move(*rule));
            }
        }

        QList<ArmyRule> result;
        // Different rule ids can all end as Oath of Moment, for example a full rule and a stub
        // that borrowed its text, so removing duplicate ids is not enough. Only this name is
        // thinned out; other rules that share a name are all kept.
        bool oathAdded = false;
        for (ArmyRule& rule : collected) {
            if (rule.name == kOathOfMoment) {
                if (oathAdded) {
                    kRulesLog.debug(QStringLiteral("Skipping duplicate Oath of Moment rule"));
                    continue;
                }
                kRulesLog.debug(QStringLiteral("Added first Oath of Moment rule"));
                oathAdded = true;
            }
            result.append(std::move(rule));
        }
        co_return result;
    } catch (const std::exception& e) {
        kRulesLog.error(QStringLiteral("Error loading army rules: ") + messageOf(e));
        co_return {};
    }
}

// Starts from a faction name instead of a detachment and applies only the fixed phrases. It does
// not look at the current catalogue and borrows no text, so its list can differ from that of
// getArmyRules for the same faction.
QCoro::Task<QList<ArmyRule>> StratagemService::getArmyRulesByFaction(QString factionName)
{
    try {
        const auto doc = co_await loadedData();
        const std::string wanted = factionName.toStdString();
        const Json* faction = nullptr;
        for (const Json& row : table(*doc, "faction_keyword")) {
            // Either name may match, exactly and with case. The first row in table order wins,
            // even if a later row matches by its main name and this one only by its common name.
            if (sameText(column(row, "name"), wanted) || sameText(column(row, "commonName"), wanted)) {
                faction = &row;
                break;
            }
        }
        if (!faction) {
            kRulesLog.warning(kPrefix + QStringLiteral("Faction \"%1\" not found").arg(factionName));
            co_return {};
        }
        const auto factionId = stdText(column(*faction, "id"));
        // The links below are compared by text, so a faction without an id has nothing to be
        // matched with.
        if (!factionId) {
            kRulesLog.warning(kPrefix + QStringLiteral("Faction keyword has no ID"));
            co_return {};
        }
        std::vector<std::string> ruleIds;
        for (const Json& link : table(*doc, "army_rule_faction_keyword")) {
            if (sameText(column(link, "factionKeywordId"), *factionId)) {
                appendUnique(ruleIds, column(link, "armyRuleId"));
            }
        }
        QList<ArmyRule> result;
        for (const std::string& id : ruleIds) {
            const Json* rule = firstRowWithId(table(*doc, "army_rule"), id);
            // A link may point to a rule id that has no row, and such an entry is skipped without
            // a log line.
            if (!rule || isCombatPatrolRule(*doc, *rule)) {
                continue;
            }
            const QString description = armyRuleDescription(*doc, id);
            if (!containsAnyPhrase(description, fixedExclusionPhrases())) {
                result.append({textOrEmpty(column(*rule, "id")), cleaned(*rule, "name"), description});
            }
        }
        co_return result;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading army rules by faction: "), e);
        co_return {};
    }
}

// Unlike army rules, each rule row of the detachment is returned, with no exclusion phrases and no
// removal of duplicates, in table order.
QCoro::Task<QList<DetachmentRule>> StratagemService::getDetachmentRules(QString detachmentName)
{
    QPointer<StratagemService> self(this);
    try {
        if (!m_data) {
            const bool loaded = co_await loadCacheDirectly(QStringLiteral("Detachment rules data file not found"));
            // The result of the load matters only if the service outlived the wait, so the guard
            // comes first.
            if (!self || !loaded) {
                co_return {};
            }
        }
        const auto doc = m_data;
        const Json* detachment = rules::findDetachmentByName(*doc, detachmentName);
        if (!detachment) {
            kRulesLog.warning(QStringLiteral("detachment not found"));
            co_return {};
        }
        const auto detachmentId = stdText(column(*detachment, "id"));
        QList<DetachmentRule> result;
        for (const Json& row : table(*doc, "detachment_rule")) {
            if (!sameId(column(row, "detachmentId"), detachmentId)) {
                continue;
            }
            const auto ruleId = stdText(column(row, "id"));
            QString description;
            // A rule without an id can own no components. It still appears in the result, with an
            // empty description.
            if (ruleId) {
                description = rules::buildDescriptionFromComponents(rules::ruleComponents(
                    *doc, "detachmentRuleId", {*ruleId}, {"text", "header", "accordion", "image"}));
            }
            result.append({textOrEmpty(column(row, "id")), cleaned(row, "name"), description});
        }
        co_return result;
    } catch (const std::exception& e) {
        kRulesLog.error(QStringLiteral("Error loading detachment rules: ") + messageOf(e));
        co_return {};
    }
}

// ---- Stratagems and enhancements --------------------------------------------------

QCoro::Task<QList<Stratagem>> StratagemService::getStratagemsByDetachment(QString detachmentName)
{
    try {
        const auto doc = co_await loadedData();
        const Json* detachment = rules::findDetachmentByName(*doc, detachmentName);
        if (!detachment) {
            kRulesLog.error(kPrefix + QStringLiteral("ERROR: Detachment \"%1\" not found")
                                          .arg(detachmentName));
            co_return {};
        }
        const auto detachmentId = stdText(column(*detachment, "id"));
        kRulesLog.debug(kPrefix + QStringLiteral("Found detachment: ID=%1, Name=%2")
                                      .arg(textOrEmpty(column(*detachment, "id")),
                                           textOrEmpty(column(*detachment, "name"))));
        QList<Stratagem> result;
        for (const Json& row : table(*doc, "stratagem")) {
            // Stratagems keep their table order. By the rule of sameId, a detachment without an id
            // would collect the rows that have no detachmentId.
            if (sameId(column(row, "detachmentId"), detachmentId)) {
                result.append(stratagemFromRow(row));
            }
        }
        kRulesLog.debug(kPrefix + QStringLiteral("Found %1 stratagems for detachment \"%2\"")
                                      .arg(result.size())
                                      .arg(detachmentName));
        co_return result;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading stratagems: "), e);
        co_return {};
    }
}

// The database is loaded here first so that a failed load is logged under this query's own message
// and ends with an empty list, without a second attempt by the nested query.
QCoro::Task<QList<Stratagem>> StratagemService::getGenericStratagems()
{
    try {
        co_await loadedData();
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading generic stratagems: "), e);
        co_return {};
    }
    // The generic stratagems are stored under a detachment of this name, so the ordinary lookup
    // finds them.
    co_return co_await getStratagemsByDetachment(QStringLiteral("Core Rules"));
}

QCoro::Task<QList<Enhancement>> StratagemService::getEnhancementsByDetachment(QString detachmentName)
{
    try {
        const auto doc = co_await loadedData();
        // Looks the table up directly instead of through table(), which would turn an absent table
        // into an empty list. That way its absence can be logged along with similarly named keys.
        const auto enhancements = doc->find("enhancement");
        if (enhancements == doc->end() || !enhancements->is_array()) {
            QStringList keys;
            for (auto it = doc->begin(); it != doc->end(); ++it) {
                const QString key = QString::fromStdString(it.key());
                if (key.contains(QStringLiteral("enhancement"))) {
                    keys.append(key);
                }
            }
            kRulesLog.warning(kPrefix + QStringLiteral("No enhancement data found. Available keys: [")
                              + keys.join(QStringLiteral(", ")) + u']');
            co_return {};
        }
        kRulesLog.debug(kPrefix + QStringLiteral("Found %1 total enhancements").arg(enhancements->size()));
        const Json* detachment = rules::findDetachmentByName(*doc, detachmentName);
        if (!detachment) {
            kRulesLog.warning(kPrefix + QStringLiteral("Detachment \"%1\" not found").arg(detachmentName));
            co_return {};
        }
        const auto detachmentId = stdText(column(*detachment, "id"));
        // Stops here, where the stratagem query would go on and match rows without a detachmentId.
        if (!detachmentId) {
            kRulesLog.warning(kPrefix + QStringLiteral("Detachment has no ID"));
            co_return {};
        }
        QList<Enhancement> result;
        for (const Json& row : *enhancements) {
            // Only a boolean true marks a row as Combat Patrol; a 1 or the text "true" does not
            // exclude it.
            if (!sameText(column(row, "detachmentId"), *detachmentId)
                || isTrue(column(row, "isCombatPatrol"))) {
                continue;
            }
            Enhancement e;
            e.id = textOrEmpty(column(row, "id"));
            e.name = cleaned(row, "name");
            // Stays empty when the cost is missing or no plain integer, so an unknown cost can be
            // told from a cost of 0, which a stratagem's cpCost cannot do.
            e.basePointsCost = rules::parseDecimal(textOrEmpty(column(row, "basePointsCost")));
            e.description = enhancementDescription(*doc, row);
            result.append(std::move(e));
        }
        // Names compare by character code, so capitals come before small letters. Enhancements
        // with equal names keep their table order.
        std::stable_sort(result.begin(), result.end(),
                         [](const Enhancement& a, const Enhancement& b) { return a.name < b.name; });
        co_return result;
    } catch (const std::exception& e) {
        // Passing the prefix adds the trace line to a real error; a missing database still gives
        // only the warning.
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading enhancements by detachment: "), e, kPrefix);
        co_return {};
    }
}

} // namespace varnhold
