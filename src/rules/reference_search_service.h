#pragma once

#include "rules/reference_models.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace varnhold {

class StratagemService;

enum class ReferenceItemType { Faction, Detachment, Unit, CoreRule, Stratagem };

// One hit of the reference search. `target` is what opening the hit needs: the
// faction or detachment name, the stratagem's detachment, or for a core rule
// its section id and name; `unit` is set for unit hits only.
struct ReferenceSearchResult {
    QString name;
    ReferenceItemType type = ReferenceItemType::Faction;
    QString target;
    QVariantMap section; // sectionId, sectionName for core rules
    std::optional<Unit> unit;
    std::optional<QString> subtitle;
};

// The free-text search over factions, detachments, units, stratagems and core
// rules. Its six indexes come from the rules database and are taken again
// whenever the database holds newer data; indexes taken while the database
// could not be read count as missing, so the next search tries again.
class ReferenceSearchService : public QObject {
    Q_OBJECT
public:
    explicit ReferenceSearchService(StratagemService& rules, QObject* parent = nullptr);

    static constexpr int kMaxResults = 40;

    QCoro::Task<> loadSearchCache();
    // At most 40 hits, best first; hits of the priority faction first among equals.
    virtual QCoro::Task<QList<ReferenceSearchResult>> search(QString query,
                                                             std::optional<QString> priorityFaction = {});

    bool hasIndexes() const { return m_indexes.has_value(); }
    bool isLoading() const { return m_loading; }

    static QString normalizeForMatching(const QString& text);

private:
    struct Indexes {
        QStringList factions;
        QList<std::pair<QString, QString>> detachments;
        QList<UnitWithFactions> units;
        QList<CoreRuleSearchEntry> coreRules;
        QList<StratagemWithDetachment> stratagems;
        QHash<QString, QStringList> unitKeywords;
        quint64 generation = 0;
        // The matching keys of the names above, made once with the indexes: a search
        // runs on every change of the box and must stay within a frame.
        QStringList factionKeys;
        QStringList detachmentKeys;
        QStringList unitKeys;
        QHash<QString, QStringList> unitKeywordKeys;
        QStringList stratagemKeys;
        QStringList coreRuleKeys;
        void makeKeys();
    };

    bool indexesCurrent() const;
    QList<ReferenceSearchResult> collect(const Indexes& indexes, const QString& q,
                                         const std::optional<QString>& pf) const;

    StratagemService& m_rules;
    std::optional<Indexes> m_indexes;
    bool m_loading = false;
};

} // namespace varnhold
