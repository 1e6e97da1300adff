#pragma once

#include "rules/reference_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace varnhold {

class Catalogue;
class StratagemService;

// Finds the datasheet of the rules database that describes a roster's unit: the
// roster names units after game-data entries and factions after catalogues, the
// rules database its own way. Holds nothing between calls.
class ReferenceService {
public:
    explicit ReferenceService(StratagemService& rules) : m_rules(rules) {}

    // The unit's datasheet, tried in the roster's own factions first, exact
    // names before partial ones; none when nothing matches. Never throws.
    QCoro::Task<std::optional<Unit>> findMatchingUnit(QString unitName, QString catalogueName,
                                                      QList<const Catalogue*> libraries = {});

    static QStringList extractCatalogFactions(const QString& catalogueName);
    static QStringList extractLibraryNames(const QList<const Catalogue*>& libraries);
    static QStringList extractLibraryFactions(const QList<const Catalogue*>& libraries);
    static QString stripFactionFromUnitName(const QString& name, const QString& faction);
    static QString normalizeForMatching(const QString& text);

private:
    QCoro::Task<QList<Unit>> unitsOf(QString faction);
    static std::optional<Unit> findInFaction(const QString& unitName, const QString& faction, bool exact,
                                             const QList<Unit>& units);

    StratagemService& m_rules;
};

} // namespace varnhold
