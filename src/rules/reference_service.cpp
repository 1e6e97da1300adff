/*
 * Matches a roster's unit name against the unit lists of the rules database, one faction at a
 * time. Splitting the catalogue and library names gives an ordered list of likely factions; names
 * are then compared with the faction cut off and the rest normalized. The remaining factions are
 * read only when no likely one yields a match. The service keeps just a reference to its
 * StratagemService, which must outlive a running lookup.
 */
#include "rules/reference_service.h"

#include "gamedata/catalogue.h"
#include "rules/internal/rules_log.h"
#include "rules/stratagem_service.h"

#include <QHash>
#include <QRegularExpression>

namespace varnhold {

namespace {

const QString kPrefix = QStringLiteral("[ReferenceService] ");

// Matches the whole part only: "Chaos Library" passes here and loses its last word in
// extractLibraryFactions.
bool isLibrarySuffix(const QString& part)
{
    return part == QLatin1String("Library") || part == QLatin1String("library");
}

// Keeps the order of first appearance, because candidate order is search priority.
void appendUnique(QStringList& into, const QStringList& from)
{
    for (const QString& s : from) {
        if (!into.contains(s)) {
            into.append(s);
        }
    }
}

} // namespace

QString ReferenceService::normalizeForMatching(const QString& text)
{
    // Any run of hyphens, underscores, dots and whitespace becomes one space, so "Kill-Team_A."
    // turns into "kill team a". The two removed characters are the curly single quotes.
    static const QRegularExpression separators(QStringLiteral(R"([\-_.\s]+)"));
    QString key = text.toLower();
    key.remove(QChar(0x2018));
    key.remove(QChar(0x2019));
    key.replace(separators, QStringLiteral(" "));
    return key.trimmed();
}

QString ReferenceService::stripFactionFromUnitName(const QString& name, const QString& faction)
{
    QString result = name;
    const QString lowerFaction = faction.toLower();
    // The faction is compared in lower case but cut from the original spelling. With "Orks", "Orks
    // - Boyz" becomes "- Boyz" and then "Boyz".
    if (result.toLower().startsWith(lowerFaction)) {
        result = result.mid(faction.size()).trimmed();
        if (result.startsWith(u'-')) {
            result = result.mid(1).trimmed();
        }
    }
    // Works on the already shortened result, so a faction at both ends is cut twice.
    if (result.toLower().endsWith(lowerFaction)) {
        result = result.left(result.size() - faction.size()).trimmed();
        if (result.endsWith(u'-')) {
            result = result.left(result.size() - 1).trimmed();
        }
    }
    return result;
}

QStringList ReferenceService::extractCatalogFactions(const QString& catalogueName)
{
    const QString separator = QStringLiteral(" - ");
    if (!catalogueName.contains(separator)) {
        const QString only = catalogueName.trimmed();
        return isLibrarySuffix(only) || only.isEmpty() ? QStringList{} : QStringList{only};
    }
    const QStringList parts = catalogueName.split(separator);
    QStringList candidates;
    // Walks backwards because the last part is tried first: "Imperium - Astartes - Library" gives
    // "Astartes", then "Imperium".
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        const QString part = it->trimmed();
        if (!part.isEmpty() && !isLibrarySuffix(part)) {
            candidates.append(part);
        }
    }
    return candidates;
}

QStringList ReferenceService::extractLibraryNames(const QList<const Catalogue*>& libraries)
{
    QStringList names;
    for (const Catalogue* library : libraries) {
        if (library && !library->name.isEmpty()) {
            names.append(library->name);
        }
    }
    return names;
}

QStringList ReferenceService::extractLibraryFactions(const QList<const Catalogue*>& libraries)
{
    const QString separator = QStringLiteral(" - ");
    QStringList candidates;
    for (const QString& name : extractLibraryNames(libraries)) {
        const QStringList parts = name.contains(separator) ? name.split(separator) : QStringList{name};
        for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
            QString part = it->trimmed();
            if (part.isEmpty() || isLibrarySuffix(part)) {
                continue;
            }
            // The 7 is the length of "library": "Chaos Daemons Library" becomes "Chaos Daemons".
            if (part.toLower().endsWith(QLatin1String("library"))) {
                part = part.left(part.size() - 7).trimmed();
            }
            if (!part.isEmpty()) {
                candidates.append(part);
            }
        }
    }
    return candidates;
}

// A failed query is logged and answered with an empty list, so one faction's failure does not stop
// the search through the others.
QCoro::Task<QList<Unit>> ReferenceService::unitsOf(QString faction)
{
    try {
        auto task = m_rules.getUnitsByFaction(faction);
        QList<Unit> units = co_await std::move(task);
        co_return units;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error in exact match lookup: "), e, kPrefix);
    }
    co_return QList<Unit>{};
}

// The roster's name and the stored name are both stripped, since either may carry the faction. A
// partial match accepts containment either way round, and the first hit in list order wins.
std::optional<Unit> ReferenceService::findInFaction(const QString& unitName, const QString& faction, bool exact,
                                                    const QList<Unit>& units)
{
    const QString target = normalizeForMatching(stripFactionFromUnitName(unitName, faction));
    for (const Unit& unit : units) {
        const QString key = normalizeForMatching(stripFactionFromUnitName(unit.name, faction));
        if (exact ? key == target : (key.contains(target) || target.contains(key))) {
            return unit;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<Unit>> ReferenceService::findMatchingUnit(QString unitName, QString catalogueName,
                                                                    QList<const Catalogue*> libraries)
{
    // The library pointers are read before the first co_await and not used after it.
    QStringList candidates = extractCatalogFactions(catalogueName);
    appendUnique(candidates, extractLibraryFactions(libraries));

    // The exact and the partial pass read the same unit lists.
    QHash<QString, QList<Unit>> units;
    for (const QString& faction : candidates) {
        auto task = unitsOf(faction);
        units.insert(faction, co_await std::move(task));
    }
    // The pass is the outer loop, so an exact name in the last candidate faction beats a partial
    // one in the first.
    for (const bool exact : {true, false}) {
        for (const QString& faction : candidates) {
            if (auto unit = findInFaction(unitName, faction, exact, units.value(faction))) {
                co_return unit;
            }
        }
    }
    auto allTask = m_rules.getAllFactions();
    QStringList others = co_await std::move(allTask);
    // Factions already searched are dropped, so their lists are not queried and compared again.
    others.erase(std::remove_if(others.begin(), others.end(),
                                [&candidates](const QString& f) { return candidates.contains(f); }),
                 others.end());
    for (const QString& faction : others) {
        auto task = unitsOf(faction);
        units.insert(faction, co_await std::move(task));
    }
    for (const bool exact : {true, false}) {
        for (const QString& faction : others) {
            if (auto unit = findInFaction(unitName, faction, exact, units.value(faction))) {
                co_return unit;
            }
        }
    }
    co_return std::nullopt;
}

} // namespace varnhold
