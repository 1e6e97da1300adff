/*
 * Turns the text of a game-system document into a GameSystem record. The text is encoded as UTF-8,
 * stripped of blanks, byte order marks and the XML declaration, checked for its root tag and
 * handed to the XML reader. The root element then goes to GameSystem::fromXml, which walks the
 * children once and sorts them by element name into the lists of the record. Force entries are
 * built in the same way there and in parseForceEntries, both taking their links from
 * _parseCategoryLinks.
 */
#include "gamedata/game_system_parser.h"

#include "gamedata/internal/gamedata_log.h"
#include "gamedata/internal/xml_reading.h"

namespace varnhold {

using namespace xml;

namespace {

const QString kNotAGameSystem =
    QStringLiteral("Invalid XML format: Expected <gameSystem> as root element.");

// Compares plain bytes, so no locale takes part and the bytes of a multi-byte UTF-8 character do
// not count as blank.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

QByteArrayView trimmed(QByteArrayView s)
{
    // Blanks and byte order marks may come in any order, so both are tested again after each cut.
    // Every round but the last shortens the view, which ends the loop.
    for (;;) {
        if (!s.isEmpty() && isBlank(s.front())) {
            s = s.sliced(1);
        } else if (s.startsWith("\xEF\xBB\xBF")) {
            s = s.sliced(3);
        } else {
            break;
        }
    }
    while (!s.isEmpty() && isBlank(s.back())) {
        s.chop(1);
    }
    return s;
}

// A root named "a:gameSystem" is looked up under "xmlns:a", one without a prefix under "xmlns". A
// missing attribute gives an empty string.
QString namespaceOf(const pugi::xml_node& root)
{
    const std::string_view name = root.name();
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) {
        return QString::fromUtf8(root.attribute("xmlns").value());
    }
    const std::string attribute = "xmlns:" + std::string(name.substr(0, colon));
    return QString::fromUtf8(root.attribute(attribute.c_str()).value());
}

} // namespace

// The result is a view into the caller's bytes and is valid only as long as they are. A
// declaration without its closing "?>" is left in place, so the root check in parseGameSystem then
// refuses the text.
QByteArrayView GameSystemParser::_preprocessXmlString(QByteArrayView utf8)
{
    QByteArrayView s = trimmed(utf8);
    if (s.startsWith("<?xml")) {
        const qsizetype end = s.indexOf("?>");
        if (end >= 0) {
            s = trimmed(s.sliced(end + 2));
        }
    }
    return s;
}

GameSystem GameSystemParser::parseGameSystem(const QString& text)
{
    // The bytes stay in a local for the whole parse because the views made from them do not own
    // them.
    const QByteArray utf8 = text.toUtf8();
    return parseGameSystem(utf8);
}

GameSystem GameSystemParser::parseGameSystem(const QByteArray& utf8)
{
    kGamedataLog.debug(QStringLiteral("Parsing Game System"));
    const QByteArrayView body = _preprocessXmlString(utf8);
    // This check stands outside the try block, so its failure is logged at debug level only. A
    // comment or DOCTYPE ahead of the root element is refused here too.
    if (!body.startsWith("<gameSystem")) {
        kGamedataLog.debug(QStringLiteral("Error: XML does not start with <gameSystem>."));
        throw FormatError(kNotAGameSystem);
    }
    try {
        InternScope intern(size_t(body.size()));
        // Nodes are handles into the parsed document, so the record is built inside the callback,
        // while the document exists.
        return readDocument(body, [](const pugi::xml_document& doc) {
            const pugi::xml_node root = doc.document_element();
            const QString uri = namespaceOf(root);
            kGamedataLog.debug(QStringLiteral("Extracted namespace: ") + uri);
            return GameSystem::fromXml(root, uri);
        }, Nesting::GuardedByReaders);
    } catch (const std::exception& e) {
        kGamedataLog.error(QStringLiteral("Error parsing XML: ") + QString::fromUtf8(e.what()));
        // Rethrows the same exception object, so callers can still tell the error types apart.
        throw;
    }
}

QList<ForceEntry> GameSystemParser::parseForceEntries(const pugi::xml_node& root)
{
    return readList<ForceEntry>(root, "forceEntries", "forceEntry", [](const pugi::xml_node& e) {
        return ForceEntry{text(e, "id"), text(e, "name"), _parseCategoryLinks(e)};
    });
}

QList<CategoryLink> GameSystemParser::_parseCategoryLinks(const pugi::xml_node& element)
{
    QList<CategoryLink> out;
    // Without a wrapper element the list stays empty; that is not an error.
    if (const pugi::xml_node wrapper = element.child("categoryLinks")) {
        appendWrapped(out, wrapper, "categoryLink", &CategoryLink::fromXml);
    }
    return out;
}

GameSystem GameSystem::fromXml(const pugi::xml_node& root, const QString& namespaceUri)
{
    Q_UNUSED(namespaceUri)
    GameSystem g;
    g.id = text(root, "id");
    g.name = text(root, "name");
    g.revision = text(root, "revision");
    g.battleScribeVersion = text(root, "battleScribeVersion");
    g.type = text(root, "type");
    kGamedataLog.debug(QStringLiteral("Game System Parsing: ") + g.name);

    // Collected apart from the record, so that a missing wrapper and an empty one both leave the
    // optional member as it was constructed.
    QList<SelectionEntryGroup> sharedGroups;
    int forceEntryWrappers = 0;
    bool publications = false;
    // Wrappers may come in any order, and elements with other names are passed over.
    for (pugi::xml_node w = root.first_child(); w; w = w.next_sibling()) {
        const char* n = w.name();
        if (is(n, "categoryEntries")) {
            appendWrapped(g.categoryEntries, w, "categoryEntry", &CategoryEntry::fromXml);
        } else if (is(n, "sharedSelectionEntries")) {
            appendWrapped(g.sharedSelectionEntries, w, "selectionEntry", &SelectionEntry::fromXml);
        } else if (is(n, "sharedSelectionEntryGroups")) {
            appendWrapped(sharedGroups, w, "selectionEntryGroup", &SelectionEntryGroup::fromXml);
        } else if (is(n, "forceEntries")) {
            ++forceEntryWrappers;
            appendWrapped(g.forceEntries, w, "forceEntry", [](const pugi::xml_node& e) {
                return ForceEntry{text(e, "id"), text(e, "name"),
                                  GameSystemParser::_parseCategoryLinks(e)};
            });
        } else if (is(n, "sharedRules")) {
            appendWrapped(g.sharedRules, w, "rule", &readSharedRule);
        } else if (is(n, "sharedProfiles")) {
            appendWrapped(g.sharedProfiles, w, "profile", &readSharedProfile);
        } else if (is(n, "publications")) {
            publications = true;
        }
    }
    if (!sharedGroups.isEmpty()) {
        g.sharedSelectionEntryGroups = std::move(sharedGroups);
    }
    // Counts the wrapper elements, not the entries: one <forceEntries> holding five entries is
    // logged as 1.
    kGamedataLog.debug(QStringLiteral("Found forceEntries: ") + QString::number(forceEntryWrappers));
    if (!publications) {
        kGamedataLog.debug(QStringLiteral("No publications found in the XML."));
    }
    return g;
}

} // namespace varnhold
