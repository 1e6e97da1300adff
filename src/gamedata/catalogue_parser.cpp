/*
 * Turns catalogue XML into a Catalogue, or into one of two cheaper results: an id lookup that
 * builds the model only on demand, and a summary of the root-level entries and links. Full parsing
 * ends in fromRoot, which walks the root's children once and hands each wrapper element it knows
 * to the reader for its items. The methods that take a node read one kind of list each, mostly
 * with the same item readers as fromRoot.
 */
#include "gamedata/catalogue_parser.h"

#include "gamedata/internal/xml_reading.h"

namespace varnhold {

using namespace xml;

namespace {

CatalogueLink readCatalogueLink(const pugi::xml_node& e)
{
    // The values come back in the order of the names, so the count, the names and the bindings
    // have to change together.
    const auto [id, name, targetId, type, importRootEntries] =
        attributeValues<5>(e, {"id", "name", "targetId", "type", "importRootEntries"});
    return CatalogueLink{str(id), str(name), str(targetId), str(type), isWord(importRootEntries, "true")};
}

} // namespace

Catalogue CatalogueParser::parseCatalogue(const QString& text)
{
    // The temporary byte array lives until the call returns, so it outlasts the parse that reads
    // from it.
    return parseCatalogue(text.toUtf8());
}

Catalogue CatalogueParser::parseCatalogue(const QByteArray& utf8)
{
    // Declared ahead of readDocument so that the scope stays open until the result has been built.
    InternScope intern(size_t(utf8.size()));
    return readDocument(utf8, [](const pugi::xml_document& doc) {
        return fromRoot(doc.document_element());
    }, Nesting::GuardedByReaders);
}

CatalogueLookup CatalogueParser::lookUpCatalogue(const QByteArray& utf8,
                                                 const std::function<bool(const std::optional<QString>& id)>& wanted)
{
    InternScope intern(size_t(utf8.size()));
    return readDocument(utf8, [&](const pugi::xml_document& doc) {
        CatalogueLookup out;
        // The id comes only from an element named `catalogue`; an element without the attribute
        // gives an empty string, not an empty optional. The model below is read from the root
        // element whatever its name, so a text can have no id and still yield a catalogue.
        if (const pugi::xml_node root = doc.child("catalogue")) {
            out.id = QString::fromUtf8(root.attribute("id").value());
        }
        // Asked once, before any model is built, so a refusal saves the whole cost of fromRoot.
        if (wanted(out.id)) {
            out.catalogue = fromRoot(doc.document_element());
        }
        return out;
    }, Nesting::GuardedByReaders);
}

// Collects entries and links in one pass over the root's children, in document order, and goes no
// deeper than an entry's category links. Duplicate ids are kept.
CatalogueSummary CatalogueParser::summarizeCatalogue(const QByteArray& utf8)
{
    static const QString kFaction = QStringLiteral("Faction: ");
    const pugi::xml_document doc = loadDocument(utf8);
    const pugi::xml_node root = doc.document_element();
    CatalogueSummary out;
    out.id = str(root.attribute("id").value());
    out.name = str(root.attribute("name").value());
    auto readEntry = [&](const pugi::xml_node& e) {
        CatalogueSummary::Entry entry;
        entry.id = str(e.attribute("id").value());
        entry.name = str(e.attribute("name").value());
        entry.type = str(e.attribute("type").value());
        // An entry without categoryLinks gives a null node, whose first child is null too, so the
        // loop does not run and factions stays empty.
        for (pugi::xml_node links = e.child("categoryLinks").first_child(); links; links = links.next_sibling()) {
            const QString name = str(links.attribute("name").value());
            if (name.startsWith(kFaction)) {
                // The prefix has 9 characters, so "Faction: Red Host " becomes "Red Host " and,
                // once trimmed, "Red Host".
                entry.factions << name.mid(kFaction.size()).trimmed();
            }
        }
        return entry;
    };
    for (pugi::xml_node w = root.first_child(); w; w = w.next_sibling()) {
        const char* n = w.name();
        const bool rootList = is(n, "selectionEntries");
        // Both lists feed `entries`, but only the root list feeds `rootIds`. A shared entry gets
        // there through an entry link: with shared entry a, root entry b and a link to a,
        // `entries` holds a and b, and so does `rootIds`.
        if (rootList || is(n, "sharedSelectionEntries")) {
            for (pugi::xml_node e = w.first_child(); e; e = e.next_sibling()) {
                if (is(e.name(), "selectionEntry")) {
                    out.entries << readEntry(e);
                    if (rootList) {
                        out.rootIds << out.entries.constLast().id;
                    }
                }
            }
        } else if (is(n, "entryLinks")) {
            for (pugi::xml_node e = w.first_child(); e; e = e.next_sibling()) {
                if (is(e.name(), "entryLink")) {
                    out.rootIds << str(e.attribute("targetId").value());
                }
            }
        } else if (is(n, "catalogueLinks")) {
            for (pugi::xml_node e = w.first_child(); e; e = e.next_sibling()) {
                if (is(e.name(), "catalogueLink")) {
                    out.linkedCatalogueIds << str(e.attribute("targetId").value());
                    if (isTrue(e.attribute("importRootEntries").value())) {
                        // Takes the id appended just above, so the order of the two steps matters;
                        // it also makes rootImportIds a subset of linkedCatalogueIds.
                        out.rootImportIds << out.linkedCatalogueIds.constLast();
                    }
                }
            }
        }
    }
    return out;
}

// Dispatches on each wrapper's name, so wrappers may come in any order, a repeated one adds to the
// same list, and an unknown one is passed over.
Catalogue CatalogueParser::fromRoot(const pugi::xml_node& root)
{
    Catalogue c;
    const auto [id, name, type] = attributeValues<3>(root, {"id", "name", "type"});
    c.id = str(id);
    c.name = str(name);
    c.type = str(type);

    QList<CategoryEntry> categoryEntries;
    QList<Rule> sharedRules;
    QList<Rule> rules;
    QList<Profile> sharedProfiles;
    QList<SelectionEntryGroup> sharedGroups;
    QList<InfoGroup> sharedInfoGroups;
    for (pugi::xml_node w = root.first_child(); w; w = w.next_sibling()) {
        const char* n = w.name();
        if (is(n, "entryLinks")) {
            appendWrapped(c.entryLinks, w, "entryLink", &EntryLink::fromXml);
        } else if (is(n, "catalogueLinks")) {
            for (pugi::xml_node e = w.first_child(); e; e = e.next_sibling()) {
                if (isName(e.name(), "catalogueLink")) {
                    c.catalogueLinks.append(readCatalogueLink(e));
                }
            }
        } else if (is(n, "categoryEntries")) {
            appendWrapped(categoryEntries, w, "categoryEntry", &CategoryEntry::fromXml);
        } else if (is(n, "sharedRules")) {
            // Shared rules and profiles have readers of their own, apart from the plain fromXml,
            // so the branches are not interchangeable even where the item element has the same
            // name.
            appendWrapped(sharedRules, w, "rule", &readSharedRule);
        } else if (is(n, "rules")) {
            appendWrapped(rules, w, "rule", &Rule::fromXml);
        } else if (is(n, "sharedProfiles")) {
            appendWrapped(sharedProfiles, w, "profile", &readSharedProfile);
        } else if (is(n, "sharedSelectionEntries")) {
            appendWrapped(c.sharedSelectionEntries, w, "selectionEntry", &SelectionEntry::fromXml);
        } else if (is(n, "sharedSelectionEntryGroups")) {
            appendWrapped(sharedGroups, w, "selectionEntryGroup", &SelectionEntryGroup::fromXml);
        } else if (is(n, "sharedInfoGroups")) {
            appendWrapped(sharedInfoGroups, w, "infoGroup", &InfoGroup::fromXml);
        }
    }
    c.categoryEntries = std::move(categoryEntries);
    c.sharedRules = std::move(sharedRules);
    c.rules = std::move(rules);
    c.sharedProfiles = std::move(sharedProfiles);
    // Assigned only when something was found, so that an empty list leaves the field as it was
    // constructed. parseSharedSelectionEntryGroups and parseSharedInfoGroups likewise report an
    // empty list as no list.
    if (!sharedGroups.isEmpty()) {
        c.sharedSelectionEntryGroups = std::move(sharedGroups);
    }
    if (!sharedInfoGroups.isEmpty()) {
        c.sharedInfoGroups = std::move(sharedInfoGroups);
    }
    return c;
}

// The wrapper's name is a parameter because root and shared entries use the same item element
// under different wrappers. Items of every matching wrapper are joined in document order.
QList<SelectionEntry> CatalogueParser::parseSelectionEntries(const pugi::xml_node& parent,
                                                             const char* wrapperName)
{
    QList<SelectionEntry> out;
    for (pugi::xml_node w = parent.first_child(); w; w = w.next_sibling()) {
        if (isName(w.name(), wrapperName)) {
            appendWrapped(out, w, "selectionEntry", &SelectionEntry::fromXml);
        }
    }
    return out;
}

QList<SelectionEntryGroup> CatalogueParser::parseSelectionEntryGroups(const pugi::xml_node& parent)
{
    return readList<SelectionEntryGroup>(parent, "selectionEntryGroups", "selectionEntryGroup",
                                         &SelectionEntryGroup::fromXml);
}

OptList<SelectionEntryGroup>
CatalogueParser::parseSharedSelectionEntryGroups(const pugi::xml_node& parent)
{
    QList<SelectionEntryGroup> list = readList<SelectionEntryGroup>(
        parent, "sharedSelectionEntryGroups", "selectionEntryGroup", &SelectionEntryGroup::fromXml);
    // A missing wrapper and one without groups both end here, so a caller cannot tell them apart.
    if (list.isEmpty()) {
        return std::nullopt;
    }
    return list;
}

QList<CategoryEntry> CatalogueParser::parseCategoryEntries(const pugi::xml_node& parent)
{
    return readList<CategoryEntry>(parent, "categoryEntries", "categoryEntry",
                                   &CategoryEntry::fromXml);
}

QList<Rule> CatalogueParser::parseSharedRules(const pugi::xml_node& parent)
{
    return readList<Rule>(parent, "sharedRules", "rule", &readSharedRule);
}

QList<Rule> CatalogueParser::parseRules(const pugi::xml_node& parent)
{
    return readList<Rule>(parent, "rules", "rule", &Rule::fromXml);
}

QList<Profile> CatalogueParser::parseSharedProfiles(const pugi::xml_node& parent)
{
    return readList<Profile>(parent, "sharedProfiles", "profile", &readSharedProfile);
}

QList<Profile> CatalogueParser::parseProfiles(const pugi::xml_node& parent)
{
    return readList<Profile>(parent, "profiles", "profile", &Profile::fromXml);
}

QList<Characteristic> CatalogueParser::parseCharacteristics(const pugi::xml_node& profile)
{
    QList<Characteristic> out = Profile::parseCharacteristics(profile);
    // Clears the flag on each item, whatever Profile::parseCharacteristics set; the loop needs the
    // non-const reference to change the list itself.
    for (Characteristic& c : out) {
        c.isModified = false;
    }
    return out;
}

QList<Cost> CatalogueParser::parseCosts(const pugi::xml_node& parent)
{
    // The qualification is needed: a bare parseCosts would find this member first and call itself
    // without end.
    return varnhold::parseCosts(parent);
}

QList<InfoGroup> CatalogueParser::parseInfoGroups(const pugi::xml_node& parent)
{
    return readList<InfoGroup>(parent, "infoGroups", "infoGroup", &InfoGroup::fromXml);
}

OptList<InfoGroup> CatalogueParser::parseSharedInfoGroups(const pugi::xml_node& parent)
{
    QList<InfoGroup> list =
        readList<InfoGroup>(parent, "sharedInfoGroups", "infoGroup", &InfoGroup::fromXml);
    if (list.isEmpty()) {
        return std::nullopt;
    }
    return list;
}

QList<CatalogueLink> CatalogueParser::parseCatalogueLinks(const pugi::xml_node& parent)
{
    return readList<CatalogueLink>(parent, "catalogueLinks", "catalogueLink", &readCatalogueLink);
}

} // namespace varnhold
