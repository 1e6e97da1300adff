#include "exchange/text_import_service.h"

#include "engine/roster_workbench.h"
#include "exchange/internal/exchange_log.h"
#include "gamedata/catalogue_parser.h"
#include "gamedata/game_system_parser.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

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

void collectLibraries(const QDir& folder, const Catalogue& catalogue, QSet<QString>& seen,
                      QList<std::shared_ptr<Catalogue>>& out)
{
    for (const CatalogueLink& link : catalogue.catalogueLinks) {
        if (seen.contains(link.targetId)) {
            continue;
        }
        seen.insert(link.targetId);
        const QByteArray bytes = readFile(folder.filePath(link.name + QStringLiteral(".cat")));
        if (bytes.isEmpty()) {
            // A library that cannot be read stands empty, as when the screens load it.
            continue;
        }
        auto library = std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(bytes));
        out << library;
        collectLibraries(folder, *library, seen, out);
    }
}

LoadedCatalogue loadCatalogue(const QDir& folder, const QString& name)
{
    const QByteArray bytes = readFile(folder.filePath(name + QStringLiteral(".cat")));
    if (bytes.isEmpty()) {
        throw std::runtime_error("No .cat file found");
    }
    LoadedCatalogue loaded;
    loaded.catalogue = std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(bytes));
    QSet<QString> seen{loaded.catalogue->id};
    collectLibraries(folder, *loaded.catalogue, seen, loaded.libraries);
    return loaded;
}

std::shared_ptr<GameSystem> loadGameSystem(const QDir& folder)
{
    const QStringList files = folder.entryList({QStringLiteral("*.gst")}, QDir::Files, QDir::Name);
    const QByteArray bytes = files.isEmpty() ? QByteArray() : readFile(folder.filePath(files.first()));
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

FolderTextImport TextImportService::importText(const QString& text) const
{
    const ParsedRoster parsed = parseImportText(text);
    QStringList warnings = parsed.warnings;
    warnings << validateParsedRoster(parsed);
    kExchangeLog.info(QStringLiteral("[TextImportService] Detected text format: ") + textLayoutName(parsed.format));

    const QDir folder(m_folder);
    const QStringList names = catalogueNames();
    std::optional<QString> chosen = matchCatalogueName(parsed.catalogueHint, names);
    if (!chosen && parsed.catalogueHint && !names.isEmpty()) {
        // Other tools write the name a catalogue gives itself, not its file's; a
        // tournament header lists several factions, the army's own first.
        QStringList own;
        for (const auto& name : names) {
            own << ownCatalogueName(folder.filePath(name + QStringLiteral(".cat")));
        }
        QStringList hints{*parsed.catalogueHint};
        hints << parsed.catalogueHint->split(u',', Qt::SkipEmptyParts);
        for (const auto& hint : hints) {
            if ((chosen = matchCatalogueName(hint.trimmed(), names))) {
                break;
            }
            if (const auto matched = matchCatalogueName(hint.trimmed(), own)) {
                chosen = names.value(own.indexOf(*matched));
                break;
            }
        }
    }
    if (!chosen) {
        chosen = resolveCatalogueName(parsed.catalogueHint, names);
    }
    if (!chosen) {
        throw std::runtime_error("No catalogues available for this game system.");
    }
    FolderTextImport out;
    out.catalogueName = *chosen;
    LoadedCatalogue loaded = loadCatalogue(folder, *chosen);
    RosterWorkbench bench(loadGameSystem(folder), loaded.catalogue, loaded.libraries);
    if (hasAlliedCategory(parsed)) {
        const auto allied = resolveCatalogueName(kAlliedCatalogueHint, names);
        if (allied && normalizeEntryName(*allied) != normalizeEntryName(*chosen)) {
            // The allied catalogue's pools include the game system's own entries; the
            // merge drops what the chosen catalogue already holds.
            LoadedCatalogue other = loadCatalogue(folder, *allied);
            RosterWorkbench alliedBench(std::make_shared<GameSystem>(bench.gameSystem()), other.catalogue,
                                        other.libraries);
            bench.mergePools(alliedBench.pools());
            out.alliedCatalogueName = *allied;
        }
    }
    TextImportEngine engine = workbenchImportEngine(bench);
    // Rosters name their catalogue by the file the screens load it from.
    engine.catalogueName = *chosen;
    TextImporter importer(std::move(engine));
    out.result = importer.importParsed(parsed, warnings);
    return out;
}

} // namespace varnhold
