#include "rules/reference_search_service.h"

#include "rules/internal/rules_log.h"
#include "rules/stratagem_service.h"

#include <QRegularExpression>

#include <algorithm>

namespace varnhold {

namespace {

const QString kPrefix = QStringLiteral("[ReferenceSearchService] ");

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

QString ReferenceSearchService::normalizeForMatching(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral(R"([\-_.\s]+)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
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
    QString key = text.toLower();
    key.remove(QChar(0x2018));
    key.remove(QChar(0x2019));
    bool plain = true;
    for (const QChar c : std::as_const(key)) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    key.replace(separators, QStringLiteral(" "));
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

bool ReferenceSearchService::indexesCurrent() const
{
    return m_indexes && m_indexes->generation == m_rules.dataGeneration();
}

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
        const bool hasCore = std::any_of(indexes.detachments.begin(), indexes.detachments.end(),
                                         [](const auto& d) { return d.first == QLatin1String("Core Rules"); });
        if (!hasCore) {
            indexes.detachments.append({QStringLiteral("Core Rules"), QStringLiteral("Core Rules")});
        }
        // Answers given without a database are no index: the next search asks again.
        if (m_rules.data()) {
            indexes.generation = m_rules.dataGeneration();
            kRulesLog.debug(kPrefix
                            + QStringLiteral("Cache loaded: %1 factions, %2 detachments, %3 units, %4 keyword "
                                             "entries, %5 core rules, %6 stratagems")
                                  .arg(indexes.factions.size())
                                  .arg(indexes.detachments.size())
                                  .arg(indexes.units.size())
                                  .arg(indexes.unitKeywords.size())
                                  .arg(indexes.coreRules.size())
                                  .arg(indexes.stratagems.size()));
            m_indexes = std::move(indexes);
        } else {
            kRulesLog.warning(kPrefix + QStringLiteral("Rules database not available; search cache left empty"));
        }
    } catch (const std::exception& e) {
        kRulesLog.error(kPrefix + QStringLiteral("Error loading search cache: ") + QString::fromUtf8(e.what()));
    }
    if (self) {
        m_loading = false;
    }
}

QList<ReferenceSearchResult> ReferenceSearchService::collect(const Indexes& idx, const QString& q,
                                                             const std::optional<QString>& pf) const
{
    const QString nq = normalizeForMatching(q);
    QList<ReferenceSearchResult> hits;

    int count = 0;
    for (const QString& faction : idx.factions) {
        if (count >= 10) {
            break;
        }
        if (normalizeForMatching(faction).contains(nq)) {
            hits.append({faction, ReferenceItemType::Faction, faction, {}, std::nullopt, std::nullopt});
            ++count;
        }
    }
    count = 0;
    for (const auto& [detachment, faction] : idx.detachments) {
        if (count >= 10) {
            break;
        }
        if (normalizeForMatching(detachment).contains(nq)) {
            hits.append({detachment, ReferenceItemType::Detachment, detachment, {}, std::nullopt, faction});
            ++count;
        }
    }

    QList<ReferenceSearchResult> unitHits;
    for (const UnitWithFactions& entry : idx.units) {
        if (!pf && unitHits.size() >= 20) {
            break;
        }
        bool matches = normalizeForMatching(entry.unit.name).contains(nq);
        if (!matches) {
            const auto keywords = idx.unitKeywords.constFind(entry.unit.id);
            if (keywords != idx.unitKeywords.cend()) {
                matches = std::any_of(keywords->begin(), keywords->end(), [&nq](const QString& k) {
                    return normalizeForMatching(k).contains(nq);
                });
            }
        }
        if (matches) {
            for (const QString& faction : entry.factions) {
                unitHits.append({entry.unit.name, ReferenceItemType::Unit, faction, {}, entry.unit, faction});
            }
        }
    }
    if (pf) {
        std::stable_sort(unitHits.begin(), unitHits.end(), [&pf](const auto& a, const auto& b) {
            const bool ap = normalizeForMatching(a.subtitle.value_or(QString())) == *pf;
            const bool bp = normalizeForMatching(b.subtitle.value_or(QString())) == *pf;
            if (ap != bp) {
                return ap;
            }
            return a.name < b.name;
        });
    }
    hits.append(unitHits.mid(0, 20));

    count = 0;
    for (const StratagemWithDetachment& entry : idx.stratagems) {
        if (count >= 15) {
            break;
        }
        if (normalizeForMatching(entry.stratagem.name).contains(nq)) {
            hits.append({entry.stratagem.name, ReferenceItemType::Stratagem, entry.detachmentName, {}, std::nullopt,
                         entry.detachmentName});
            ++count;
        }
    }
    count = 0;
    for (const CoreRuleSearchEntry& entry : idx.coreRules) {
        if (count >= 15) {
            break;
        }
        if (normalizeForMatching(entry.title).contains(nq) || entry.searchText.contains(nq)) {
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
        const bool priority = pf && hit.type != ReferenceItemType::Faction
            && normalizeForMatching(hit.subtitle.value_or(QString())) == *pf;
        keyed.push_back({matchScore(normalizeForMatching(hit.name), nq), priority, i});
    }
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

QCoro::Task<QList<ReferenceSearchResult>> ReferenceSearchService::search(QString query,
                                                                        std::optional<QString> priorityFaction)
{
    if (query.trimmed().isEmpty()) {
        co_return {};
    }
    QPointer<ReferenceSearchService> self(this);
    auto load = loadSearchCache();
    co_await std::move(load);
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
    if (ranked.size() > kMaxResults) {
        ranked.resize(kMaxResults);
    }
    co_return ranked;
}

} // namespace varnhold
