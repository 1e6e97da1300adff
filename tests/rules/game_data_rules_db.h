/*
 * Turns a folder of catalogue files into one Json object of flat tables, whose rows point at each
 * other by string ids. For each file that loads and yields a faction it writes the faction's own
 * rows, gathers the top-level units and models, and then writes each new entry's rows from
 * datasheet down to weapons and points. Most ids are a prefix plus the entry's id, so link rows
 * need no lookup. Keywords, weapon abilities and the set of entries already written are shared by
 * all the files, which makes the order of the files matter.
 */
#pragma once

// A rules database shaped like the rules site's, built from the real wh40k-10e game
// data: one faction per catalogue, a datasheet per unit or model entry with its
// stat line, weapons, abilities, keywords, points and the game data's own Leader
// texts. Datasheets are named as the game data names its entries; shared by the
// real-roster lookup test and the reference benchmarks.

#include "core/json.h"
#include "gamedata/catalogue.h"
#include "rules/reference_service.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QString>

#include <pugixml.hpp>

namespace varnhold::test {

// The folder is not searched recursively. One that is missing or holds no catalogue gives back the
// empty tables and the version number, not an error.
inline Json rulesDatabaseFromGameData(const QString& folder)
{
    Json doc = Json::object();
    // Each table exists as an array from the start, so one that gets no row is still there as []
    // and not absent.
    for (const char* t : {"faction_keyword", "detachment", "detachment_faction_keyword", "publication", "datasheet",
                          "datasheet_faction_keyword", "miniature", "keyword", "miniature_keyword", "datasheet_ability",
                          "datasheet_datasheet_ability", "datasheet_rule", "wargear_item", "wargear_item_profile",
                          "wargear_ability", "wargear_item_profile_wargear_ability", "loadout_choice_set",
                          "loadout_choice", "loadout_choice_wargear_item", "unit_composition", "army_rule",
                          "army_rule_faction_keyword"}) {
        doc[t] = Json::array();
    }
    doc["data_version"] = 1;
    // These maps outlive the loop over the files, so a keyword used by many units gets a single
    // row and every later use reuses its id.
    QHash<QString, std::string> keywordIds;
    QHash<QString, std::string> weaponAbilityIds;
    QSet<QString> seenEntries;
    // Returns the first characteristic of that name, or an empty string when the profile has none.
    // A missing stat therefore ends up as "" in the database, not as null.
    const auto characteristic = [](const pugi::xml_node& profile, const char* name) {
        for (pugi::xml_node c : profile.child("characteristics").children("characteristic")) {
            if (std::string_view(c.attribute("name").value()) == name) {
                return std::string(c.child_value());
            }
        }
        return std::string();
    };
    // Adds the keyword's row on first use. The id takes the map's size before the insertion, so
    // the first name becomes kw-0 and the second kw-1. Names are compared exactly, case included.
    const auto keywordId = [&doc, &keywordIds](const QString& name) {
        auto it = keywordIds.find(name);
        if (it == keywordIds.end()) {
            const std::string id = "kw-" + std::to_string(keywordIds.size());
            doc["keyword"].push_back({{"id", id}, {"name", name.toStdString()}});
            it = keywordIds.insert(name, id);
        }
        return *it;
    };

    // Sorting by name fixes both the faction numbers and which catalogue keeps an entry that
    // occurs in several files.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name);
    int factionIndex = 0;
    for (const QString& file : files) {
        pugi::xml_document xml;
        if (!xml.load_file(QDir(folder).filePath(file).toUtf8().constData())) {
            continue;
        }
        const pugi::xml_node root = xml.child("catalogue");
        // Only the name is filled in, because the candidate factions are read from it. "Imperium -
        // Space Marines" gives "Space Marines" and then "Imperium", and the first one is used.
        Catalogue catalogue;
        catalogue.name = QString::fromUtf8(root.attribute("name").value());
        const QStringList candidates = ReferenceService::extractLibraryFactions({&catalogue});
        if (candidates.isEmpty()) {
            continue;
        }
        const QString faction = candidates.front();
        // The index moves on only after both ids are made, so fk-3 and pub-3 belong to the same
        // catalogue. Skipped files leave no gap in the numbers.
        const std::string fk = "fk-" + std::to_string(factionIndex);
        const std::string pub = "pub-" + std::to_string(factionIndex);
        ++factionIndex;
        // This faction goes by its keyword, with the familiar name as commonName. The publication
        // below still uses the candidate name, giving "Codex: Space Marines", which the
        // real-roster test looks up.
        if (catalogue.name == QLatin1String("Imperium - Space Marines")) {
            doc["faction_keyword"].push_back({{"id", fk}, {"name", "Adeptus Astartes"}, {"commonName", "Space Marines"}});
        } else {
            doc["faction_keyword"].push_back({{"id", fk}, {"name", faction.toStdString()}});
        }
        doc["publication"].push_back({{"id", pub}, {"name", "Codex: " + faction.toStdString()}});
        // The detachment and the army rule are made up from the faction's name, one of each, as in
        // "Orks Battle Host".
        doc["detachment"].push_back({{"id", "d-" + fk}, {"name", faction.toStdString() + " Battle Host"}});
        doc["detachment_faction_keyword"].push_back({{"detachmentId", "d-" + fk}, {"factionKeywordId", fk}});
        doc["army_rule"].push_back({{"id", "ar-" + fk}, {"name", faction.toStdString() + " Doctrine"}});
        doc["army_rule_faction_keyword"].push_back({{"armyRuleId", "ar-" + fk}, {"factionKeywordId", fk}});

        // Only direct children of the two lists become datasheets, shared ones first. Models
        // nested inside a unit get no datasheet of their own, but the ".//" queries below still
        // reach their profiles.
        std::vector<pugi::xml_node> entries;
        for (const char* list : {"sharedSelectionEntries", "selectionEntries"}) {
            for (pugi::xml_node e : root.child(list).children("selectionEntry")) {
                const std::string_view type = e.attribute("type").value();
                if (type == "unit" || type == "model") {
                    entries.push_back(e);
                }
            }
        }
        for (const pugi::xml_node& entry : entries) {
            const QString entryId = QString::fromUtf8(entry.attribute("id").value());
            // Duplicates are told by entry id, not by name, and the first catalogue to bring an
            // entry keeps it. Two entries with one name and different ids both get a datasheet.
            if (seenEntries.contains(entryId)) {
                continue;
            }
            seenEntries.insert(entryId);
            const std::string ds = "ds-" + entryId.toStdString();
            doc["datasheet"].push_back({{"id", ds}, {"name", entry.attribute("name").value()}, {"publicationId", pub},
                                        {"baseSize", "32mm"}});
            doc["datasheet_faction_keyword"].push_back({{"datasheetId", ds}, {"factionKeywordId", fk}});

            const std::string miniature = "m-" + entryId.toStdString();
            // One miniature stands for the whole entry: the first Unit profile gives its name and
            // stats. Without such a profile it keeps the entry's name and the stat keys are left
            // out.
            const pugi::xpath_node stats = entry.select_node(".//profile[@typeName='Unit']");
            Json mini = {{"id", miniature}, {"datasheetId", ds}, {"name", entry.attribute("name").value()}};
            if (stats) {
                mini["name"] = stats.node().attribute("name").value();
                mini["movement"] = characteristic(stats.node(), "M");
                mini["toughness"] = characteristic(stats.node(), "T");
                mini["save"] = characteristic(stats.node(), "SV");
                mini["wounds"] = characteristic(stats.node(), "W");
                mini["leadership"] = characteristic(stats.node(), "LD");
                mini["objectiveControl"] = characteristic(stats.node(), "OC");
            }
            doc["miniature"].push_back(mini);
            for (pugi::xml_node link : entry.child("categoryLinks").children("categoryLink")) {
                doc["miniature_keyword"].push_back(
                    {{"miniatureId", miniature}, {"keywordId", keywordId(QString::fromUtf8(link.attribute("name").value()))}});
            }

            // Several models of a unit can carry the same ability, so only the first of each name
            // is kept. The counter moves for kept ones alone, giving numbers without gaps.
            QSet<QString> abilityNames;
            int n = 0;
            for (const pugi::xpath_node& p : entry.select_nodes(".//profile[@typeName='Abilities']")) {
                const QString name = QString::fromUtf8(p.node().attribute("name").value());
                if (abilityNames.contains(name)) {
                    continue;
                }
                abilityNames.insert(name);
                const std::string ab = "ab-" + entryId.toStdString() + "-" + std::to_string(n++);
                const std::string description = characteristic(p.node(), "Description");
                doc["datasheet_ability"].push_back(
                    {{"id", ab}, {"name", name.toStdString()}, {"abilityType", "datasheet"}, {"description", description}});
                doc["datasheet_datasheet_ability"].push_back({{"datasheetId", ds}, {"datasheetAbilityId", ab}});
                // The Leader text is stored twice, as the ability's description and as a rule row
                // that points back to that ability.
                if (name == QLatin1String("Leader")) {
                    doc["datasheet_rule"].push_back({{"id", "r-" + ab}, {"datasheetId", ds}, {"datasheetAbilityId", ab},
                                                     {"name", "Leader"}, {"rules", description}});
                }
            }

            // A single choice in a single set holds all the weapons of the entry, so options are
            // not told apart from the default equipment.
            const std::string set = "lcs-" + entryId.toStdString();
            doc["loadout_choice_set"].push_back({{"id", set}, {"datasheetId", ds}});
            doc["loadout_choice"].push_back({{"id", "lc-" + entryId.toStdString()}, {"loadoutChoiceSetId", set},
                                             {"text", "This unit is equipped with:"}});
            QSet<QString> weaponNames;
            n = 0;
            for (const pugi::xpath_node& p :
                 entry.select_nodes(".//profile[@typeName='Ranged Weapons' or @typeName='Melee Weapons']")) {
                const QString name = QString::fromUtf8(p.node().attribute("name").value());
                if (weaponNames.contains(name)) {
                    continue;
                }
                weaponNames.insert(name);
                const bool ranged = std::string_view(p.node().attribute("typeName").value()) == "Ranged Weapons";
                // Item and profile share one number, so it is raised only in the second line:
                // w-X-0 goes with p-X-0. Weapons are numbered within their entry, and the same
                // weapon in two units makes two items.
                const std::string item = "w-" + entryId.toStdString() + "-" + std::to_string(n);
                const std::string profile = "p-" + entryId.toStdString() + "-" + std::to_string(n++);
                doc["wargear_item"].push_back({{"id", item}, {"name", name.toStdString()}, {"wargearType", "weapon"}});
                // The skill is stored under a key that depends on the kind of weapon: BS as
                // ballisticSkill for ranged ones, WS as weaponSkill for melee ones. The other key
                // is left out.
                doc["wargear_item_profile"].push_back(
                    {{"id", profile}, {"wargearItemId", item}, {"name", name.toStdString()},
                     {"type", ranged ? "Ranged" : "Melee"}, {"range", characteristic(p.node(), "Range")},
                     {"attacks", characteristic(p.node(), "A")},
                     {ranged ? "ballisticSkill" : "weaponSkill", characteristic(p.node(), ranged ? "BS" : "WS")},
                     {"strength", characteristic(p.node(), "S")}, {"armourPenetration", characteristic(p.node(), "AP")},
                     {"damage", characteristic(p.node(), "D")}});
                doc["loadout_choice_wargear_item"].push_back(
                    {{"loadoutChoiceId", "lc-" + entryId.toStdString()}, {"wargearItemId", item}});
                // "Assault, Heavy" gives two abilities, "Assault" and "Heavy". An empty text still
                // splits into one empty part, which the check below drops together with the "-"
                // placeholder.
                for (const QString& keyword : QString::fromStdString(characteristic(p.node(), "Keywords")).split(u',')) {
                    const QString k = keyword.trimmed();
                    if (k.isEmpty() || k == u"-") {
                        continue;
                    }
                    auto it = weaponAbilityIds.find(k);
                    if (it == weaponAbilityIds.end()) {
                        const std::string id = "wa-" + std::to_string(weaponAbilityIds.size());
                        doc["wargear_ability"].push_back({{"id", id}, {"name", k.toStdString()}});
                        it = weaponAbilityIds.insert(k, id);
                    }
                    doc["wargear_item_profile_wargear_ability"].push_back(
                        {{"wargearItemProfileId", profile}, {"wargearAbilityId", *it}});
                }
            }
            // Points stay null when the entry has no "pts" cost of its own. A value found is kept
            // as text, just as the attribute holds it.
            Json points = nullptr;
            for (pugi::xml_node cost : entry.child("costs").children("cost")) {
                if (std::string_view(cost.attribute("name").value()) == "pts") {
                    points = cost.attribute("value").value();
                }
            }
            doc["unit_composition"].push_back({{"id", "uc-" + entryId.toStdString()}, {"datasheetId", ds},
                                               {"points", points}, {"isDefault", true}});
        }
    }
    return doc;
}

} // namespace varnhold::test
