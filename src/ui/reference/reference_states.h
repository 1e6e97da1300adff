#pragma once

// The reference browser's screen states: each loads its own data when asked and
// hands QML lists of plain maps, ready to lay out.

#include "rules/reference_models.h"
#include "rules/reference_search_service.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace varnhold {

class StratagemService;

// A datasheet as the "/reference-unit" route carries it.
class ReferenceUnit : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString unitId READ unitId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
public:
    explicit ReferenceUnit(Unit unit, QObject* parent = nullptr) : QObject(parent), m_unit(std::move(unit)) {}
    QString unitId() const { return m_unit.id; }
    QString name() const { return m_unit.name; }
    const Unit& unit() const { return m_unit; }

private:
    Unit m_unit;
};

// What the states need from the app: the rules database, the search and a way
// to open a route.
struct ReferenceServices {
    StratagemService* rules = nullptr;
    ReferenceSearchService* search = nullptr;
    std::function<void(const QString& route, const QVariant& arguments)> navigate;
    // Where a datasheet's details come from; the rules database when unset.
    std::function<QCoro::Task<UnitDetails>(QString datasheetId)> unitDetails;
};

// The rules database on this device: read from its file, else downloaded.
// Throws a KindedError saying why it is not there (with what the player can
// do) when neither worked.
QCoro::Task<> ensureRulesDatabase(StratagemService* rules);

// Loading, then content or a failure text; `load` runs again on "Retry".
class ReferenceLoadState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    ReferenceLoadState(ReferenceServices services, QObject* parent);
    bool isLoading() const { return m_loading; }
    QString error() const { return m_error; }
    Q_INVOKABLE void load();
    // Finishes when the load has (for tests and callers that wait).
    QCoro::Task<> loadNow();

signals:
    void changed();

protected:
    virtual QCoro::Task<> fetch() = 0;
    virtual QString failurePrefix() const = 0;
    ReferenceServices m_services;

private:
    bool m_loading = true;
    QString m_error;
    quint64 m_request = 0;
};

class ReferenceFactionListState : public ReferenceLoadState {
    Q_OBJECT
    Q_PROPERTY(QStringList factions READ factions NOTIFY changed)
public:
    using ReferenceLoadState::ReferenceLoadState;
    QStringList factions() const { return m_factions; }
    // Loads again when the tab is shown with an empty or failed list.
    Q_INVOKABLE void tabShown();

protected:
    QCoro::Task<> fetch() override;
    QString failurePrefix() const override { return QStringLiteral("Failed to load factions: "); }

private:
    QStringList m_factions;
};

class ReferenceFactionDetailState : public ReferenceLoadState {
    Q_OBJECT
    Q_PROPERTY(QString factionName READ factionName CONSTANT)
    Q_PROPERTY(QVariantList armyRules READ armyRules NOTIFY changed)
    Q_PROPERTY(QStringList detachments READ detachments NOTIFY changed)
    Q_PROPERTY(QVariantList units READ units NOTIFY changed)
public:
    ReferenceFactionDetailState(ReferenceServices services, QString factionName, QObject* parent);
    QString factionName() const { return m_faction; }
    QVariantList armyRules() const { return m_armyRules; }
    QStringList detachments() const { return m_detachments; }
    // {name, unit}: the unit as the datasheet route takes it.
    QVariantList units() const { return m_units; }
    Q_INVOKABLE void openDetachment(const QString& name);
    Q_INVOKABLE void openUnit(int index);

protected:
    QCoro::Task<> fetch() override;
    QString failurePrefix() const override { return QStringLiteral("Failed to load faction data: "); }

private:
    QString m_faction;
    QVariantList m_armyRules;
    QStringList m_detachments;
    QVariantList m_units;
};

class ReferenceDetachmentState : public ReferenceLoadState {
    Q_OBJECT
    Q_PROPERTY(QString detachmentName READ detachmentName CONSTANT)
    Q_PROPERTY(QVariantList detachmentRules READ detachmentRules NOTIFY changed)
    Q_PROPERTY(QVariantList enhancements READ enhancements NOTIFY changed)
    Q_PROPERTY(QVariantList stratagems READ stratagems NOTIFY changed)
public:
    ReferenceDetachmentState(ReferenceServices services, QString detachmentName, QString highlightStratagem,
                             QObject* parent);
    QString detachmentName() const { return m_detachment; }
    QVariantList detachmentRules() const { return m_rules; }
    QVariantList enhancements() const { return m_enhancements; }
    QVariantList stratagems() const { return m_stratagems; }

protected:
    QCoro::Task<> fetch() override;
    QString failurePrefix() const override { return QStringLiteral("Failed to load detachment data: "); }

private:
    QString m_detachment;
    QString m_highlight;
    QVariantList m_rules;
    QVariantList m_enhancements;
    QVariantList m_stratagems;
};

class ReferenceCoreRulesState : public ReferenceLoadState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(QVariantList containers READ containers NOTIFY changed)
    Q_PROPERTY(QVariantList stratagems READ stratagems NOTIFY changed)
public:
    ReferenceCoreRulesState(ReferenceServices services, QString sectionId, QString sectionName,
                            QString highlightContainer, QString highlightStratagem, QObject* parent);
    QString title() const { return m_sectionName.isEmpty() ? QStringLiteral("Core Rules") : m_sectionName; }
    QVariantList sections() const { return m_sections; }
    // {id, title, text (rich), highlighted}
    QVariantList containers() const { return m_containers; }
    QVariantList stratagems() const { return m_stratagems; }
    Q_INVOKABLE void openSection(int index);

protected:
    QCoro::Task<> fetch() override;
    QString failurePrefix() const override { return QStringLiteral("Failed to load core rules data"); }

private:
    QString m_sectionId;
    QString m_sectionName;
    QString m_highlightContainer;
    QString m_highlightStratagem;
    QVariantList m_sections;
    QVariantList m_containers;
    QVariantList m_stratagems;
};

// Stratagem cards in turn order, each with its turn colour key and whether it
// is the one to open and scroll to.
QVariantList stratagemCards(const QList<Stratagem>& stratagems, const QString& highlight);

// The search box and its hits, shared by every reference screen.
class ReferenceSearchBodyState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY resultsChanged)
    Q_PROPERTY(bool hasActiveSearch READ hasActiveSearch NOTIFY queryChanged)
    // [{title, kind, hits: [{index, name, subtitle}]}], kinds in their fixed order.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY resultsChanged)
    Q_PROPERTY(QString priorityFaction READ priorityFaction NOTIFY queryChanged)
public:
    static constexpr int kDelayMs = 400;

    ReferenceSearchBodyState(ReferenceServices services, QString initialQuery, QString factionName, QObject* parent);

    QString query() const { return m_query; }
    bool isSearching() const { return m_searching; }
    bool hasActiveSearch() const { return m_query.trimmed().size() >= 2; }
    QVariantList groups() const;
    QString priorityFaction() const { return m_priorityFaction.value_or(QString()); }
    const QList<ReferenceSearchResult>& results() const { return m_results; }

    // A query the screen opens with: in the box, and searched once the page is up.
    Q_INVOKABLE void startWith(const QString& initialQuery);
    // The box's text changed: a delayed search, or back to the screen's content.
    Q_INVOKABLE void setQuery(const QString& text);
    // A keyword chip: fills the box and searches at once.
    Q_INVOKABLE void setSearch(const QString& query, const QVariant& priorityFaction = {});
    Q_INVOKABLE void setFactionName(const QString& factionName);
    // Empties the box and opens the hit's screen.
    Q_INVOKABLE void openResult(int index);
    // Runs a search now; a later one replaces it, and its late answer is dropped.
    QCoro::Task<> performSearch(QString query);

signals:
    void queryChanged();
    void resultsChanged();

private:
    ReferenceServices m_services;
    QString m_query;
    QList<ReferenceSearchResult> m_results;
    bool m_searching = false;
    std::optional<QString> m_priorityFaction;
    QTimer m_delay;
    quint64 m_request = 0;
};

} // namespace varnhold
