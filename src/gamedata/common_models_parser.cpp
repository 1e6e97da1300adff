/*
 * Reads pugixml elements into the game-data records. The `xml` helpers load a document, turn
 * attributes and text into strings, flags and numbers, and share repeated short strings while an
 * InternScope is open on the thread. The fromXml readers take the attributes, then hand the child
 * wrapper elements they know to the reader of the items inside, calling one another for nested
 * records. Elements they do not know are passed over and missing attributes become defaults, while
 * malformed XML is reported earlier, by loadDocument. The parse functions at the end read one kind
 * of item from a parent.
 */
#include "gamedata/common_models_parser.h"

#include "gamedata/catalogue_parser.h"
#include "gamedata/xml_reading.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace varnhold {

namespace xml {

namespace {

// Keys point into the table's own arena, so one scope may span several documents.
struct InternTable {
    // A lookup may use a view of the caller's text, but an inserted key must come from `keep`: the
    // document's buffer can be gone before the next lookup, and the map would then compare against
    // freed memory.
    std::unordered_map<std::string_view, QString> strings;
    // Each chunk is an allocation of its own. When the vector grows, it moves the pointers and not
    // the characters, so the keys made earlier stay valid.
    std::vector<std::unique_ptr<char[]>> chunks;
    // Bytes taken in the last chunk; the chunks before it are not filled any further.
    size_t used = 0;
    static constexpr size_t kChunk = 64 * 1024;

    std::string_view keep(const char* s, size_t n)
    {
        // A text is not split over two chunks. With 65500 bytes used, 40 more would end at 65540,
        // past the 65536 of a chunk, so a new one is started and the rest of the old one stays
        // unused. `n` must not exceed kChunk, which holds because `string` passes at most
        // kInternLimit bytes.
        if (chunks.empty() || used + n > kChunk) {
            chunks.push_back(std::make_unique<char[]>(kChunk));
            used = 0;
        }
        char* at = chunks.back().get() + used;
        std::memcpy(at, s, n);
        used += n;
        return std::string_view(at, n);
    }
};

// Null while no scope is open, and `string` then converts each text anew. The table belongs to one
// thread and needs no lock, but a scope must be closed on the thread that opened it.
thread_local InternTable* t_intern = nullptr;
thread_local int t_internDepth = 0;

// Texts longer than this are rarely repeated; they are not worth a lookup.
constexpr size_t kInternLimit = 48;

// Compares with fixed ASCII characters, so the result does not depend on the locale, and the bytes
// of a multi-byte UTF-8 character, which may be negative as `char`, simply count as not blank.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

InternScope::InternScope()
{
    // Scopes may nest: going from depth 0 to 1 creates the table, from 1 to 2 shares it, and the
    // destructor frees it on the way from 1 back to 0.
    if (t_internDepth++ == 0) {
        t_intern = new InternTable;
        t_intern->strings.reserve(4096);
    }
}

InternScope::~InternScope()
{
    if (--t_internDepth == 0) {
        // Strings already handed out survive this: QString data is reference counted, so the
        // records keep theirs when the table drops its own share.
        delete t_intern;
        t_intern = nullptr;
    }
}

// While a scope is open, equal short texts get QStrings that share one buffer, which saves both
// the conversion and the memory. The length counts UTF-8 bytes and not characters, so text outside
// ASCII reaches the limit sooner.
QString string(const char* s, size_t length)
{
    if (length == 0) {
        return QString();
    }
    if (t_intern && length <= kInternLimit) {
        const std::string_view key(s, length);
        auto it = t_intern->strings.find(key);
        if (it == t_intern->strings.end()) {
            it = t_intern->strings
                     .emplace(t_intern->keep(s, length), QString::fromUtf8(s, qsizetype(length)))
                     .first;
        }
        return it->second;
    }
    return QString::fromUtf8(s, qsizetype(length));
}

QString text(const pugi::xml_node& element, const char* attribute)
{
    // pugixml answers a missing attribute with an empty value, so missing and empty both end as a
    // null QString. Use optionalText where the two must differ.
    const char* v = element.attribute(attribute).value();
    return string(v, std::strlen(v));
}

std::optional<QString> optionalText(const pugi::xml_node& element, const char* attribute)
{
    const pugi::xml_attribute a = element.attribute(attribute);
    if (!a) {
        return std::nullopt;
    }
    // An attribute that is present but empty gives an optional that holds a null QString, not
    // nullopt.
    const char* v = a.value();
    return string(v, std::strlen(v));
}

bool flag(const pugi::xml_node& element, const char* attribute)
{
    // The match is exact: "True", "1", an empty value and a missing attribute all read as false.
    return std::strcmp(element.attribute(attribute).value(), "true") == 0;
}

// Strips blanks at both ends, then takes an optional sign, an optional 0x prefix and digits up to
// the end. So " -0x1F " gives -31, while "1.5", "- 5" and "12a" give nullopt because each holds a
// character that is no digit of its base.
std::optional<qint64> parseInteger(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // At least one character must follow the prefix. A bare "0x" stays decimal and fails below at
    // the "x".
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Reached by empty or blank text and by a sign alone; without this check they would read as 0.
    if (s.empty()) {
        return std::nullopt;
    }
    // Accumulate as a negative number so that the smallest 64-bit value fits.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Tests before multiplying, as signed overflow is undefined. Division rounds towards zero,
        // which makes the bound exact: with value -922337203685477580 in base 10, digit 8 has that
        // same number as its bound and passes, giving the smallest 64-bit value, while digit 9 has
        // a bound ending in 579 and is refused.
        if (value < (kMin + digit) / base) {
            return std::nullopt;
        }
        value = value * base - digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart in 64 bits, so 9223372036854775808
        // without a minus is refused instead of overflowing in the negation.
        if (value == kMin) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

qint64 integer(const pugi::xml_node& element, const char* attribute)
{
    const pugi::xml_attribute a = element.attribute(attribute);
    if (!a) {
        return 0;
    }
    // Text that is no integer, or one too large, counts as 0 just like a missing attribute;
    // callers cannot tell these cases apart.
    return parseInteger(a.value()).value_or(0);
}

namespace {

// Walks the tree depth first, so pieces are added in document order and text inside nested
// elements is included. Other kinds of nodes add nothing.
void appendText(const pugi::xml_node& node, QByteArray& out)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        const auto type = c.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            out.append(c.value());
        } else if (type == pugi::node_element) {
            appendText(c, out);
        }
    }
}

} // namespace

QString textContent(const pugi::xml_node& element)
{
    // For an element with the content a<b>c</b>d the result is "acd". An element without children
    // gives a null QString. The result is not looked up in the intern table, even when it is
    // short.
    const pugi::xml_node first = element.first_child();
    if (!first) {
        return QString();
    }
    // The common case: one text node and nothing else.
    if (!first.next_sibling()
        && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
        const char* v = first.value();
        const size_t n = std::strlen(v);
        return n == 0 ? QString() : QString::fromUtf8(v, qsizetype(n));
    }
    QByteArray bytes;
    // Gathers raw UTF-8 first and converts it once at the end, rather than building a QString for
    // each piece.
    appendText(element, bytes);
    return QString::fromUtf8(bytes);
}

pugi::xml_document loadDocument(QByteArrayView utf8)
{
    pugi::xml_document doc;
    // load_buffer works on a copy of its own, so the caller's bytes need not outlive the returned
    // document. Nodes and the `const char*` values taken from them, however, are valid only as
    // long as that document.
    const pugi::xml_parse_result result =
        doc.load_buffer(utf8.data(), size_t(utf8.size()), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        throw XmlError(QStringLiteral("%1 at offset %2")
                           .arg(QString::fromUtf8(result.description()))
                           .arg(result.offset));
    }
    return doc;
}

} // namespace xml

using namespace xml;

// ---- element readers ----

Condition Condition::fromXml(const pugi::xml_node& e)
{
    Condition c;
    c.field = text(e, "field");
    c.scope = text(e, "scope");
    c.value = integer(e, "value");
    c.includeChildSelections = flag(e, "includeChildSelections");
    c.childId = text(e, "childId");
    c.type = text(e, "type");
    return c;
}

ConditionGroup ConditionGroup::fromXml(const pugi::xml_node& e)
{
    ConditionGroup g;
    g.type = text(e, "type");
    // Groups read their nested groups through this same function, and the recursion ends at a
    // group without a conditionGroups child. Two wrappers of the same name both add to the one
    // list, in document order.
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (isName(n, "conditions")) {
            appendWrapped(g.conditions, c, "condition", &Condition::fromXml);
        } else if (isName(n, "conditionGroups")) {
            appendWrapped(g.conditionGroups, c, "conditionGroup", &ConditionGroup::fromXml);
        }
    }
    return g;
}

Repeat Repeat::fromXml(const pugi::xml_node& e)
{
    Repeat r;
    r.value = integer(e, "value");
    r.field = text(e, "field");
    r.scope = text(e, "scope");
    r.childId = text(e, "childId");
    r.roundUp = flag(e, "roundUp");
    const pugi::xml_attribute include = e.attribute("includeChildSelections");
    // Here a missing attribute means true, so `flag` cannot be used: it would turn missing into
    // false. A present attribute still has to be exactly "true".
    r.includeChildSelections = !include || std::strcmp(include.value(), "true") == 0;
    return r;
}

Modifier Modifier::fromXml(const pugi::xml_node& e)
{
    Modifier m;
    m.type = text(e, "type");
    m.value = text(e, "value");
    m.field = text(e, "field");
    m.affects = optionalText(e, "affects");
    m.scope = optionalText(e, "scope");
    m.join = optionalText(e, "join");
    m.arg = optionalText(e, "arg");
    // Collected in plain lists and assigned after the loop, so both optional members hold a list
    // even when the element has no conditions. Repeats work differently: without a wrapper that
    // member stays without a value.
    QList<Condition> conditions;
    QList<ConditionGroup> conditionGroups;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (isName(n, "conditions")) {
            appendWrapped(conditions, c, "condition", &Condition::fromXml);
        } else if (isName(n, "conditionGroups")) {
            appendWrapped(conditionGroups, c, "conditionGroup", &ConditionGroup::fromXml);
        } else if (isName(n, "repeats") && !m.repeats) {
            // Giving the member a value also marks the wrapper as seen: the first one counts, even
            // when it is empty, and later ones are skipped.
            m.repeats.emplace();
            appendWrapped(*m.repeats, c, "repeat", &Repeat::fromXml);
        }
    }
    m.conditions = std::move(conditions);
    m.conditionGroups = std::move(conditionGroups);
    return m;
}

ModifierGroup ModifierGroup::fromXml(const pugi::xml_node& e)
{
    ModifierGroup g;
    g.type = optionalText(e, "type");
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (isName(n, "modifiers")) {
            appendWrapped(g.modifiers, c, "modifier", &Modifier::fromXml);
        } else if (isName(n, "conditions")) {
            appendWrapped(g.conditions, c, "condition", &Condition::fromXml);
        } else if (isName(n, "conditionGroups")) {
            appendWrapped(g.conditionGroups, c, "conditionGroup", &ConditionGroup::fromXml);
        }
    }
    return g;
}

Cost Cost::fromXml(const pugi::xml_node& e)
{
    // The order must match the members of Cost. The value stays text as written in the data; no
    // number is parsed here.
    return Cost{text(e, "name"), text(e, "typeId"), text(e, "value")};
}

Constraint Constraint::fromXml(const pugi::xml_node& e)
{
    Constraint c;
    c.type = text(e, "type");
    c.value = integer(e, "value");
    c.field = text(e, "field");
    c.scope = text(e, "scope");
    c.shared = flag(e, "shared");
    c.id = text(e, "id");
    // The member is optional, but it receives a plain bool here, so a constraint read from XML
    // holds false and not "no value" when the attribute is missing.
    c.includeChildSelections = flag(e, "includeChildSelections");
    return c;
}

CategoryLink CategoryLink::fromXml(const pugi::xml_node& e)
{
    CategoryLink l;
    l.targetId = text(e, "targetId");
    l.id = text(e, "id");
    l.primary = flag(e, "primary");
    l.name = text(e, "name");
    return l;
}

CategoryEntry CategoryEntry::fromXml(const pugi::xml_node& e)
{
    CategoryEntry c;
    c.id = text(e, "id");
    c.name = text(e, "name");
    c.hidden = flag(e, "hidden");
    // Both members hold a list after this, an empty one when the category has no such children.
    c.constraints = readList<Constraint>(e, "constraints", "constraint", &Constraint::fromXml);
    c.modifiers = readList<Modifier>(e, "modifiers", "modifier", &Modifier::fromXml);
    return c;
}

namespace {

// Shared by Rule::fromXml and readSharedRule. Without modifier groups the wrapper is ignored and
// the member stays without a value, which differs from a rule that was read for groups and has
// none.
Rule readRule(const pugi::xml_node& e, bool withModifierGroups)
{
    Rule r;
    r.id = text(e, "id");
    r.name = text(e, "name");
    r.hidden = flag(e, "hidden");
    QList<Modifier> modifiers;
    QList<ModifierGroup> modifierGroups;
    // A flag of its own is needed, because an empty first description must also keep a later one
    // from being taken; testing the text for emptiness would let the second one in.
    bool haveDescription = false;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (!haveDescription && isName(n, "description")) {
            r.description = textContent(c);
            haveDescription = true;
        } else if (isName(n, "modifiers")) {
            appendWrapped(modifiers, c, "modifier", &Modifier::fromXml);
        } else if (withModifierGroups && isName(n, "modifierGroups")) {
            appendWrapped(modifierGroups, c, "modifierGroup", &ModifierGroup::fromXml);
        }
    }
    r.modifiers = std::move(modifiers);
    if (withModifierGroups) {
        r.modifierGroups = std::move(modifierGroups);
    }
    return r;
}

// Shared by Profile::fromXml and readSharedProfile, which differ in the isModified marks alone.
// Modifiers and modifier groups are read in both cases, unlike in readRule.
Profile readProfile(const pugi::xml_node& e, bool withModifiedFlags)
{
    Profile p;
    p.name = text(e, "name");
    p.typeId = text(e, "typeId");
    p.typeName = text(e, "typeName");
    p.hidden = flag(e, "hidden");
    p.id = text(e, "id");
    p.isModified = withModifiedFlags && flag(e, "isModified");
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (isName(n, "characteristics")) {
            for (pugi::xml_node ch = c.first_child(); ch; ch = ch.next_sibling()) {
                if (isName(ch.name(), "characteristic")) {
                    Characteristic value = Characteristic::fromXml(ch);
                    // Characteristic::fromXml takes the mark from the XML, so it has to be cleared
                    // afterwards; otherwise a shared profile could be unmodified while its
                    // characteristics claim a change.
                    if (!withModifiedFlags) {
                        value.isModified = false;
                    }
                    p.characteristics.append(std::move(value));
                }
            }
        } else if (isName(n, "modifiers")) {
            appendWrapped(p.modifiers, c, "modifier", &Modifier::fromXml);
        } else if (isName(n, "modifierGroups")) {
            appendWrapped(p.modifierGroups, c, "modifierGroup", &ModifierGroup::fromXml);
        }
    }
    return p;
}

} // namespace

Rule Rule::fromXml(const pugi::xml_node& e)
{
    return readRule(e, true);
}

Rule readSharedRule(const pugi::xml_node& e)
{
    return readRule(e, false);
}

Profile Profile::fromXml(const pugi::xml_node& e)
{
    return readProfile(e, true);
}

Profile readSharedProfile(const pugi::xml_node& e)
{
    return readProfile(e, false);
}

// Keeps the isModified marks as they stand in the XML, as Profile::fromXml does and
// readSharedProfile does not.
QList<Characteristic> Profile::parseCharacteristics(const pugi::xml_node& e)
{
    return readList<Characteristic>(e, "characteristics", "characteristic",
                                    &Characteristic::fromXml);
}

Characteristic Characteristic::fromXml(const pugi::xml_node& e)
{
    Characteristic c;
    c.name = text(e, "name");
    c.typeId = text(e, "typeId");
    // The value is the text inside the element, not an attribute, and includes the text of nested
    // elements.
    c.value = textContent(e);
    c.isModified = flag(e, "isModified");
    return c;
}

InfoLink InfoLink::fromXml(const pugi::xml_node& e)
{
    InfoLink l;
    l.name = text(e, "name");
    l.hidden = flag(e, "hidden");
    l.type = text(e, "type");
    l.id = text(e, "id");
    l.targetId = text(e, "targetId");
    l.modifiers = readList<Modifier>(e, "modifiers", "modifier", &Modifier::fromXml);
    return l;
}

InfoGroup InfoGroup::fromXml(const pugi::xml_node& e)
{
    InfoGroup g;
    g.id = text(e, "id");
    g.name = text(e, "name");
    g.hidden = flag(e, "hidden");
    // Groups inside groups come back through this function. Their profiles go through
    // Profile::fromXml, so isModified marks are kept at every depth.
    QList<InfoGroup> nested;
    QList<Modifier> modifiers;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (isName(n, "profiles")) {
            appendWrapped(g.profiles, c, "profile", &Profile::fromXml);
        } else if (isName(n, "infoGroups")) {
            appendWrapped(nested, c, "infoGroup", &InfoGroup::fromXml);
        } else if (isName(n, "modifiers")) {
            appendWrapped(modifiers, c, "modifier", &Modifier::fromXml);
        }
    }
    g.infoGroups = std::move(nested);
    g.modifiers = std::move(modifiers);
    return g;
}

EntryLink EntryLink::fromXml(const pugi::xml_node& e)
{
    EntryLink l;
    l.id = text(e, "id");
    l.name = text(e, "name");
    l.hidden = flag(e, "hidden");
    l.collective = flag(e, "collective");
    l.import = flag(e, "import");
    l.targetId = text(e, "targetId");
    l.type = text(e, "type");
    // A missing or unreadable number becomes 0, so users of the link cannot tell "0" from "not
    // given".
    l.number = integer(e, "number");

    QList<CategoryLink> categoryLinks;
    // The list alone cannot show whether a wrapper was seen, since the first may be empty. With
    // this flag the first categoryLinks element decides and later ones are ignored, whereas
    // constraints, profiles and entry links are gathered from all their wrappers.
    bool haveCategoryLinks = false;
    bool haveCostWrapper = false;
    QList<Constraint> constraints;
    QList<EntryLink> entryLinks;
    QList<Cost> costs;
    QList<Profile> profiles;
    QList<SelectionEntryGroup> groups;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (isName(n, "categoryLinks")) {
            if (!haveCategoryLinks) {
                haveCategoryLinks = true;
                appendWrapped(categoryLinks, c, "categoryLink", &CategoryLink::fromXml);
            }
        } else if (isName(n, "costs")) {
            // `cost` is the first cost of the first wrapper, while `costs` gathers the items of
            // each wrapper. With an empty costs element followed by one holding a single cost,
            // `cost` stays as it was and `costs` gets one item. parseCost picks by the same rule.
            if (!haveCostWrapper) {
                haveCostWrapper = true;
                if (const pugi::xml_node first = c.child("cost")) {
                    l.cost = Cost::fromXml(first);
                }
            }
            appendWrapped(costs, c, "cost", &Cost::fromXml);
        } else if (isName(n, "modifiers")) {
            appendWrapped(l.modifiers, c, "modifier", &Modifier::fromXml);
        } else if (isName(n, "modifierGroups")) {
            appendWrapped(l.modifierGroups, c, "modifierGroup", &ModifierGroup::fromXml);
        } else if (isName(n, "constraints")) {
            appendWrapped(constraints, c, "constraint", &Constraint::fromXml);
        } else if (isName(n, "profiles")) {
            appendWrapped(profiles, c, "profile", &Profile::fromXml);
        } else if (isName(n, "entryLinks")) {
            appendWrapped(entryLinks, c, "entryLink", &EntryLink::fromXml);
        } else if (isName(n, "selectionEntryGroup")) {
            // Groups stand directly under the link here, with no selectionEntryGroups wrapper
            // around them as in the two readers below, so each child is one group and is read at
            // once.
            groups.append(SelectionEntryGroup::fromXml(c));
        }
    }
    l.categoryLinks = std::move(categoryLinks);
    l.constraints = std::move(constraints);
    l.entryLinks = std::move(entryLinks);
    l.costs = std::move(costs);
    l.profiles = std::move(profiles);
    l.selectionEntryGroups = std::move(groups);
    return l;
}

// Entries, groups and links contain one another, so the three readers call each other until an
// element has no nested ones. A new child kind needs its branch in each reader that should accept
// it, as a name that is not listed is skipped silently.
SelectionEntry SelectionEntry::fromXml(const pugi::xml_node& e)
{
    SelectionEntry s;
    s.id = text(e, "id");
    s.name = text(e, "name");
    s.hidden = flag(e, "hidden");
    s.type = text(e, "type");
    // This and the page keep "attribute missing" apart from "attribute empty", which `text` would
    // merge.
    s.publicationId = optionalText(e, "publicationId");
    s.page = optionalText(e, "page");

    QList<SelectionEntry> entries;
    QList<SelectionEntryGroup> groups;
    QList<Cost> costs;
    QList<InfoLink> infoLinks;
    QList<InfoGroup> infoGroups;
    QList<Profile> profiles;
    QList<EntryLink> entryLinks;
    QList<Constraint> constraints;
    QList<Rule> rules;
    QList<Modifier> modifiers;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (isName(n, "categoryLinks")) {
            // The first wrapper gives the member its value, and later ones are skipped. An entry
            // without a categoryLinks element keeps no value, unlike the lists below, which are
            // assigned in any case.
            if (!s.categoryLinks) {
                s.categoryLinks.emplace();
                appendWrapped(*s.categoryLinks, c, "categoryLink", &CategoryLink::fromXml);
            }
        } else if (isName(n, "selectionEntries")) {
            appendWrapped(entries, c, "selectionEntry", &SelectionEntry::fromXml);
        } else if (isName(n, "selectionEntryGroups")) {
            appendWrapped(groups, c, "selectionEntryGroup", &SelectionEntryGroup::fromXml);
        } else if (isName(n, "costs")) {
            appendWrapped(costs, c, "cost", &Cost::fromXml);
        } else if (isName(n, "profiles")) {
            appendWrapped(profiles, c, "profile", &Profile::fromXml);
        } else if (isName(n, "entryLinks")) {
            appendWrapped(entryLinks, c, "entryLink", &EntryLink::fromXml);
        } else if (isName(n, "modifiers")) {
            appendWrapped(modifiers, c, "modifier", &Modifier::fromXml);
        } else if (isName(n, "modifierGroups")) {
            appendWrapped(s.modifierGroups, c, "modifierGroup", &ModifierGroup::fromXml);
        } else if (isName(n, "constraints")) {
            appendWrapped(constraints, c, "constraint", &Constraint::fromXml);
        } else if (isName(n, "infoLinks")) {
            appendWrapped(infoLinks, c, "infoLink", &InfoLink::fromXml);
        } else if (isName(n, "infoGroups")) {
            appendWrapped(infoGroups, c, "infoGroup", &InfoGroup::fromXml);
        } else if (isName(n, "rules")) {
            appendWrapped(rules, c, "rule", &Rule::fromXml);
        }
    }
    // Assigned after the loop whether or not a wrapper was met, so an entry without children gets
    // empty lists. Moving hands the list data over without copying the records.
    s.selectionEntries = std::move(entries);
    s.selectionEntryGroups = std::move(groups);
    s.costs = std::move(costs);
    s.infoLinks = std::move(infoLinks);
    s.infoGroups = std::move(infoGroups);
    s.profiles = std::move(profiles);
    s.entryLinks = std::move(entryLinks);
    s.constraints = std::move(constraints);
    s.rules = std::move(rules);
    s.modifiers = std::move(modifiers);
    return s;
}

SelectionEntryGroup SelectionEntryGroup::fromXml(const pugi::xml_node& e)
{
    SelectionEntryGroup g;
    g.id = text(e, "id");
    g.name = text(e, "name");
    g.hidden = flag(e, "hidden");
    // Only the id is stored; it is not checked against the entries read below, so it may be empty
    // or match none of them.
    g.defaultSelectionEntryId = text(e, "defaultSelectionEntryId");

    QList<SelectionEntryGroup> groups;
    QList<Constraint> constraints;
    QList<EntryLink> entryLinks;
    QList<Modifier> modifiers;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (isName(n, "selectionEntries")) {
            appendWrapped(g.selectionEntries, c, "selectionEntry", &SelectionEntry::fromXml);
        } else if (isName(n, "selectionEntryGroups")) {
            appendWrapped(groups, c, "selectionEntryGroup", &SelectionEntryGroup::fromXml);
        } else if (isName(n, "constraints")) {
            appendWrapped(constraints, c, "constraint", &Constraint::fromXml);
        } else if (isName(n, "entryLinks")) {
            appendWrapped(entryLinks, c, "entryLink", &EntryLink::fromXml);
        } else if (isName(n, "modifiers")) {
            appendWrapped(modifiers, c, "modifier", &Modifier::fromXml);
        } else if (isName(n, "modifierGroups")) {
            appendWrapped(g.modifierGroups, c, "modifierGroup", &ModifierGroup::fromXml);
        } else if (isName(n, "categoryLinks")) {
            // Same rule as in SelectionEntry: the first wrapper counts, and without one the member
            // has no value.
            if (!g.categoryLinks) {
                g.categoryLinks.emplace();
                appendWrapped(*g.categoryLinks, c, "categoryLink", &CategoryLink::fromXml);
            }
        }
    }
    g.selectionEntryGroups = std::move(groups);
    g.constraints = std::move(constraints);
    g.entryLinks = std::move(entryLinks);
    g.modifiers = std::move(modifiers);
    return g;
}

// ---- list readers ----

QList<EntryLink> parseEntryLinks(const pugi::xml_node& parent)
{
    // Expects the element that holds the wrapper, not the wrapper itself. The same goes for the
    // list readers below up to parseCosts.
    return readList<EntryLink>(parent, "entryLinks", "entryLink", &EntryLink::fromXml);
}

QList<CategoryLink> parseCategoryLinks(const pugi::xml_node& parent)
{
    return readList<CategoryLink>(parent, "categoryLinks", "categoryLink", &CategoryLink::fromXml);
}

QList<Constraint> parseConstraints(const pugi::xml_node& parent)
{
    return readList<Constraint>(parent, "constraints", "constraint", &Constraint::fromXml);
}

QList<Modifier> parseModifiers(const pugi::xml_node& parent)
{
    return readList<Modifier>(parent, "modifiers", "modifier", &Modifier::fromXml);
}

QList<ModifierGroup> parseModifierGroups(const pugi::xml_node& parent)
{
    return readList<ModifierGroup>(parent, "modifierGroups", "modifierGroup",
                                   &ModifierGroup::fromXml);
}

QList<InfoLink> parseInfoLinks(const pugi::xml_node& parent)
{
    return readList<InfoLink>(parent, "infoLinks", "infoLink", &InfoLink::fromXml);
}

QList<Cost> parseCosts(const pugi::xml_node& parent)
{
    return readList<Cost>(parent, "costs", "cost", &Cost::fromXml);
}

std::optional<Cost> parseCost(const pugi::xml_node& parent)
{
    // Asking an empty pugixml node for a child gives an empty node again, so a missing costs
    // element needs no check of its own and ends in nullopt like a missing cost.
    const pugi::xml_node first = parent.child("costs").child("cost");
    if (!first) {
        return std::nullopt;
    }
    return Cost::fromXml(first);
}

QList<SelectionEntryGroup> parseSelectionEntryGroups(const pugi::xml_node& parent)
{
    QList<SelectionEntryGroup> out;
    // Here the parent itself is treated as the wrapper: its direct selectionEntryGroup children
    // are read. A caller whose groups sit in a selectionEntryGroups element has to pass that
    // element, or the result is empty.
    appendWrapped(out, parent, "selectionEntryGroup", &SelectionEntryGroup::fromXml);
    return out;
}

} // namespace varnhold
