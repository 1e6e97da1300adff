/*
 * Creates the state objects behind the reference screens for QML and turns lookups from elsewhere
 * in the app into navigation. Each factory passes the attached services into a new state, so
 * attach has to run before a state can load. The list, faction, detachment and core rules
 * factories start the first load themselves, while the search body and the unit detail are
 * returned without one. Opening a roster unit makes sure of the database, looks for a match and
 * only then navigates.
 */
#include "reference_screens.h"

#include "reference_states.h"
#include "reference_unit_state.h"
#include "rules/reference_service.h"

#include <QQmlEngine>

namespace varnhold {

namespace {

// The state lives as long as the screen that asked for it.
template <typename T>
T* owned(T* state)
{
    // QML may claim and garbage collect a parentless object returned by an invokable method.
    // Marking it as C++ owned leaves its deletion to the parent passed as owner.
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

} // namespace

void ReferenceScreens::attach(ReferenceServices services)
{
    m_services = std::move(services);
    // Calling an empty std::function throws, so a no-op takes its place. States made from this
    // bundle can then navigate without checking first.
    if (!m_services.navigate) {
        m_services.navigate = [](const QString&, const QVariant&) {};
    }
    // Sent after the services are stored, because bindings on ready reread it on this signal.
    emit attached();
}

QObject* ReferenceScreens::createSearchBody(const QString& initialQuery, const QString& factionName, QObject* owner)
{
    // Needs no ready check: the search state tests the search service itself before using it.
    return owned(new ReferenceSearchBodyState(m_services, initialQuery, factionName, owner));
}

QObject* ReferenceScreens::createFactionList(QObject* owner)
{
    auto* state = owned(new ReferenceFactionListState(m_services, owner));
    // Loading dereferences the rules service, so it must not start without one. The load is
    // asynchronous, and the state can be returned while it still runs.
    if (ready()) {
        state->load();
    }
    return state;
}

QObject* ReferenceScreens::createFactionDetail(const QString& factionName, QObject* owner)
{
    auto* state = owned(new ReferenceFactionDetailState(m_services, factionName, owner));
    if (ready()) {
        state->load();
    }
    return state;
}

QObject* ReferenceScreens::createDetachment(const QString& detachmentName, const QString& highlightStratagem,
                                            QObject* owner)
{
    auto* state = owned(new ReferenceDetachmentState(m_services, detachmentName, highlightStratagem, owner));
    if (ready()) {
        state->load();
    }
    return state;
}

QObject* ReferenceScreens::createCoreRules(const QString& sectionId, const QString& sectionName,
                                           const QString& highlightContainer, const QString& highlightStratagem,
                                           QObject* owner)
{
    auto* state = owned(new ReferenceCoreRulesState(m_services, sectionId, sectionName, highlightContainer,
                                                    highlightStratagem, owner));
    if (ready()) {
        state->load();
    }
    return state;
}

QObject* ReferenceScreens::createUnitDetail(QObject* owner)
{
    return owned(new ReferenceUnitDetailState(m_services, owner));
}

void ReferenceScreens::searchReference(const QString& keyword, const QString& factionName)
{
    QVariantMap arguments{{QStringLiteral("initialQuery"), keyword}};
    if (!factionName.isEmpty()) {
        arguments.insert(QStringLiteral("priorityFaction"), factionName);
    }
    m_services.navigate(QStringLiteral("/reference"), arguments);
}

QCoro::Task<bool> ReferenceScreens::openRosterUnitDatasheet(QString unitName, QString catalogueName,
                                                             QList<const Catalogue*> libraries, QString initialQuery)
{
    if (!ready()) {
        co_return false;
    }
    // The object can be destroyed while the coroutine is suspended, so members are touched after a
    // wait only once this pointer is checked.
    QPointer<ReferenceScreens> self(this);
    // Without a rules database nothing can match: the failure says why.
    auto ensuring = ensureRulesDatabase(m_services.rules);
    co_await std::move(ensuring);
    if (!self) {
        co_return false;
    }
    // A local of the coroutine, so it stays alive while the search below is suspended.
    ReferenceService lookup(*m_services.rules);
    auto task = lookup.findMatchingUnit(unitName, catalogueName, libraries);
    const std::optional<Unit> unit = co_await std::move(task);
    if (!self || !unit) {
        co_return false;
    }
    // The variant carries just a pointer. Parenting the unit to this object keeps it alive for the
    // opened page after the coroutine ends.
    QVariant handle = QVariant::fromValue<QObject*>(new ReferenceUnit(*unit, this));
    // The route gets two argument shapes: the bare unit handle, or a map with the handle under
    // "unit" when a query goes with it.
    if (initialQuery.isEmpty()) {
        m_services.navigate(QStringLiteral("/reference-unit"), handle);
    } else {
        m_services.navigate(QStringLiteral("/reference-unit"),
                            QVariantMap{{QStringLiteral("unit"), handle}, {QStringLiteral("initialQuery"), initialQuery}});
    }
    co_return true;
}

} // namespace varnhold
