/*
 * Finds factions, detachments, units, stratagems and core rules by text, from lists held in memory
 * rather than by a database query per search. A search first makes sure that the lists match the
 * current data generation, loading them through the rules service when they do not. Names and
 * query go through the same normalisation, so that matching is a plain substring test on prepared
 * keys. The hits of each type are gathered up to a cap, then ranked together by closeness of
 * match, priority faction and name. Loading suspends, so code after a wait checks that the object
 * still exists before it touches a member.
 */
#include "rules/reference_search_service.h"

#include "rules/internal/rules_log.h"
#include "rules/stratagem_service.h"

#include <QRegularExpression>

#include <algorithm>

namespace varnhold {

namespace {

const QString kPrefix = QStringLiteral("[ReferenceSearchService] ");

// Both arguments must already be normalised. For the query "guard", "guard" scores 3, "guard
// captain" 2 and "old guard" 1. The 1 also covers hits whose name lacks the query altogether, such
// as a unit found through a keyword.
int matchScore(const QString& name, const QString& query)
{
    if (name == query) {
        return 3;
    }
    return name.startsWith(query) ? 2 : 1;
}

} // namespace

ReferenceSearchService::ReferenceSearchService(StratagemService& rules, QObject* parent)
    : QObject(parent), m_rules(rules)
{
}

// Turns text into a matching key in three passes: separators to blanks, accented letters to base
// letters, then removal of what is left outside a to z, digits and white space. The folding must
// come before the removal, or "é" would vanish instead of becoming "e". "Élan - Vital" gives "elan
// vital": the blank, dash and blank form one run.
QString ReferenceSearchService::normalizeForMatching(const QString& text)
{
    static const std::pair<QRegularExpression, QString> folds[] = {
        {QRegularExpression(QStringLiteral("[ôòóõöøōº]")), QStringLiteral("o")},
        {QRegularExpression(QStringLiteral("[âàáãäåāă]")), QStringLiteral("a")},
        {QRegularExpression(QStringLiteral("[êèéëēė]")), QStringLiteral("e")},
        {QRegularExpression(QStringLiteral("[îìíïī]")), QStringLiteral("i")},
        {QRegularExpression(QStringLiteral("[ûùúüū]")), QStringLiteral("u")},
        {QRegularExpression(QStringLiteral("[çćč]")), QStringLiteral("c")},
        {QRegularExpression(QStringLiteral("[ñň]")), QStringLiteral("n")},
        {QRegularExpression(QStringLiteral("[ß]")), QStringLiteral("ss")},
    };
    const QString lower = text.toLower();
    // Curly apostrophes go; every run of "-", "_", "." and white space becomes one blank.
    QString key;
    key.reserve(lower.size());
    // Stays true while the characters kept are all ASCII; the eight pattern replacements are then
    // skipped. Separators and curly apostrophes are handled before this test, so they do not clear
    // it.
    bool plain = true;
    bool inRun = false;
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        if (u == 0x2018 || u == 0x2019) {
            continue;
        }
        if (u == u'-' || u == u'_' || u == u'.' || c.isSpace()) {
            if (!inRun) {
                key.append(u' ');
                inRun = true;
            }
            continue;
        }
        inRun = false;
        plain = plain && u < 0x80;
        key.append(c);
    }
    if (!plain) {
        for (const auto& [pattern, replacement] : folds) {
            key.replace(pattern, replacement);
        }
    }
    // Only a to z, digits and white space stay.
    QString kept;
    kept.reserve(key.size());
    for (const QChar c : std::as_const(key)) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || c.isSpace()) {
            kept.append(c);
        }
    }
    return kept.trimmed();
}

// Builds key lists that run parallel to the source lists: key i belongs to entry i, which
// collect() relies on. Keys are appended, so call it once on a fresh object, after the last entry
// has been added. Keyword keys are stored under the same unit id as the keywords.
void ReferenceSearchService::Indexes::makeKeys()
{
    for (const QString& f : factions) {
        factionKeys.append(normalizeForMatching(f));
    }
    for (const auto& d : detachments) {
        detachmentKeys.append(normalizeForMatching(d.first));
    }
    for (const UnitWithFactions& u : units) {
        unitKeys.append(normalizeForMatching(u.unit.name));
    }
    for (auto it = unitKeywords.cbegin(); it != unitKeywords.cend(); ++it) {
        QStringList keys;
        for (const QString& k : it.value()) {
            keys.append(normalizeForMatching(k));
        }
        unitKeywordKeys.insert(it.key(), keys);
    }
    for (const StratagemWithDetachment& st : stratagems) {
        stratagemKeys.append(normalizeForMatching(st.stratagem.name));
    }
    for (const CoreRuleSearchEntry& c : coreRules) {
        coreRuleKeys.append(normalizeForMatching(c.title));
    }
}

// False when nothing has been loaded yet, and again as soon as the rules service reports another
// generation.
bool ReferenceSearchService::indexesCurrent() const
{
    return m_indexes && m_indexes->generation == m_rules.dataGeneration();
}

// Replaces the index if it is missing or out of date. A call made while another load is running
// returns at once, without waiting for it. Failures are logged and not passed on; the previous
// index, if there is one, then stays in place.
QCoro::Task<> ReferenceSearchService::loadSearchCache()
{
    if (m_loading || indexesCurrent()) {
        co_return;
    }
    m_loading = true;
    QPointer<ReferenceSearchService> self(this);
    kRulesLog.debug(kPrefix + QStringLiteral("Loading search cache..."));
    try {
        Indexes indexes;
        // All six calls are made before the first wait. Between the waits only locals are used, so
        // one check of `self` after the last of them is enough.
        auto factions = m_rules.getAllFactions();
        auto detachments = m_rules.getDetachmentsWithFactions();
        auto units = m_rules.getUnitsWithFactions();
        auto coreRules = m_rules.getCoreRulesSearchIndex();
        auto stratagems = m_rules.getAllStratagemsWithDetachments();
        auto keywords = m_rules.getUnitKeywordsIndex();
        indexes.factions = co_await std::move(factions);
        indexes.detachments = co_await std::move(detachments);
        indexes.units = co_await std::move(units);
        indexes.coreRules = co_await std::move(coreRules);
        indexes.stratagems = co_await std::move(stratagems);
        indexes.unitKeywords = co_await std::move(keywords);
        if (!self) {
            co_return;
        }
        // Adds the "Core Rules" pair only if no detachment has that name, so the name can be found
        // exactly once through this step whether or not the query delivered it.
        const bool hasCore = std::any_of(indexes.detachments.begin(), indexes.detachments.end(),
                                         [](const auto& d) { return d.first == QLatin1String("Core Rules"); });
        if (!hasCore) {
            indexes.detachments.append({QStringLiteral("Core Rules"), QStringLiteral("Core Rules")});
        }
        // Answers given without a database are no index: the next search asks again.
        if (m_rules.data()) {
            indexes.generation = m_rules.dataGeneration();
            // Must follow the "Core Rules" addition, which would otherwise have no key and leave
            // the two lists of unequal length.
            indexes.makeKeys();
            kRulesLog.debug(kPrefix
                            + QStringLiteral("Cache loaded: %1 factions, %2 detachments, %3 units, %4 keyword "
                                             "entries, %5 core rules, %6 stratagems")
                                  .arg(indexes.factions.size())
                                  .arg(indexes.detachments.size())
                                  .arg(indexes.units.size())
                                  .arg(indexes.unitKeywords.size())
                                  .arg(indexes.coreRules.size())
                                  .arg(indexes.stratagems.size()));
            // Set only when lists, keys and generation are complete, so a search never meets a
            // half-built index.
            m_indexes = std::move(indexes);
        } else {
            kRulesLog.warning(kPrefix + QStringLiteral("Rules database not available; search cache left empty"));
        }
    } catch (const std::exception& e) {
        kRulesLog.error(kPrefix + QStringLiteral("Error loading search cache: ") + QString::fromUtf8(e.what()));
    }
    // Reached after success, a missing database and an exception alike. Were the flag left set,
    // every later load would return at its first test.
    if (self) {
        m_loading = false;
    }
}

// Expects `pf` already normalised; `q` is normalised here. The caps are 10 factions, 10
// detachments, 20 units, 15 stratagems and 15 core rules, so at most 70 hits are ranked. Except
// for units with a priority faction, a cap keeps the first matches in index order, before any
// scoring.
QList<ReferenceSearchResult> ReferenceSearchService::collect(const Indexes& idx, const QString& q,
                                                             const std::optional<QString>& pf) const
{
    const QString nq = normalizeForMatching(q);
    QList<ReferenceSearchResult> hits;

    int count = 0;
    for (qsizetype i = 0; i < idx.factions.size(); ++i) {
        const QString& faction = idx.factions[i];
        if (count >= 10) {
            break;
        }
        if (idx.factionKeys[i].contains(nq)) {
            hits.append({faction, ReferenceItemType::Faction, faction, {}, std::nullopt, std::nullopt});
            ++count;
        }
    }
    count = 0;
    for (qsizetype i = 0; i < idx.detachments.size(); ++i) {
        const auto& [detachment, faction] = idx.detachments[i];
        if (count >= 10) {
            break;
        }
        if (idx.detachmentKeys[i].contains(nq)) {
            hits.append({detachment, ReferenceItemType::Detachment, detachment, {}, std::nullopt, faction});
            ++count;
        }
    }

    QList<ReferenceSearchResult> unitHits;
    for (qsizetype i = 0; i < idx.units.size(); ++i) {
        const UnitWithFactions& entry = idx.units[i];
        // With a priority faction the scan must run to the end, since that faction's units may
        // stand late in the list.
        if (!pf && unitHits.size() >= 20) {
            break;
        }
        bool matches = idx.unitKeys[i].contains(nq);
        if (!matches) {
            const auto keywords = idx.unitKeywordKeys.constFind(entry.unit.id);
            if (keywords != idx.unitKeywordKeys.cend()) {
                matches = std::any_of(keywords->begin(), keywords->end(),
                                      [&nq](const QString& k) { return k.contains(nq); });
            }
        }
        if (matches) {
            // One hit per faction, so a unit in three factions gives three hits and a unit without
            // factions gives none.
            for (const QString& faction : entry.factions) {
                unitHits.append({entry.unit.name, ReferenceItemType::Unit, faction, {}, entry.unit, faction});
            }
        }
    }
    if (pf) {
        // Each subtitle's key once; a faction's hits share it.
        QHash<QString, bool> priorityOf;
        // Sorts positions instead of whole hits: priority faction first, then by name. With 30
        // hits, 5 of them from the priority faction, the 20 kept are those 5 and the first 15
        // others by name.
        std::vector<std::pair<bool, qsizetype>> order;
        order.reserve(unitHits.size());
        for (qsizetype i = 0; i < unitHits.size(); ++i) {
            const QString subtitle = unitHits[i].subtitle.value_or(QString());
            auto it = priorityOf.find(subtitle);
            if (it == priorityOf.end()) {
                it = priorityOf.insert(subtitle, normalizeForMatching(subtitle) == *pf);
            }
            order.push_back({*it, i});
        }
        std::stable_sort(order.begin(), order.end(), [&unitHits](const auto& a, const auto& b) {
            if (a.first != b.first) {
                return a.first;
            }
            return unitHits[a.second].name < unitHits[b.second].name;
        });
        QList<ReferenceSearchResult> sorted;
        for (qsizetype k = 0; k < qsizetype(order.size()) && k < 20; ++k) {
            sorted.append(unitHits[order[k].second]);
        }
        unitHits = sorted;
    }
    // The cut matters without a priority faction too: 19 hits followed by a unit in three factions
    // make 22.
    hits.append(unitHits.mid(0, 20));

    count = 0;
    for (qsizetype i = 0; i < idx.stratagems.size(); ++i) {
        const StratagemWithDetachment& entry = idx.stratagems[i];
        if (count >= 15) {
            break;
        }
        if (idx.stratagemKeys[i].contains(nq)) {
            hits.append({entry.stratagem.name, ReferenceItemType::Stratagem, entry.detachmentName, {}, std::nullopt,
                         entry.detachmentName});
            ++count;
        }
    }
    count = 0;
    for (qsizetype i = 0; i < idx.coreRules.size(); ++i) {
        const CoreRuleSearchEntry& entry = idx.coreRules[i];
        if (count >= 15) {
            break;
        }
        // A hit found through `searchText` alone scores 1 later, because its title does not
        // contain the query.
        if (idx.coreRuleKeys[i].contains(nq) || entry.searchText.contains(nq)) {
            hits.append({entry.title, ReferenceItemType::CoreRule, entry.sectionId,
                         QVariantMap{{QStringLiteral("sectionId"), entry.sectionId},
                                     {QStringLiteral("sectionName"), entry.sectionName}},
                         std::nullopt, entry.rootCategory});
            ++count;
        }
    }

    // Each hit's sort keys once, rather than on every comparison.
    struct Keyed {
        int score;
        bool priority;
        qsizetype at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(hits.size());
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const auto& hit = hits[i];
        // Faction hits never count as priority, even when the faction itself is the one asked for.
        const bool priority = pf && hit.type != ReferenceItemType::Faction
            && normalizeForMatching(hit.subtitle.value_or(QString())) == *pf;
        keyed.push_back({matchScore(normalizeForMatching(hit.name), nq), priority, i});
    }
    // Closeness outweighs priority: a prefix match from another faction stands above a mere
    // substring match from the priority faction. Hits equal in score, priority and name may come
    // out in either order.
    std::sort(keyed.begin(), keyed.end(), [&hits](const Keyed& a, const Keyed& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        if (a.priority != b.priority) {
            return a.priority;
        }
        return hits[a.at].name < hits[b.at].name;
    });
    QList<ReferenceSearchResult> ranked;
    ranked.reserve(hits.size());
    for (const Keyed& k : keyed) {
        ranked.append(hits[k.at]);
    }
    return ranked;
}

// The parameters are taken by value because the coroutine suspends while loading; references could
// outlive the caller's strings.
QCoro::Task<QList<ReferenceSearchResult>> ReferenceSearchService::search(QString query,
                                                                        std::optional<QString> priorityFaction)
{
    if (query.trimmed().isEmpty()) {
        co_return {};
    }
    QPointer<ReferenceSearchService> self(this);
    auto load = loadSearchCache();
    co_await std::move(load);
    // `self` is tested first, since `m_indexes` may be read only while the object exists. An index
    // kept from before a failed reload still serves the search.
    if (!self || !m_indexes) {
        kRulesLog.warning(kPrefix + QStringLiteral("Search cache not available"));
        co_return {};
    }
    const QString q = query.trimmed().toLower();
    std::optional<QString> pf;
    if (priorityFaction) {
        pf = normalizeForMatching(*priorityFaction);
    }
    QList<ReferenceSearchResult> ranked = collect(*m_indexes, q, pf);
    QString line = kPrefix + QStringLiteral("Search \"%1\": %2 results").arg(query).arg(ranked.size());
    if (priorityFaction) {
        line += QStringLiteral(", priorityFaction: ") + *priorityFaction;
    }
    kRulesLog.debug(line);
    // The list is already ranked, so the cut drops the weakest hits. The count logged above is the
    // one before the cut.
    if (ranked.size() > kMaxResults) {
        ranked.resize(kMaxResults);
    }
    co_return ranked;
}

} // namespace varnhold
