#pragma once

// Loads the real wh40k-10e game system, a catalogue and its linked libraries
// (each library once, nested ones too), the way the game-data library does, for
// tests and benchmarks of the roster engine.

#include "gamedata/catalogue_parser.h"
#include "gamedata/game_system_parser.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <memory>

namespace varnhold::test {

struct RealGameData {
    std::shared_ptr<GameSystem> gameSystem;
    std::shared_ptr<Catalogue> catalogue;
    QList<std::shared_ptr<Catalogue>> libraries;

    bool loaded() const { return gameSystem && catalogue; }
};

inline QByteArray readGameDataFile(const QString& folder, const QString& name)
{
    QFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void collectLibraries(const QString& folder, const Catalogue& catalogue, QSet<QString>& seen,
                             QList<std::shared_ptr<Catalogue>>& out)
{
    for (const CatalogueLink& link : catalogue.catalogueLinks) {
        if (seen.contains(link.targetId)) {
            continue;
        }
        seen.insert(link.targetId);
        const QByteArray bytes = readGameDataFile(folder, link.name + QStringLiteral(".cat"));
        if (bytes.isEmpty()) {
            continue;
        }
        auto library = std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(bytes));
        out.append(library);
        collectLibraries(folder, *library, seen, out);
    }
}

// Nothing loaded when the folder is missing.
inline RealGameData loadRealGameData(const QString& folder, const QString& catalogueName)
{
    RealGameData data;
    if (folder.isEmpty()) {
        return data;
    }
    const QByteArray gst = readGameDataFile(folder, QStringLiteral("Warhammer 40,000.gst"));
    const QByteArray cat = readGameDataFile(folder, catalogueName + QStringLiteral(".cat"));
    if (gst.isEmpty() || cat.isEmpty()) {
        return data;
    }
    data.gameSystem = std::make_shared<GameSystem>(GameSystemParser::parseGameSystem(gst));
    data.catalogue = std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(cat));
    QSet<QString> seen{data.catalogue->id};
    collectLibraries(folder, *data.catalogue, seen, data.libraries);
    return data;
}

} // namespace varnhold::test
