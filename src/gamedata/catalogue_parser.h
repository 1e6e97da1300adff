#pragma once

#include "gamedata/catalogue.h"

#include <QByteArrayView>

namespace varnhold {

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

    // Reads the catalogue fields from a root element of any name.
    static Catalogue fromRoot(const pugi::xml_node& root);
};

} // namespace varnhold
