// The datasheet page's map of one datasheet: its rows joined from the tables of
// the rules database, keys in the order the page reads them.

#include "rules/internal/leader_resolution.h"
#include "rules/internal/query_names.h"
#include "rules/internal/rules_log.h"
#include "rules/stratagem_service.h"

#include <QStringList>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace varnhold {

namespace {

using IdSet = std::unordered_set<std::string>;

// Ids compared by text; two absent values count as equal.
bool sameId(const Json& a, const Json& b) { return stdText(a) == stdText(b); }

// A null value is in no set, so rows without an id are never picked up through a missing link.
bool inSet(const IdSet& set, const Json& value)
{
    const auto id = stdText(value);
    return id && set.count(*id) > 0;
}

// The first step of most joins below: it walks a link table and gathers the ids on the other side.
// Being a set, it loses the table order, so callers walk the target table again when the order of
// the output matters.
IdSet idsWhere(const Json& rows, std::string_view keyColumn, const std::string& key, std::string_view idColumn)
{
    IdSet ids;
    for (const Json& row : rows) {
        if (sameText(column(row, keyColumn), key)) {
            if (auto id = stdText(column(row, idColumn))) {
                ids.insert(*id);
            }
        }
    }
    return ids;
}

// Rows grouped by the text of one column, each group in table order.
class RowIndex {
public:
    // Stores pointers to the rows, not copies, so the table must outlive the index. Rows whose key
    // column is null enter no group.
    RowIndex(const Json& rows, std::string_view keyColumn)
    {
        for (const Json& row : rows) {
            if (auto key = stdText(column(row, keyColumn))) {
                m_groups[*key].push_back(&row);
            }
        }
    }
    // An unknown or null key gives a shared empty group, so the result can be looped over without
    // a check. The reference belongs to the index and is not to be kept beyond it.
    const std::vector<const Json*>& of(const Json& key) const
    {
        static const std::vector<const Json*> none;
        const auto k = stdText(key);
        if (!k) {
            return none;
        }
        const auto it = m_groups.find(*k);
        return it == m_groups.end() ? none : it->second;
    }

private:
    std::unordered_map<std::string, std::vector<const Json*>> m_groups;
};

// The fallback looks at the cleaned text, so a textContent that cleans to nothing also gives way
// to "text".
QString componentText(const Json& component)
{
    const QString content = cleaned(component, "textContent");
    return content.isEmpty() ? cleaned(component, "text") : content;
}

// Empty texts are skipped before joining, so they leave no double spaces behind.
QString joinedComponentTexts(const std::vector<const Json*>& components)
{
    QStringList texts;
    for (const Json* c : components) {
        const QString t = componentText(*c);
        if (!t.isEmpty()) {
            texts.append(t);
        }
    }
    return texts.join(u' ');
}

// Numbers compare by value because their text forms can differ: 1 and 1.0 are equal here, though
// they read "1" and "1.0". Anything else compares by text.
bool sameValue(const Json& a, const Json& b)
{
    if (a.is_number() && b.is_number()) {
        return a.get<double>() == b.get<double>();
    }
    return stdText(a) == stdText(b);
}

QString textForm(const Json& value) { return text(value).value_or(QString()); }

} // namespace

// Finds the datasheet row, then fills one map section by section from the linked tables. Later
// sections reuse what earlier ones gathered: the taken miniatures lead to the keywords, the unit's
// abilities are split by faction at the end, and the loadout choices give both the wargear and the
// options. The order of these blocks therefore matters.
QCoro::Task<UnitDetails> StratagemService::getUnitDetails(QString datasheetId)
{
    try {
        const auto docPtr = co_await loadedData();
        // A reference into the shared document. The row pointers and indexes below rely on docPtr
        // staying in scope.
        const Json& doc = *docPtr;
        const std::string id = datasheetId.toStdString();

        const Json* datasheet = nullptr;
        for (const Json& row : table(doc, "datasheet")) {
            if (sameText(column(row, "id"), id)) {
                datasheet = &row;
                break;
            }
        }
        if (!datasheet) {
            kRulesLog.warning(kPrefix + QStringLiteral("Datasheet with ID %1 not found").arg(datasheetId));
            // The empty result is the same as after an error; only the log tells the two apart.
            co_return UnitDetails{};
        }

        Json map = Json::object();
        map["datasheet"] = *datasheet;

        // Miniatures: the base loadout's first, then the datasheet's own, each once.
        const IdSet loadout = idsWhere(table(doc, "base_miniature_loadout"), "datasheetId", id, "miniatureId");
        Json miniatures = Json::array();
        IdSet takenMiniatures;
        const Json& miniatureTable = table(doc, "miniature");
        // Adds a row only on its first visit, and a row without an id never. The set it fills is
        // also used further down to find the model keywords.
        const auto takeMiniature = [&](const Json& row) {
            const auto miniatureId = stdText(column(row, "id"));
            if (miniatureId && takenMiniatures.insert(*miniatureId).second) {
                miniatures.push_back(row);
            }
        };
        // Two passes over the same table put the loadout's miniatures first, with table order
        // inside each pass. A miniature that meets both conditions is taken here and refused in
        // the second pass.
        for (const Json& row : miniatureTable) {
            if (inSet(loadout, column(row, "id"))) {
                takeMiniature(row);
            }
        }
        for (const Json& row : miniatureTable) {
            if (sameText(column(row, "datasheetId"), id)) {
                takeMiniature(row);
            }
        }
        map["miniatures"] = miniatures;

        // Copies the rows that name this datasheet, unchanged and in table order. No match gives
        // an empty list, so the key is still present in the map.
        const auto rowsOf = [&doc, &id](std::string_view name) {
            Json rows = Json::array();
            for (const Json& row : table(doc, name)) {
                if (sameText(column(row, "datasheetId"), id)) {
                    rows.push_back(row);
                }
            }
            return rows;
        };
        map["datasheetDamages"] = rowsOf("datasheet_damage");
        map["invulnerableSaves"] = rowsOf("invulnerable_save");

        // Abilities, in the order of the ability table, with their rule texts.
        const IdSet abilityIds =
            idsWhere(table(doc, "datasheet_datasheet_ability"), "datasheetId", id, "datasheetAbilityId");
        // Kept as pointers to the stored rows, because they are used twice: to build the enriched
        // copies below and for the split into faction and datasheet abilities.
        std::vector<const Json*> unitAbilities;
        for (const Json& row : table(doc, "datasheet_ability")) {
            if (inSet(abilityIds, column(row, "id"))) {
                unitAbilities.push_back(&row);
            }
        }
        const Json& containers = table(doc, "rule_container");
        // Built once, so that the component table is not searched again for each ability and each
        // piece of wargear.
        const RowIndex componentsByContainer(table(doc, "rule_container_component"), "ruleContainerId");
        const Json& datasheetRules = table(doc, "datasheet_rule");
        Json abilities = Json::array();
        for (const Json* ability : unitAbilities) {
            // A copy, since the texts are added to it and the document itself is read-only.
            Json entry = *ability;
            const Json* first = nullptr;
            // Only the first rule row of an ability is used, and an ability without one goes into
            // the list as stored.
            for (const Json& rule : datasheetRules) {
                if (sameId(column(rule, "datasheetAbilityId"), column(*ability, "id"))) {
                    first = &rule;
                    break;
                }
            }
            if (first) {
                for (const Json& container : containers) {
                    if (sameId(column(container, "ruleId"), column(*first, "id"))) {
                        const QString joined = joinedComponentTexts(componentsByContainer.of(column(container, "id")));
                        if (!joined.isEmpty()) {
                            entry["rule"] = joined.toStdString();
                        }
                        // The first container of the rule decides, even if its components hold no
                        // text.
                        break;
                    }
                }
                const Json& ruleText = column(*first, "text");
                const Json& rulesValue = column(*first, "rules");
                // The rule row's own text replaces what the container gave. With container text
                // "A", a null "text" and "rules" holding "B", both "rule" and "rules" become "B".
                if (!ruleText.is_null() || !rulesValue.is_null()) {
                    // The choice depends on null and not on emptiness: an empty "text" hides
                    // "rules", and the container's text then stays.
                    const QString s = textForm(ruleText.is_null() ? rulesValue : ruleText);
                    if (!s.isEmpty()) {
                        const std::string clean = cleanText(s).toStdString();
                        entry["rule"] = clean;
                        entry["rules"] = clean;
                    }
                }
            }
            abilities.push_back(std::move(entry));
        }
        map["abilities"] = std::move(abilities);

        Json subAbilities = Json::array();
        for (const Json& row : table(doc, "datasheet_sub_ability")) {
            const QString parent = textForm(column(row, "datasheetAbilityId"));
            // A sub-ability belongs here by its own datasheetId or through its parent ability. One
            // condition covers both, so a row that meets both is added once.
            if (sameText(column(row, "datasheetId"), id)
                || (!parent.isEmpty() && abilityIds.count(parent.toStdString()))) {
                subAbilities.push_back(row);
            }
        }
        map["subAbilities"] = std::move(subAbilities);

        // Keywords: faction, model and conditional names, once each, sorted.
        const IdSet factionKeywordIds =
            idsWhere(table(doc, "datasheet_faction_keyword"), "datasheetId", id, "factionKeywordId");
        QStringList keywordNames;
        for (const Json& row : table(doc, "faction_keyword")) {
            if (inSet(factionKeywordIds, column(row, "id"))) {
                keywordNames.append(cleaned(row, "name"));
            }
        }
        // Model keywords come from the miniatures actually taken above, so those that came in
        // through the base loadout count too.
        IdSet modelKeywordIds;
        for (const Json& row : table(doc, "miniature_keyword")) {
            if (inSet(takenMiniatures, column(row, "miniatureId"))) {
                if (auto k = stdText(column(row, "keywordId"))) {
                    modelKeywordIds.insert(*k);
                }
            }
        }
        const IdSet conditionalIds = idsWhere(table(doc, "conditional_keyword"), "datasheetId", id, "keywordId");
        const Json& keywordTable = table(doc, "keyword");
        // Loops over pointers so that the two sets are not copied into the list.
        for (const IdSet* set : std::initializer_list<const IdSet*>{&modelKeywordIds, &conditionalIds}) {
            for (const Json& row : keywordTable) {
                if (inSet(*set, column(row, "id"))) {
                    keywordNames.append(cleaned(row, "name"));
                }
            }
        }
        // Works on names and not on ids, so two keywords with the same name merge into one, also
        // across the three sources. Sorting afterwards makes the order in which they were gathered
        // irrelevant.
        keywordNames.removeDuplicates();
        std::sort(keywordNames.begin(), keywordNames.end());
        Json keywords = Json::array();
        for (const QString& k : keywordNames) {
            keywords.push_back(k.toStdString());
        }
        map["keywords"] = std::move(keywords);

        // Unit composition with its models and counts.
        Json composition = Json::array();
        const Json& compositionModels = table(doc, "unit_composition_miniature");
        for (const Json& row : table(doc, "unit_composition")) {
            if (!sameText(column(row, "datasheetId"), id)) {
                continue;
            }
            Json entry = row;
            Json models = Json::array();
            for (const Json& link : compositionModels) {
                // Models follow the order of the link table, not that of the miniature table.
                if (!sameId(column(link, "unitCompositionId"), column(row, "id"))) {
                    continue;
                }
                const Json* miniature = nullptr;
                for (const Json& m : miniatureTable) {
                    if (sameId(column(m, "id"), column(link, "miniatureId"))) {
                        miniature = &m;
                        break;
                    }
                }
                // A link to a miniature that has no row adds no model. If none remains, the line
                // falls back to the points below.
                if (!miniature) {
                    continue;
                }
                Json model = Json::object();
                model["name"] = cleaned(*miniature, "name").toStdString();
                // The limits may be stored under either of two names. A missing minimum counts as
                // 1, while a missing maximum stays null and goes into the map as null.
                const Json& minValue = !column(link, "min").is_null() ? column(link, "min") : column(link, "minCount");
                const Json min = minValue.is_null() ? Json(1) : minValue;
                const Json& max = !column(link, "max").is_null() ? column(link, "max") : column(link, "maxCount");
                model["min"] = min;
                model["max"] = max;
                // Shows a range only when the maximum is known and differs: 5 and 10 give "5-10",
                // while 5 and 5 or 5 and null give "5".
                const QString count = !max.is_null() && !sameValue(max, min)
                    ? textForm(min) + u'-' + textForm(max)
                    : textForm(min);
                model["count"] = count.toStdString();
                models.push_back(std::move(model));
            }
            QString line;
            if (!models.empty()) {
                QStringList parts;
                for (const Json& model : models) {
                    // Both values go into one arg call, so a "%2" inside a name is not taken for a
                    // placeholder. Two models can give "Leader (x1), Trooper (x4-9)".
                    parts.append(QStringLiteral("%1 (x%2)").arg(QString::fromStdString(model["name"].get<std::string>()),
                                                                 QString::fromStdString(model["count"].get<std::string>())));
                }
                line = parts.join(QStringLiteral(", "));
            } else if (!column(row, "points").is_null()) {
                line = textForm(column(row, "points")) + QStringLiteral(" points");
            }
            if (isTrue(column(row, "isDefault"))) {
                // The bullet is added even to an empty line, so a default entry without models or
                // points reads as the bullet alone.
                line.prepend(QStringLiteral("• "));
            }
            // The models are moved out only now, because the line above is built from them.
            entry["miniatures"] = std::move(models);
            entry["text"] = line.toStdString();
            composition.push_back(std::move(entry));
        }
        map["unitComposition"] = std::move(composition);

        // Wargear reached through the datasheet's loadout choices.
        const IdSet choiceSets = idsWhere(table(doc, "loadout_choice_set"), "datasheetId", id, "id");
        // The rows are kept besides their ids because the option list further down needs their
        // texts. A choice without an id still counts there but leads to no wargear here.
        std::vector<const Json*> choices;
        IdSet choiceIds;
        for (const Json& row : table(doc, "loadout_choice")) {
            if (inSet(choiceSets, column(row, "loadoutChoiceSetId"))) {
                choices.push_back(&row);
                if (auto c = stdText(column(row, "id"))) {
                    choiceIds.insert(*c);
                }
            }
        }
        const Json& choiceItems = table(doc, "loadout_choice_wargear_item");
        IdSet wargearIds;
        for (const Json& row : choiceItems) {
            if (inSet(choiceIds, column(row, "loadoutChoiceId"))) {
                if (auto w = stdText(column(row, "wargearItemId"))) {
                    wargearIds.insert(*w);
                }
            }
        }
        const Json& wargearTable = table(doc, "wargear_item");
        const RowIndex profilesByItem(table(doc, "wargear_item_profile"), "wargearItemId");
        const RowIndex abilityLinksByProfile(table(doc, "wargear_item_profile_wargear_ability"), "wargearItemProfileId");
        const RowIndex componentsByParent(table(doc, "rule_container_component"), "ruleContainerComponentId");
        const Json& wargearAbilities = table(doc, "wargear_ability");
        // The first container linked to the ability supplies the text; without one the description
        // is empty.
        const auto abilityDescription = [&](const Json& ability) {
            for (const Json& container : containers) {
                if (sameId(column(container, "wargearAbilityId"), column(ability, "id"))) {
                    // Taken as a copy because more rows are appended, while the group in the index
                    // must stay as it is for the next lookup.
                    std::vector<const Json*> parts = componentsByContainer.of(column(container, "id"));
                    const auto& nested = componentsByParent.of(column(container, "id"));
                    parts.insert(parts.end(), nested.begin(), nested.end());
                    return joinedComponentTexts(parts);
                }
            }
            return QString();
        };
        Json weapons = Json::array();
        Json otherWargear = Json::array();
        IdSet takenWargear;
        for (const Json& item : wargearTable) {
            const auto itemId = stdText(column(item, "id"));
            // The checks run from left to right: the id must exist before it is read, and an item
            // is marked as taken only once it is known to belong here. A repeated id is skipped.
            if (!itemId || !wargearIds.count(*itemId) || !takenWargear.insert(*itemId).second) {
                continue;
            }
            Json entry = Json::object();
            entry["id"] = *itemId;
            entry["name"] = cleaned(item, "name").toStdString();
            // Decides the list the item ends in: exactly "weapon" goes to the weapons, and any
            // other or missing type to the other wargear. A missing type is stored as null.
            const auto type = stdText(column(item, "wargearType"));
            entry["wargearType"] = type ? Json(*type) : Json();
            Json profiles = Json::array();
            for (const Json* profile : profilesByItem.of(column(item, "id"))) {
                Json p = Json::object();
                const auto profileId = stdText(column(*profile, "id"));
                p["id"] = profileId ? Json(*profileId) : Json();
                for (const char* key : {"name", "type", "range", "attacks", "ballisticSkill", "weaponSkill",
                                        "strength", "armourPenetration", "damage"}) {
                    // Each key is set in every profile, with an empty string for a missing column,
                    // so a reader can rely on finding text.
                    p[key] = cleaned(*profile, key).toStdString();
                }
                IdSet linked;
                for (const Json* link : abilityLinksByProfile.of(column(*profile, "id"))) {
                    if (auto a = stdText(column(*link, "wargearAbilityId"))) {
                        linked.insert(*a);
                    }
                }
                Json profileAbilities = Json::array();
                // Skips the walk over the whole ability table for profiles without links.
                // "abilities" is then an empty list and not absent.
                if (!linked.empty()) {
                    // Walking the ability table instead of the links gives the abilities in table
                    // order and ignores links to unknown ids.
                    for (const Json& ability : wargearAbilities) {
                        if (!inSet(linked, column(ability, "id"))) {
                            continue;
                        }
                        Json a = Json::object();
                        const auto abilityId = stdText(column(ability, "id"));
                        a["id"] = abilityId ? Json(*abilityId) : Json();
                        a["name"] = cleaned(ability, "name").toStdString();
                        a["description"] = abilityDescription(ability).toStdString();
                        profileAbilities.push_back(std::move(a));
                    }
                }
                p["abilities"] = std::move(profileAbilities);
                profiles.push_back(std::move(p));
            }
            entry["profiles"] = std::move(profiles);
            // Copied as stored, without cleaning, and the key is left out when the column is null.
            if (!column(item, "ruleText").is_null()) {
                entry["ruleText"] = column(item, "ruleText");
            }
            (type && *type == "weapon" ? weapons : otherWargear).push_back(std::move(entry));
        }
        map["weapons"] = std::move(weapons);
        map["otherWargear"] = std::move(otherWargear);

        Json wargearRules = Json::array();
        for (const Json& row : table(doc, "wargear_rule")) {
            if (!sameText(column(row, "datasheetId"), id)) {
                continue;
            }
            // Only a null "rulesText" falls back to "rules"; an empty one does not, and the row is
            // then dropped.
            const QString t = column(row, "rulesText").is_null() ? cleaned(row, "rules") : cleaned(row, "rulesText");
            if (!t.isEmpty()) {
                wargearRules.push_back(t.toStdString());
            }
        }
        map["wargearRules"] = std::move(wargearRules);

        Json options = Json::array();
        for (const Json* choice : choices) {
            // As with the wargear rules, only null leads to the second column. The name stands in
            // later if the chosen text is empty.
            const QString t = column(*choice, "text").is_null() ? cleaned(*choice, "description")
                                                                 : cleaned(*choice, "text");
            const QString n = cleaned(*choice, "name");
            if (t.isEmpty() && n.isEmpty()) {
                continue;
            }
            Json option = Json::object();
            option["text"] = (t.isEmpty() ? n : t).toStdString();
            Json subOptions = Json::array();
            // Lists the names of the items linked to this choice in link order. Nothing removes
            // repeats here, unlike in the wargear lists.
            for (const Json& link : choiceItems) {
                if (!sameId(column(link, "loadoutChoiceId"), column(*choice, "id"))) {
                    continue;
                }
                for (const Json& item : wargearTable) {
                    if (sameId(column(item, "id"), column(link, "wargearItemId"))) {
                        const QString name = cleaned(item, "name");
                        if (!name.isEmpty()) {
                            subOptions.push_back(name.toStdString());
                        }
                        // The first item row with the id ends the search, even if its name is
                        // empty and nothing was added.
                        break;
                    }
                }
            }
            option["subOptions"] = std::move(subOptions);
            options.push_back(std::move(option));
        }
        map["wargearOptions"] = std::move(options);

        // Faction abilities: typed so, or an allegiance ability.
        IdSet allegiance;
        for (const Json& row : table(doc, "faction_keyword_mandatory_allegiance_ability")) {
            if (inSet(factionKeywordIds, column(row, "factionKeywordId"))) {
                if (auto a = stdText(column(row, "allegianceAbilityId"))) {
                    allegiance.insert(*a);
                }
            }
        }
        // The ids of the whole table count, whichever faction they belong to, in addition to those
        // linked to the datasheet's own faction keywords.
        for (const Json& row : table(doc, "allegiance_ability")) {
            if (auto a = stdText(column(row, "id"))) {
                allegiance.insert(*a);
            }
        }
        Json factionAbilities = Json::array();
        Json datasheetAbilities = Json::array();
        // Each ability lands in exactly one of the two lists. These are copies of the stored rows,
        // without the rule texts that were added for "abilities".
        for (const Json* ability : unitAbilities) {
            const bool faction = sameText(column(*ability, "abilityType"), "faction")
                || inSet(allegiance, column(*ability, "id"));
            (faction ? factionAbilities : datasheetAbilities).push_back(*ability);
        }
        map["factionAbilities"] = std::move(factionAbilities);
        map["datasheetAbilities"] = std::move(datasheetAbilities);

        // The first matching keyword in table order names the faction, by its common name where
        // there is one. Without a match the key is missing from the map.
        for (const Json& row : table(doc, "faction_keyword")) {
            if (inSet(factionKeywordIds, column(row, "id"))) {
                const QString common = cleaned(row, "commonName");
                map["factionName"] = (common.isEmpty() ? cleaned(row, "name") : common).toStdString();
                break;
            }
        }

        const QString cleanedName = cleaned(*datasheet, "name");
        // Leaders are resolved with the help of the unit's name, so a datasheet without one skips
        // this step.
        if (!cleanedName.isEmpty()) {
            rules::resolveLeaders(doc, *datasheet, cleanedName, factionKeywordIds, map);
        }

        Json transport = Json::array();
        for (const Json& row : datasheetRules) {
            if (!sameText(column(row, "datasheetId"), id)
                || cleaned(row, "name").toLower() != QLatin1String("transport")) {
                continue;
            }
            Json entry = row;
            // Here "rules" is preferred over "text", the reverse of the order used for abilities
            // above.
            const QString t = textForm(column(row, "rules").is_null() ? column(row, "text") : column(row, "rules"));
            // Without a text the row is passed on as stored.
            if (!t.isEmpty()) {
                entry["rules"] = cleanText(t).toStdString();
            }
            transport.push_back(std::move(entry));
        }
        map["transportRules"] = std::move(transport);

        UnitDetails details;
        details.map = std::move(map);
        // The document travels with the map, so it stays alive for as long as the caller keeps the
        // details.
        details.document = docPtr;
        co_return details;
    } catch (const std::exception& e) {
        // A failure in any section discards the whole map, so the caller gets either complete
        // details or empty ones, never a half-filled map.
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading unit details: "), e, kPrefix);
        co_return UnitDetails{};
    }
}

} // namespace varnhold
