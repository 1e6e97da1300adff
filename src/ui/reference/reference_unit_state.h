#pragma once

#include "reference_states.h"

namespace varnhold {

// Everything the datasheet page lays out, worked out once per loaded datasheet:
// the page reads these maps on every repaint without redoing the joins.
QVariantMap datasheetSections(const UnitDetails& details, const QList<ArmyRule>& factionArmyRules,
                              const Unit& routeUnit);

// Text cleaners of the datasheet page.
QString datasheetCleanText(const QString& text);
QString datasheetCleanAbilityDescription(const QString& text);

// One datasheet: its details, then its faction's army rules.
class ReferenceUnitDetailState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString unitName READ unitName NOTIFY unitChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString factionName READ factionName NOTIFY changed)
    Q_PROPERTY(QVariantMap sections READ sections NOTIFY changed)
public:
    ReferenceUnitDetailState(ReferenceServices services, QObject* parent);

    QString unitName() const { return m_unit ? m_unit->name : QString(); }
    bool isLoading() const { return m_loading; }
    QString factionName() const;
    QVariantMap sections() const { return m_sections; }
    const UnitDetails& details() const { return m_details; }

    // Shows another datasheet; the same id changes nothing. Only the last one
    // asked for is shown, whatever order the loads finish in.
    Q_INVOKABLE void setUnit(QObject* unit);
    void setUnit(const Unit& unit);
    // The datasheet of a leader or led unit.
    Q_INVOKABLE void openLinkedUnit(const QString& id, const QString& name);
    QCoro::Task<> loadNow();

signals:
    void unitChanged();
    void changed();

private:
    ReferenceServices m_services;
    std::optional<Unit> m_unit;
    UnitDetails m_details;
    QList<ArmyRule> m_armyRules;
    QVariantMap m_sections;
    bool m_loading = true;
    quint64 m_request = 0;
};

} // namespace varnhold
