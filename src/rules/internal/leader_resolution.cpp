/*
 * Works out from free rule text which units a datasheet can lead and which leaders can join it,
 * and writes the result into a JSON map. resolveLeaders gathers publication exclusions and faction
 * keywords into a Context, then collects matching rows from the datasheet's own publication. Both
 * directions search those rows first and the whole document only as a fallback. Rule text passes
 * through listedLines, which keeps the lines after the one that opens the list. Rows are held as
 * pointers into doc, so doc must not change during the call.
 */
#include "rules/internal/leader_resolution.h"

#include "rules/internal/query_names.h"
#include "rules/internal/rules_log.h"
#include "rules/stratagem_service.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace varnhold::rules {

namespace {

// Line breaks can arrive written out as a backslash and an n, with one backslash or two. The
// two-backslash form has to be replaced first: otherwise the second replacement would match its
// tail and leave a stray backslash at the end of the line.
QStringList repairedLines(const QString& text)
{
    QString repaired = text;
    repaired.replace(QStringLiteral("\\\\n"), QStringLiteral("\n"));
    repaired.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return repaired.split(u'\n');
}

bool opensList(const QString& line)
{
    const QString lower = line.toLower();
    return lower.contains(QLatin1String("following units")) || lower.contains(QLatin1String("can be attached"));
}

// The lines after the one that opens the list: trimmed, empty ones skipped.
QStringList listedLines(const QString& text)
{
    QStringList names;
    bool inList = false;
    for (const QString& raw : repairedLines(text)) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        // The opening line is consumed here and not returned. Text without an opening phrase
        // therefore gives an empty list, and callers treat such a rule as naming nobody.
        if (!inList) {
            inList = opensList(line);
            continue;
        }
        names.append(line);
    }
    return names;
}

// Lookup data for one resolveLeaders call. doc and fk are references, so both must outlive the
// object. It is initialised by position, which ties the field order to the braces in
// resolveLeaders.
struct Context {
    const Json& doc;
    const std::unordered_set<std::string>& fk;
    std::optional<std::string> publicationId;
    // Faction keyword ids of every datasheet, in link order.
    std::unordered_map<std::string, std::vector<std::string>> keywordsOf;
    // Publications whose datasheets never serve the wider search (the first row of an id decides).
    std::unordered_map<std::string, bool> excludedPublication;

    // One common faction keyword is enough. A datasheet without an id or without keyword links
    // fails, so every row accepted here, and by eligible, has an id.
    bool sharesKeyword(const Json& datasheet) const
    {
        const auto id = stdText(column(datasheet, "id"));
        if (!id) {
            return false;
        }
        const auto it = keywordsOf.find(*id);
        if (it == keywordsOf.end()) {
            return false;
        }
        return std::any_of(it->second.begin(), it->second.end(),
                           [this](const std::string& k) { return fk.count(k) > 0; });
    }

    // Filter for the search beyond the datasheet's own book. A row without a publicationId skips
    // the publication tests and is judged by its combat patrol flag and keywords alone; a
    // publication missing from excludedPublication counts as allowed.
    bool eligible(const Json& x) const
    {
        if (isTrue(column(x, "isCombatPatrol"))) {
            return false;
        }
        const auto publication = stdText(column(x, "publicationId"));
        if (publication) {
            if (*publication == "vUMAdjkfDBc" || *publication == "Cw8Q6-20t5I") {
                return false;
            }
            const auto it = excludedPublication.find(*publication);
            if (it != excludedPublication.end() && it->second) {
                return false;
            }
        }
        return sharesKeyword(x);
    }
};


} // namespace

void resolveLeaders(const Json& doc, const Json& datasheet, const QString& cleanedName,
                    const std::unordered_set<std::string>& factionKeywordIds, Json& details)
{
    Context ctx{doc, factionKeywordIds, stdText(column(datasheet, "publicationId")), {}, {}};
    for (const Json& row : table(doc, "publication")) {
        if (auto id = stdText(column(row, "id"))) {
            const QString name = textOrEmpty(column(row, "name")).toLower();
            // emplace leaves an existing key untouched, so the first row of a repeated id wins;
            // assigning through operator[] would let the last one win.
            ctx.excludedPublication.emplace(*id, name.contains(QLatin1String("combat patrol"))
                                                     || name.contains(QLatin1String("boarding action")));
        }
    }
    for (const Json& link : table(doc, "datasheet_faction_keyword")) {
        const auto datasheetId = stdText(column(link, "datasheetId"));
        const auto keyword = stdText(column(link, "factionKeywordId"));
        if (datasheetId && keyword) {
            ctx.keywordsOf[*datasheetId].push_back(*keyword);
        }
    }

    const Json& datasheets = table(doc, "datasheet");
    // Every datasheet's cleaned name in lower case, the key its name lines are matched by.
    std::unordered_map<const Json*, QString> lowerNames;
    // Cleans a row's name on first use and caches it under the row's address, since the same rows
    // are compared with many target names. The caller passes the target already in lower case.
    const auto nameMatches = [&lowerNames](const Json& x, const QString& lowerTarget) {
        auto it = lowerNames.find(&x);
        if (it == lowerNames.end()) {
            it = lowerNames.emplace(&x, cleaned(x, "name").toLower()).first;
        }
        return it->second == lowerTarget;
    };
    std::vector<const Json*> sameBook;
    for (const Json& x : datasheets) {
        if (isTrue(column(x, "isCombatPatrol"))) {
            continue;
        }
        // When the datasheet has no publicationId this test is off, and rows from every
        // publication can qualify. excludedPublication is not consulted here, so a datasheet in an
        // excluded publication can still match rows from its own book.
        if (ctx.publicationId && !sameText(column(x, "publicationId"), *ctx.publicationId)) {
            continue;
        }
        if (ctx.sharesKeyword(x)) {
            sameBook.push_back(&x);
        }
    }

    const auto ownId = stdText(column(datasheet, "id"));
    const Json& datasheetRules = table(doc, "datasheet_rule");
    std::vector<const Json*> leaderRules;
    std::vector<const Json*> attachmentRules;
    for (const Json& rule : datasheetRules) {
        if (stdText(column(rule, "datasheetId")) != ownId) {
            continue;
        }
        const QString name = textOrEmpty(column(rule, "name"));
        if (name == QLatin1String("Leader")) {
            leaderRules.push_back(&rule);
        }
        const QString rulesText = textOrEmpty(column(rule, "rules")).toLower();
        // A rule can land in both lists: a "Leader" rule whose text says "can be attached" is an
        // attachment rule too. That is why the last block of this function also requires
        // leaderRules to be empty.
        if (name == QLatin1String("Attached Unit") || rulesText.contains(QLatin1String("can be attached"))
            || rulesText.contains(QLatin1String("attached to"))) {
            attachmentRules.push_back(&rule);
        }
    }
    for (const Json* rule : attachmentRules) {
        kRulesLog.debug(kPrefix + QStringLiteral("  Attachment rule \"%1\": %2")
                                      .arg(text(column(*rule, "name")).value_or(QStringLiteral("Unknown")),
                                           text(column(*rule, "rules")).value_or(QStringLiteral("null"))));
    }

    // Units this datasheet can lead.
    if (!leaderRules.empty()) {
        Json led = Json::array();
        // Strips one leading list mark and the spaces after it, so "- Iron Guard" becomes "Iron
        // Guard". The anchor protects hyphens inside names, and it works because listedLines has
        // already trimmed the line.
        static const QRegularExpression bullet(QStringLiteral(R"(^[■•\-\*]\s*)"));
        for (const Json* rule : leaderRules) {
            for (QString line : listedLines(textOrEmpty(column(*rule, "rules")))) {
                line.remove(bullet);
                const QString target = StratagemService::cleanText(line.trimmed());
                if (target.isEmpty()) {
                    continue;
                }
                const QString lowerTarget = target.toLower();
                const Json* found = nullptr;
                for (const Json* x : sameBook) {
                    if (nameMatches(*x, lowerTarget)) {
                        found = x;
                        break;
                    }
                }
                // The own book has priority, so a namesake elsewhere is considered only when the
                // book has no match. In both searches the first matching row in document order
                // wins.
                if (!found) {
                    kRulesLog.debug(kPrefix + QStringLiteral("Unit \"%1\" not found in normal faction datasheets").arg(target));
                    for (const Json& x : datasheets) {
                        if (ctx.eligible(x) && nameMatches(x, lowerTarget)) {
                            found = &x;
                            break;
                        }
                    }
                    kRulesLog.debug(kPrefix + (found ? QStringLiteral("Found unit \"%1\" in fallback search")
                                                     : QStringLiteral("Unit \"%1\" not found in fallback search either"))
                                                  .arg(target));
                } else {
                    kRulesLog.debug(kPrefix + QStringLiteral("Found unit \"%1\" in normal faction datasheets").arg(target));
                }
                if (found) {
                    const auto id = stdText(column(*found, "id"));
                    // Two lines that resolve to the same datasheet give one entry. The null test
                    // must precede get_ref, which throws on a value that is not a string, because
                    // led can already hold entries with a null id.
                    const bool known = std::any_of(led.begin(), led.end(), [&id](const Json& e) {
                        return !e["id"].is_null() && id && e["id"].get_ref<const std::string&>() == *id;
                    });
                    if (!known) {
                        Json entry = Json::object();
                        entry["id"] = id ? Json(*id) : Json();
                        entry["name"] = cleaned(*found, "name").toStdString();
                        led.push_back(std::move(entry));
                    }
                } else {
                    // A name that matched no datasheet is still reported, with a null id, so
                    // readers of unitsCanLead must accept null there. Such entries have only their
                    // name to be told apart by: "Iron Guard" and "IRON GUARD" become one, in the
                    // spelling met first.
                    const bool known = std::any_of(led.begin(), led.end(), [&lowerTarget](const Json& e) {
                        return e["id"].is_null()
                            && QString::fromStdString(e["name"].get<std::string>()).toLower() == lowerTarget;
                    });
                    if (!known) {
                        Json entry = Json::object();
                        entry["id"] = nullptr;
                        entry["name"] = target.toStdString();
                        led.push_back(std::move(entry));
                    }
                }
            }
        }
        // Entries with an id come before those without, then each group is ordered by name. For
        // example, "Zeta" with an id precedes "Alpha" without one. The name comparison is
        // case-sensitive.
        std::sort(led.begin(), led.end(), [](const Json& a, const Json& b) {
            const bool aId = !a["id"].is_null();
            const bool bId = !b["id"].is_null();
            if (aId != bId) {
                return aId;
            }
            return QString::fromStdString(a["name"].get<std::string>())
                < QString::fromStdString(b["name"].get<std::string>());
        });
        if (!led.empty()) {
            details["unitsCanLead"] = std::move(led);
        }
    }

    // Leaders whose rule names this unit.
    Json leaders = Json::array();
    // The reverse direction has to scan the rules of all datasheets, because the link is written
    // only in the leader's text.
    for (const Json& rule : datasheetRules) {
        if (!sameText(column(rule, "name"), "Leader")) {
            continue;
        }
        const QString rulesText = textOrEmpty(column(rule, "rules"));
        // Cheap test on the whole text that avoids splitting rules which don't mention the unit.
        // cleanedName must not be empty, since every string contains the empty one.
        if (rulesText.isEmpty() || !rulesText.contains(cleanedName, Qt::CaseInsensitive)) {
            continue;
        }
        const QStringList lines = listedLines(rulesText);
        // The mention has to be in a listed line; one in the prose before the list does not make
        // the rule's owner a leader of this unit.
        const auto decides = std::find_if(lines.begin(), lines.end(), [&cleanedName](const QString& line) {
            return line.contains(cleanedName, Qt::CaseInsensitive);
        });
        if (decides == lines.end()) {
            continue;
        }
        const auto leaderId = stdText(column(rule, "datasheetId"));
        if (!leaderId) {
            continue;
        }
        const Json* leader = nullptr;
        for (const Json* x : sameBook) {
            if (sameText(column(*x, "id"), *leaderId)) {
                leader = x;
                break;
            }
        }
        // Falls back in the same way as the search for led units, but a leader found in neither
        // place is dropped instead of being listed by name. Every entry in leaders therefore has a
        // string id, which the get_ref below depends on.
        if (!leader) {
            for (const Json& x : datasheets) {
                if (sameText(column(x, "id"), *leaderId) && ctx.eligible(x)) {
                    leader = &x;
                    break;
                }
            }
        }
        if (!leader) {
            continue;
        }
        // A leader with several matching rules is listed once. Entries keep the order of the rule
        // rows; unlike unitsCanLead, this list is not sorted.
        const bool known = std::any_of(leaders.begin(), leaders.end(), [&leaderId](const Json& e) {
            return e["id"].get_ref<const std::string&>() == *leaderId;
        });
        if (!known) {
            Json entry = Json::object();
            entry["id"] = *leaderId;
            entry["name"] = cleaned(*leader, "name").toStdString();
            leaders.push_back(std::move(entry));
        }
    }
    if (!leaders.empty()) {
        details["leadersCanLeadThis"] = std::move(leaders);
    }

    // The attachment rule of a unit that leads nobody.
    if (!attachmentRules.empty() && leaderRules.empty()) {
        // Only the first attachment rule in document order is used, and the text and name keys are
        // set together or not at all.
        const Json& first = *attachmentRules.front();
        const QString rulesText = textOrEmpty(column(first, "rules"));
        if (!rulesText.isEmpty()) {
            details["attachedUnitRule"] =
                StratagemService::cleanText(repairedLines(rulesText).join(u'\n')).toStdString();
            // The name can be absent because a rule may have been picked by its text alone, hence
            // the default.
            details["attachedUnitRuleName"] =
                text(column(first, "name")).value_or(QStringLiteral("Attached Unit")).toStdString();
        }
    }
}

} // namespace varnhold::rules
