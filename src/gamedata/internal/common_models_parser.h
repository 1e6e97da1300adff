#pragma once

// List readers shared by the game-data and roster readers. Each takes the
// parent element and returns its list in document order: every direct child
// wrapper of the given name, and inside each every direct child element.

#include "gamedata/catalogue.h"

#include <string_view>

namespace varnhold {

QList<EntryLink> parseEntryLinks(const pugi::xml_node& parent);
QList<CategoryLink> parseCategoryLinks(const pugi::xml_node& parent);
QList<Constraint> parseConstraints(const pugi::xml_node& parent);
QList<Modifier> parseModifiers(const pugi::xml_node& parent);
QList<ModifierGroup> parseModifierGroups(const pugi::xml_node& parent);
QList<InfoLink> parseInfoLinks(const pugi::xml_node& parent);
QList<Cost> parseCosts(const pugi::xml_node& parent);
// The first cost of the first costs wrapper; no value when either is missing.
std::optional<Cost> parseCost(const pugi::xml_node& parent);
// Groups placed directly inside an entry link (not inside a wrapper).
QList<SelectionEntryGroup> parseSelectionEntryGroups(const pugi::xml_node& parent);

namespace xml {

// The value rules every reader shares.
QString text(const pugi::xml_node& element, const char* attribute);
std::optional<QString> optionalText(const pugi::xml_node& element, const char* attribute);
bool flag(const pugi::xml_node& element, const char* attribute);
qint64 integer(const pugi::xml_node& element, const char* attribute);
// Decimal (or 0x hexadecimal) with an optional sign and white space at either end.
std::optional<qint64> parseInteger(std::string_view text);
// Every text and character-data node below the element, in document order.
QString textContent(const pugi::xml_node& element);

// While one lives on a thread, equal texts read on that thread share one string.
// The table starts sized for documentBytes of text (a default when 0), so that a
// small roster does not pay for a table made for a whole catalogue. What is read
// inside stays on the thread until the outermost scope ends: only then are the
// shared strings' counts settled.
class InternScope {
public:
    explicit InternScope(size_t documentBytes = 0);
    ~InternScope();
    InternScope(const InternScope&) = delete;
    InternScope& operator=(const InternScope&) = delete;
};

} // namespace xml
} // namespace varnhold
