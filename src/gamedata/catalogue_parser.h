#pragma once

#include "gamedata/catalogue.h"

#include <QByteArrayView>

#include <functional>
#include <optional>

namespace varnhold {

// What a catalogue offers at its root, read without building the whole model: enough
// to tell which army a catalogue is for.
struct CatalogueSummary {
    struct Entry {
        QString id;
        QString name;
        QString type;
        // Its category links' names that begin with "Faction: ", without that prefix.
        QStringList factions;
    };
    QString id;
    QString name;
    QStringList linkedCatalogueIds;
    // The linked catalogues whose root entries this one offers as its own.
    QStringList rootImportIds;
    // The selection entries directly under the shared and the root entry lists.
    QList<Entry> entries;
    // What the catalogue offers at its root: its root entries' ids and its root links' targets.
    QStringList rootIds;
};

// A catalogue text looked into for its id: the id of its first top-level
// `catalogue` element (none without one), and the catalogue itself when wanted.
struct CatalogueLookup {
    std::optional<QString> id;
    std::optional<Catalogue> catalogue;
};

class CatalogueParser {
public:
    // Reads a catalogue or library catalogue; throws XmlError on bad XML.
    static Catalogue parseCatalogue(const QString& text);
    static Catalogue parseCatalogue(const QByteArray& utf8);

    static QList<SelectionEntry> parseSelectionEntries(const pugi::xml_node& parent,
                                                       const char* wrapperName);
    static QList<SelectionEntryGroup> parseSelectionEntryGroups(const pugi::xml_node& parent);
    static OptList<SelectionEntryGroup> parseSharedSelectionEntryGroups(const pugi::xml_node& parent);
    static QList<CategoryEntry> parseCategoryEntries(const pugi::xml_node& parent);
    static QList<Rule> parseSharedRules(const pugi::xml_node& parent);
    static QList<Rule> parseRules(const pugi::xml_node& parent);
    static QList<Profile> parseSharedProfiles(const pugi::xml_node& parent);
    static QList<Profile> parseProfiles(const pugi::xml_node& parent);
    static QList<Characteristic> parseCharacteristics(const pugi::xml_node& profile);
    static QList<Cost> parseCosts(const pugi::xml_node& parent);
    static QList<InfoGroup> parseInfoGroups(const pugi::xml_node& parent);
    static OptList<InfoGroup> parseSharedInfoGroups(const pugi::xml_node& parent);
    static QList<CatalogueLink> parseCatalogueLinks(const pugi::xml_node& parent);

    // Parses the text once: its id, and the catalogue when `wanted` accepts the
    // id. Throws XmlError on bad XML, or when the wanted catalogue nests too deep.
    static CatalogueLookup lookUpCatalogue(const QByteArray& utf8,
                                           const std::function<bool(const std::optional<QString>& id)>& wanted);

    // Throws XmlError on bad XML.
    static CatalogueSummary summarizeCatalogue(const QByteArray& utf8);

    // Reads the catalogue fields from a root element of any name.
    static Catalogue fromRoot(const pugi::xml_node& root);
};

} // namespace varnhold
