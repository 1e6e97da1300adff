#include "exchange/text_import_service.h"

#include "engine/cost_service.h"
#include "engine/roster_workbench.h"
#include "exchange/internal/exchange_log.h"
#include "gamedata/catalogue_parser.h"
#include "gamedata/catalogue_service.h"
#include "gamedata/game_system_parser.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <mutex>
#include <stdexcept>
#include <tuple>

namespace varnhold {

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct LoadedCatalogue {
    std::shared_ptr<Catalogue> catalogue;
    QList<std::shared_ptr<Catalogue>> libraries;
};

// The libraries are found as the game-data readers find them: a link's name only
// through the folder check, else the catalogue with the link's target id.
void collectLibraries(const QString& folder, const Catalogue& catalogue, QSet<QString>& seen,
                      QList<std::shared_ptr<Catalogue>>& out)
{
    for (const CatalogueLink& link : catalogue.catalogueLinks) {
        if (seen.contains(link.targetId)) {
            continue;
        }
        seen.insert(link.targetId);
        auto library = readLibraryCatalogue(folder, link.name, link.targetId);
        if (library->id.isEmpty()) {
            // A library that cannot be read stands empty, as when the screens load it.
            continue;
        }
        seen.insert(library->id);
        out << library;
        collectLibraries(folder, *library, seen, out);
    }
}

LoadedCatalogue loadCatalogue(const QString& folder, const QString& name)
{
    const QString path = gameDataFilePath(folder, name, QStringLiteral(".cat"));
    const QByteArray bytes = path.isEmpty() ? QByteArray() : readFile(path);
    if (bytes.isEmpty()) {
        throw std::runtime_error("No .cat file found");
    }
    LoadedCatalogue loaded;
    loaded.catalogue = std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(bytes));
    QSet<QString> seen{loaded.catalogue->id};
    collectLibraries(folder, *loaded.catalogue, seen, loaded.libraries);
    return loaded;
}

std::shared_ptr<GameSystem> loadGameSystem(const QString& folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.gst")}, QDir::Files, QDir::Name);
    const QString path = files.isEmpty() ? QString() : gameDataFilePath(folder, files.first());
    const QByteArray bytes = path.isEmpty() ? QByteArray() : readFile(path);
    if (bytes.isEmpty()) {
        throw std::runtime_error("No .gst file found");
    }
    return std::make_shared<GameSystem>(GameSystemParser::parseGameSystem(bytes));
}

// The name a catalogue gives itself ("Imperium - Adeptus Astartes - Space Marines"),
// read from the head of its file; empty when it cannot be read.
QString ownCatalogueName(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    static const QRegularExpression re(QStringLiteral(R"re(<catalogue\b[^>]*?\sname="([^"]*)")re"));
    const auto m = re.match(QString::fromUtf8(file.read(4096)));
    if (!m.hasMatch()) {
        return {};
    }
    QString name = m.captured(1);
    name.replace(QStringLiteral("&apos;"), QStringLiteral("'")).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    name.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return name.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

} // namespace

TextImportEngine workbenchImportEngine(RosterWorkbench& bench)
{
    TextImportEngine engine;
    engine.gameSystem = &bench.gameSystem();
    engine.pools = &bench.pools();
    engine.catalogueName = bench.catalogue().name;
    engine.resolveLink = [&bench](const EntryLink& link) { return bench.resolveLink(link); };
    engine.addForce = [&bench](ArmyList& roster, const ForceEntry& entry, const QString& catalogue) {
        bench.addForce(roster, entry, catalogue);
    };
    engine.addUnit = [&bench](Force& force, const SelectionEntry& entry) { bench.addUnit(force, entry); };
    engine.addChild = [&bench](Selection& parent, const SelectionEntry& entry, const ChildAddition& how) {
        RosterWorkbench::ChildOptions options;
        options.number = how.number;
        options.entryGroupId = how.entryGroupId;
        options.entryLinkId = how.entryLinkId;
        options.warlordAllowed = how.warlordAllowed;
        bench.addChild(parent, entry, options);
    };
    engine.validate = [&bench](const ArmyList& roster) { return bench.validate(roster); };
    return engine;
}

TextImportService::TextImportService(QString gameDataFolder)
    : m_folder(std::move(gameDataFolder))
{
}

QStringList TextImportService::catalogueNames() const
{
    QStringList names;
    for (const auto& file : QDir(m_folder).entryList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name)) {
        names << file.chopped(4);
    }
    return names;
}

namespace {

// A catalogue's own faction keywords: those most of the units it declares carry (at
// least half as many as its commonest one); a catalogue that declares none takes those
// of the units it offers at its root, its own links and the roots of the libraries it
// imports. And the names of the units it offers, normalised.
struct CatalogueArmy {
    QString name;
    QSet<QString> factions;
    QSet<QString> units;
    // How many units carry each keyword, and how many it offers.
    QHash<QString, int> counts;
    int unitCount = 0;
};

bool isUnitEntry(const CatalogueSummary::Entry& e)
{
    return e.type == u"unit" || e.type == u"model";
}

QSet<QString> commonFactions(const QHash<QString, int>& counts)
{
    int most = 0;
    for (const int n : counts) {
        most = std::max(most, n);
    }
    QSet<QString> out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (2 * it.value() >= most) {
            out.insert(it.key());
        }
    }
    return out;
}

void countFactions(const CatalogueSummary::Entry& e, QHash<QString, int>& counts)
{
    for (const auto& faction : QSet<QString>(e.factions.begin(), e.factions.end())) {
        ++counts[normalizeEntryName(faction)];
    }
}

QList<CatalogueArmy> catalogueArmies(const QString& folder, const QStringList& names)
{
    QHash<QString, CatalogueSummary> byId;
    QList<QPair<QString, QString>> idsByName;
    for (const auto& name : names) {
        const QString path = gameDataFilePath(folder, name, QStringLiteral(".cat"));
        const QByteArray bytes = path.isEmpty() ? QByteArray() : readFile(path);
        try {
            CatalogueSummary summary = CatalogueParser::summarizeCatalogue(bytes);
            idsByName << qMakePair(name, summary.id);
            byId.insert(summary.id, std::move(summary));
        } catch (const std::exception&) {
            // A file that does not read names no army.
        }
    }
    // Through links, at any depth, each catalogue once.
    auto reach = [&byId](const QString& id, QStringList CatalogueSummary::*links) {
        QList<const CatalogueSummary*> out;
        QSet<QString> visited;
        QStringList pending{id};
        while (!pending.isEmpty()) {
            const QString next = pending.takeFirst();
            const auto it = byId.constFind(next);
            if (visited.contains(next) || it == byId.constEnd()) {
                continue;
            }
            visited.insert(next);
            out << &*it;
            pending << (*it).*links;
        }
        return out;
    };
    QList<CatalogueArmy> out;
    for (const auto& [name, id] : idsByName) {
        if (isLibraryCatalogueName(name)) {
            continue;
        }
        CatalogueArmy army;
        army.name = name;
        QHash<QString, const CatalogueSummary::Entry*> entries;
        for (const CatalogueSummary* c : reach(id, &CatalogueSummary::linkedCatalogueIds)) {
            for (const auto& e : c->entries) {
                entries.insert(e.id, entries.value(e.id, &e));
            }
        }
        QHash<QString, int> offered;
        for (const CatalogueSummary* c : reach(id, &CatalogueSummary::rootImportIds)) {
            for (const auto& rootId : c->rootIds) {
                const CatalogueSummary::Entry* e = entries.value(rootId);
                if (e && isUnitEntry(*e) && !army.units.contains(normalizeEntryName(e->name))) {
                    army.units.insert(normalizeEntryName(e->name));
                    ++army.unitCount;
                    countFactions(*e, offered);
                }
            }
        }
        QHash<QString, int> declared;
        for (const auto& e : byId.constFind(id)->entries) {
            if (isUnitEntry(e)) {
                countFactions(e, declared);
            }
        }
        army.counts = declared.isEmpty() ? offered : declared;
        army.factions = commonFactions(army.counts);
        out << army;
    }
    return out;
}

// The catalogue that says its army is the one the hint's factions name: every
// faction keyword it carries is among them; of several, the one that offers the most
// of the text's units. Ties name no catalogue; they lead the choices.
std::optional<QString> matchCatalogueFaction(const QString& hint, const ParsedRoster& parsed,
                                             const QList<CatalogueArmy>& armies, QStringList& likeliest)
{
    QSet<QString> factions;
    for (const auto& piece : hint.split(QRegularExpression(QStringLiteral("[,|]")))) {
        if (const QString n = normalizeEntryName(piece); !n.isEmpty()) {
            factions.insert(n);
        }
    }
    QSet<QString> units;
    for (const auto& category : parsed.categories) {
        for (const auto& unit : category.units) {
            units.insert(normalizeEntryName(unit.name));
        }
    }
    // Of several, the one that carries the most of the named keywords, then the one that
    // offers the most of the text's units, then the one whose units carry its keywords most.
    std::optional<std::tuple<qsizetype, qsizetype, double>> best;
    QStringList tied;
    for (const auto& army : armies) {
        if (army.factions.isEmpty() || !factions.contains(army.factions)) {
            continue;
        }
        int carried = 0;
        for (const auto& f : army.factions) {
            carried = std::max(carried, army.counts.value(f));
        }
        const std::tuple<qsizetype, qsizetype, double> score{
            army.factions.size(), (units & army.units).size(),
            army.unitCount > 0 ? double(carried) / army.unitCount : 0.0};
        if (!best || score > *best) {
            best = score;
            tied = {army.name};
        } else if (score == *best) {
            tied << army.name;
        }
    }
    if (tied.size() == 1) {
        return tied.first();
    }
    likeliest = tied;
    return std::nullopt;
}

// The given name, or the name ends of the names, equal to the hint.
std::optional<QString> ownNameEqualTo(const QString& hint, const QStringList& names)
{
    const QString wanted = normalizeEntryName(hint);
    for (const auto& name : names) {
        if (!wanted.isEmpty()
            && (normalizeEntryName(name) == wanted
                || normalizeEntryName(name.split(QStringLiteral(" - ")).constLast()) == wanted)) {
            return name;
        }
    }
    return std::nullopt;
}

} // namespace

TextImportSummary summarizeImport(const ParsedRoster& parsed, const TextImportResult& result)
{
    TextImportSummary summary;
    for (const auto& category : parsed.categories) {
        for (const auto& unit : category.units) {
            summary.unitsAnnounced += std::max<qint64>(unit.count.value_or(1), 0);
        }
    }
    summary.pointsAnnounced = parsed.points;
    if (result.armyList) {
        for (const auto& force : result.armyList->forces()) {
            for (const auto& s : force->selections) {
                const QString type = s->type.value_or(QString());
                summary.unitsFound += (type == u"unit" || type == u"model") ? 1 : 0;
            }
        }
        summary.pointsFound = CostService().calculateTotalPoints(*result.armyList);
    }
    static const QStringList kUnmatched{QStringLiteral("Detachment option not found: "),
                                        QStringLiteral("Unit not found: "), QStringLiteral("Failed to add unit: "),
                                        QStringLiteral("Model not found: "), QStringLiteral("Failed to add model: "),
                                        QStringLiteral("Wargear not found: ")};
    static const QStringList kLeftOut{QStringLiteral("Note not imported: "), QStringLiteral("Counter not imported: "),
                                      QStringLiteral("Line not read: ")};
    for (const auto& warning : result.warnings) {
        for (const auto& prefix : kUnmatched) {
            if (warning.startsWith(prefix)) {
                summary.unmatched << warning.mid(prefix.size());
            }
        }
        for (const auto& prefix : kLeftOut) {
            if (warning.startsWith(prefix)) {
                summary.leftOut << warning;
            }
        }
        if (warning.startsWith(QLatin1String("Auto-repair: "))) {
            summary.repaired << warning;
        }
    }
    return summary;
}

CatalogueChoice TextImportService::chooseCatalogue(const ParsedRoster& parsed) const
{
    CatalogueChoice choice;
    const QStringList names = catalogueNames();
    if (names.isEmpty()) {
        return choice;
    }
    choice.chosen = matchCatalogueName(parsed.catalogueHint, names);
    if (choice.chosen) {
        return choice;
    }
    QStringList likeliest;
    if (parsed.catalogueHint && !parsed.catalogueHint->trimmed().isEmpty()) {
        // Other tools write the name a catalogue gives itself, not its file's; a
        // tournament header lists several factions, the army's own first.
        QStringList own;
        for (const auto& name : names) {
            own << ownCatalogueName(gameDataFilePath(m_folder, name, QStringLiteral(".cat")));
        }
        if (const auto matched = ownNameEqualTo(*parsed.catalogueHint, own)) {
            choice.chosen = names.value(own.indexOf(*matched));
            return choice;
        }
        // Faction keywords name no catalogue: the catalogue whose own units carry them.
        if ((choice.chosen = matchCatalogueFaction(*parsed.catalogueHint, parsed,
                                                   catalogueArmies(m_folder, names), likeliest))) {
            return choice;
        }
        for (const auto& hint : parsed.catalogueHint->split(u',', Qt::SkipEmptyParts)) {
            if ((choice.chosen = matchCatalogueName(hint.trimmed(), names))) {
                return choice;
            }
            if (const auto matched = ownNameEqualTo(hint.trimmed(), own)) {
                choice.chosen = names.value(own.indexOf(*matched));
                return choice;
            }
        }
    }
    // Nothing tells the army: the player chooses, never the first catalogue by chance.
    choice.choices = likeliest;
    for (const auto& name : names) {
        if (!isLibraryCatalogueName(name) && !choice.choices.contains(name)) {
            choice.choices << name;
        }
    }
    return choice;
}

namespace {

// The folder's game-data files by name as last seen: a changed file reads again.
using FolderStamps = QList<QPair<QString, FileStamp>>;

FolderStamps gameDataStamps(const QString& folder)
{
    FolderStamps out;
    const auto files = QDir(folder).entryInfoList({QStringLiteral("*.gst"), QStringLiteral("*.cat")}, QDir::Files,
                                                  QDir::Name);
    for (const QFileInfo& info : files) {
        out.append({info.fileName(), FileStamp::of(info)});
    }
    return out;
}

// The game data of a catalogue read for an import, with what the importer learnt of it.
struct KeptImport {
    QString folder;
    QString catalogue;
    FolderStamps files;
    std::unique_ptr<RosterWorkbench> bench;
    std::unique_ptr<TextImporter> importer;
};

std::unique_ptr<KeptImport> makeKeptImport(const QString& folder, const QString& catalogue,
                                           const std::optional<QString>& allied)
{
    auto kept = std::make_unique<KeptImport>();
    kept->folder = folder;
    kept->catalogue = catalogue;
    LoadedCatalogue loaded = loadCatalogue(folder, catalogue);
    kept->bench = std::make_unique<RosterWorkbench>(loadGameSystem(folder), loaded.catalogue, loaded.libraries);
    if (allied) {
        // The allied catalogue's pools include the game system's own entries; the
        // merge drops what the chosen catalogue already holds.
        LoadedCatalogue other = loadCatalogue(folder, *allied);
        RosterWorkbench alliedBench(std::make_shared<GameSystem>(kept->bench->gameSystem()), other.catalogue,
                                    other.libraries);
        kept->bench->mergePools(alliedBench.pools());
    }
    TextImportEngine engine = workbenchImportEngine(*kept->bench);
    // Rosters name their catalogue by the file the screens load it from.
    engine.catalogueName = catalogue;
    for (const auto& e : loaded.catalogue->sharedSelectionEntries) {
        engine.ownEntryIds.insert(e.id);
    }
    for (const auto& link : loaded.catalogue->entryLinks) {
        engine.ownEntryIds.insert(link.targetId);
    }
    kept->importer = std::make_unique<TextImporter>(std::move(engine));
    return kept;
}

// The last catalogue imported into, kept for the next import while the folder's
// game-data files are unchanged: a second list of the same army reads nothing again.
// One import at a time uses it.
struct LastImport {
    std::mutex mutex;
    std::unique_ptr<KeptImport> kept;
};

LastImport& lastImport()
{
    static LastImport last;
    return last;
}

} // namespace

FolderTextImport TextImportService::importText(const QString& text, const std::optional<QString>& catalogue) const
{
    const ParsedRoster parsed = parseImportText(text);
    QStringList warnings = parsed.warnings;
    warnings << validateParsedRoster(parsed);
    kExchangeLog.info(QStringLiteral("[TextImportService] Detected text format: ") + textLayoutName(parsed.format));

    const QStringList names = catalogueNames();
    std::optional<QString> chosen;
    if (catalogue) {
        if (!names.contains(*catalogue)) {
            throw std::runtime_error("No .cat file found");
        }
        chosen = catalogue;
    } else {
        CatalogueChoice choice = chooseCatalogue(parsed);
        if (!choice.chosen && !choice.choices.isEmpty()) {
            FolderTextImport undecided;
            undecided.catalogueChoices = choice.choices;
            return undecided;
        }
        chosen = choice.chosen;
    }
    if (!chosen) {
        throw std::runtime_error("No catalogues available for this game system.");
    }
    FolderTextImport out;
    out.catalogueName = *chosen;
    std::optional<QString> alliedName;
    if (hasAlliedCategory(parsed)) {
        const auto found = resolveCatalogueName(kAlliedCatalogueHint, names);
        if (found && normalizeEntryName(*found) != normalizeEntryName(*chosen)) {
            alliedName = found;
        }
    }
    // A list with allies joins another catalogue's pools, so it works on game data of its own.
    LastImport& last = lastImport();
    std::unique_lock lock(last.mutex, std::defer_lock);
    std::unique_ptr<KeptImport> fresh;
    KeptImport* work = nullptr;
    if (!alliedName) {
        lock.lock();
        std::unique_ptr<KeptImport>& kept = last.kept;
        const FolderStamps files = gameDataStamps(m_folder);
        if (!kept || kept->folder != m_folder || kept->catalogue != *chosen || kept->files != files) {
            // Drop the old set before reading the next, so memory holds one.
            kept.reset();
            kept = makeKeptImport(m_folder, *chosen, {});
            kept->files = files;
        }
        work = kept.get();
    } else {
        fresh = makeKeptImport(m_folder, *chosen, alliedName);
        out.alliedCatalogueName = *alliedName;
        work = fresh.get();
    }
    out.result = work->importer->importParsed(parsed, warnings);
    work->bench->recalculate(out.result.armyList);
    out.summary = summarizeImport(parsed, out.result);
    return out;
}

} // namespace varnhold
