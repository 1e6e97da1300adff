#pragma once

#include "reference_states.h"

#include <QList>
#include <QObject>

#include <QCoroTask>

namespace varnhold {

class Catalogue;

// The reference tab's screen states as QML finds them (the "ReferenceScreens"
// singleton): each screen asks for a state of its own when it is made. Until the
// composition root attaches the services, the states load nothing.
class ReferenceScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY attached)
public:
    using QObject::QObject;

    void attach(ReferenceServices services);
    bool ready() const { return m_services.rules != nullptr; }
    const ReferenceServices& services() const { return m_services; }

    Q_INVOKABLE QObject* createSearchBody(const QString& initialQuery, const QString& factionName, QObject* owner);
    Q_INVOKABLE QObject* createFactionList(QObject* owner);
    Q_INVOKABLE QObject* createFactionDetail(const QString& factionName, QObject* owner);
    Q_INVOKABLE QObject* createDetachment(const QString& detachmentName, const QString& highlightStratagem,
                                          QObject* owner);
    Q_INVOKABLE QObject* createCoreRules(const QString& sectionId, const QString& sectionName,
                                         const QString& highlightContainer, const QString& highlightStratagem,
                                         QObject* owner);
    Q_INVOKABLE QObject* createUnitDetail(QObject* owner);

    // A keyword tapped outside the reference screens: the reference home searching
    // for it, the faction's hits first when one is given.
    Q_INVOKABLE void searchReference(const QString& keyword, const QString& factionName);

    // Opens the datasheet of a roster's unit ("/reference-unit") when the rules
    // database has one for it; the roster's catalogue and library catalogues name
    // the factions tried first. False when none was found (nothing is opened);
    // throws, saying why, when there is no rules database to look in.
    QCoro::Task<bool> openRosterUnitDatasheet(QString unitName, QString catalogueName,
                                              QList<const Catalogue*> libraries, QString initialQuery = {});

signals:
    void attached();

private:
    ReferenceServices m_services;
};

} // namespace varnhold
