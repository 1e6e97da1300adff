/*
 * Writes a roster as XML, reads it back into the model, and extracts a short summary without
 * building the model. Writing walks forces and selections depth first through XmlEmitter, which
 * relies on elements being opened, given attributes, filled and closed in that order. Full reading
 * parses the text with pugixml and lets readRoster build forces and nested selections from the
 * tree. Summaries stream the document and stop as early as they can; a stored summary without a
 * usable detachment attribute may fall back to a lean parse. The encoders for counters and notes
 * have to stay in step with their decoders.
 */
#include "gamedata/army_list_parser.h"

#include "gamedata/internal/gamedata_log.h"
#include "gamedata/internal/xml_reading.h"

#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>

namespace varnhold {

using namespace xml;

namespace {

// The writer stops indenting where the readers stop reading, so that its output
// grows linearly with depth.
constexpr size_t kMaxDepth = size_t(xml::kMaxNestingDepth);

// ---------------------------------------------------------------- writing

// A small emitter for the fixed text form: two-blank indentation, one element
// per line, text-only elements on one line with their text collapsed, empty
// elements self-closed, no line feed after the root's end tag.
class XmlEmitter {
public:
    XmlEmitter()
    {
        // Reserves room up front so that the string regrows less often. The declaration has no
        // line feed of its own, because newline() puts one before each element.
        m_out.reserve(64 * 1024);
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    }

    // Leaves the start tag unfinished so that attributes can follow. The parent must be finished
    // and the line indented before the name is pushed: the depth at that moment is the parent
    // count, 0 for the root. The pointer is kept until close(), so name must live that long, as a
    // literal does.
    void open(const char* name)
    {
        closePendingStart();
        newline();
        m_out += '<';
        m_out += name;
        m_open.push_back(name);
        m_startPending = true;
        m_hasChildren.push_back(false);
    }

    void attribute(const char* name, const QString& value) { attribute(name, value.toUtf8()); }

    // Valid between open() and the next open() or close(), while the start tag is still
    // unfinished. Values are UTF-8 and go between double quotes, so a single quote needs no
    // escape.
    void attribute(const char* name, const QByteArray& utf8)
    {
        m_out += ' ';
        m_out += name;
        m_out += "=\"";
        for (char c : utf8) {
            switch (c) {
            case '"': m_out += "&quot;"; break;
            case '&': m_out += "&amp;"; break;
            case '<': m_out += "&lt;"; break;
            // A parser turns raw line feeds, returns and tabs in an attribute into blanks. Written
            // as character references they survive, which the counters attribute needs, as it
            // separates its entries by line feeds.
            case '\n': m_out += "&#xA;"; break;
            case '\r': m_out += "&#xD;"; break;
            case '\t': m_out += "&#x9;"; break;
            default: m_out += c;
            }
        }
        m_out += '"';
    }

    void attribute(const char* name, const char* latin)
    {
        // Wraps the characters without copying them; they need to live for this call only.
        attribute(name, QByteArray::fromRawData(latin, qsizetype(std::strlen(latin))));
    }

    void attribute(const char* name, qint64 value) { attribute(name, QByteArray::number(value)); }

    // Closes the element opened last; with text, writes it on the element's line.
    void close() { closeWith(nullptr); }

    // Empty text still gives a start and an end tag, not a self-closed element. The element must
    // have no children, since its start tag would already be finished.
    void closeWithText(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        closeWith(&utf8);
    }

    // Gives the buffer away, so call it once, after the root is closed.
    std::string finish()
    {
        return std::move(m_out);
    }

private:
    // An element ends in one of three ways: with text, its text and end tag follow on the same
    // line; with nothing inside, it closes itself; with children, the end tag goes on a line of
    // its own.
    void closeWith(const QByteArray* text)
    {
        const char* name = m_open.back();
        const bool hadChildren = m_hasChildren.back();
        // Popped before newline() so that the end tag gets the same indentation as its start tag.
        m_open.pop_back();
        m_hasChildren.pop_back();
        if (text) {
            m_out += '>';
            m_startPending = false;
            appendCollapsed(*text);
        } else if (m_startPending) {
            m_out += "/>";
            m_startPending = false;
            return;
        } else if (hadChildren) {
            newline();
        }
        m_out += "</";
        m_out += name;
        m_out += '>';
    }

    // Marks the innermost open element as a parent on each new child, but ends its start tag just
    // once, at the first child.
    void closePendingStart()
    {
        if (!m_hasChildren.empty()) {
            m_hasChildren.back() = true;
        }
        if (m_startPending) {
            m_out += '>';
            m_startPending = false;
        }
    }

    void newline()
    {
        m_out += '\n';
        // Two blanks for each open element, up to the depth limit; deeper elements line up at that
        // limit.
        m_out.append(std::min(m_open.size(), kMaxDepth) * 2, ' ');
    }

    // Tests ASCII white space by byte. The bytes of a multi-byte UTF-8 character never match, so a
    // no-break space is kept.
    static bool isBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    // Trimmed, every run of white space as one blank, escaped for element text.
    void appendCollapsed(const QByteArray& text)
    {
        bool pendingBlank = false;
        bool any = false;
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char c = text[i];
            if (isBlank(c)) {
                // A run of blanks is remembered, not written. Before the first visible character
                // any is false, so leading blanks vanish, and a trailing run is never followed by
                // a write. "  a \n b " becomes "a b".
                pendingBlank = any;
                continue;
            }
            if (pendingBlank) {
                m_out += ' ';
                pendingBlank = false;
            }
            any = true;
            if (c == '&') {
                m_out += "&amp;";
            } else if (c == '<') {
                m_out += "&lt;";
            } else if (c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']') {
                // XML forbids "]]>" in element text, so '>' is escaped just in that position.
                m_out += "&gt;";
            } else {
                m_out += c;
            }
        }
    }

    std::string m_out;
    // Names of the open elements, outermost first. The pointers are not owned.
    std::vector<const char*> m_open;
    // Runs parallel to m_open: whether each open element has had a child yet.
    std::vector<bool> m_hasChildren;
    // True from open() until the start tag of the innermost element is ended.
    bool m_startPending = false;
};

// One "name::value" line for each counter without a final line feed, such as "Kills::3" and
// "Wounds::-1".
QByteArray encodeCounters(const NamedCounters& counters)
{
    QByteArray out;
    bool first = true;
    for (const auto& [name, value] : counters) {
        if (!first) {
            out += '\n';
        }
        first = false;
        out += name.toUtf8();
        out += "::";
        out += QByteArray::number(value);
    }
    return out;
}

// The prefix tells decodeNotes that JSON follows. JSON escapes line breaks and quotes in titles
// and texts, so a text containing "::" cannot be taken for a new note.
QByteArray encodeNotes(const NamedNotes& notes)
{
    Json object = Json::object();
    for (const auto& [title, text] : notes) {
        object[title.toStdString()] = text.toStdString();
    }
    // Writes compact JSON. Invalid UTF-8 is replaced instead of raising an exception in the middle
    // of a save.
    const std::string json = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray("__V2__") + QByteArray::fromStdString(json);
}

void writeProfile(XmlEmitter& w, const Profile& p)
{
    w.open("profile");
    w.attribute("id", p.id);
    w.attribute("name", p.name);
    w.attribute("typeName", p.typeName);
    w.attribute("typeId", p.typeId);
    w.attribute("hidden", p.hidden ? "true" : "false");
    // The mark is written only when set; a missing attribute stands for false.
    if (p.isModified) {
        w.attribute("isModified", "true");
    }
    w.open("characteristics");
    for (const Characteristic& c : p.characteristics) {
        w.open("characteristic");
        w.attribute("name", c.name);
        w.attribute("typeId", c.typeId);
        if (c.isModified) {
            w.attribute("isModified", "true");
        }
        // The value goes out as element text, so runs of white space and line breaks in it become
        // single blanks.
        w.closeWithText(c.value);
    }
    // Closes the characteristics wrapper, then the profile.
    w.close();
    w.close();
}

void writeRule(XmlEmitter& w, const Rule& r)
{
    w.open("rule");
    w.attribute("id", r.id);
    w.attribute("name", r.name);
    w.attribute("hidden", r.hidden ? "true" : "false");
    w.open("description");
    // An empty description is written as three dots, and is read back as those dots.
    w.closeWithText(r.description.isEmpty() ? QStringLiteral("...") : r.description);
    w.close();
}

// Writes one selection and, by recursion, its whole subtree. All attributes must come before the
// first wrapper element, and child pointers must not be null.
void writeSelection(XmlEmitter& w, const Selection& s)
{
    w.open("selection");
    w.attribute("id", s.id);
    w.attribute("name", s.name);
    w.attribute("entryId", s.entryId);
    // Unset and empty look the same in the output, and both come back as an empty string that is
    // set.
    w.attribute("entryGroupId", s.entryGroupId.value_or(QString()));
    w.attribute("number", s.number);
    w.attribute("type", s.type.value_or(QString()));
    // From here on attributes are left out when they carry nothing.
    if (s.notes && !s.notes->isEmpty()) {
        w.attribute("notes", *s.notes);
    }
    if (s.attached && !s.attached->isEmpty()) {
        w.attribute("attached", *s.attached);
    }
    if (s.counters && !s.counters->isEmpty()) {
        w.attribute("counters", encodeCounters(*s.counters));
    }
    if (s.isDeployed()) {
        w.attribute("deployed", "true");
    }

    // The wrappers are written even when their lists are unset or empty, and then close
    // themselves.
    w.open("categories");
    for (const Category& c : orEmpty(s.categories)) {
        w.open("category");
        w.attribute("id", c.id);
        w.attribute("entryId", c.entryId);
        w.attribute("name", c.name);
        w.attribute("primary", c.primary ? "true" : "false");
        w.close();
    }
    w.close();

    w.open("profiles");
    for (const Profile& p : orEmpty(s.profiles)) {
        writeProfile(w, p);
    }
    w.close();

    w.open("rules");
    for (const Rule& r : orEmpty(s.rules)) {
        writeRule(w, r);
    }
    w.close();

    w.open("selections");
    for (const SelectionPtr& child : orEmpty(s.selections)) {
        writeSelection(w, *child);
    }
    w.close();

    w.open("costs");
    for (const Cost& c : orEmpty(s.costs)) {
        w.open("cost");
        w.attribute("name", c.name);
        w.attribute("typeId", c.typeId);
        w.attribute("value", c.value);
        w.close();
    }
    w.close();

    w.close();
}

// ---------------------------------------------------------------- reading

// A counters attribute: "name::value" lines. The name is everything before the
// last "::", so names that themselves hold "::" come back whole.
std::optional<NamedCounters> decodeCounters(const char* text)
{
    // An empty attribute means no counters; pugixml also gives empty text for a missing one.
    if (!*text) {
        return std::nullopt;
    }
    const QString all = QString::fromUtf8(text);
    NamedCounters counters;
    for (const QString& line : all.split(u'\n')) {
        // "Kills::left::3" splits at the last separator into "Kills::left" and 3.
        const qsizetype at = line.lastIndexOf(QLatin1StringView("::"));
        if (at < 0) {
            continue;
        }
        const QString name = line.left(at).trimmed();
        const std::optional<qint64> value =
            parseInteger(line.mid(at + 2).toStdString());
        // A line whose value is no integer is skipped, so one damaged line does not cost the
        // others.
        if (!value) {
            continue;
        }
        counters.insert(name, *value);
    }
    if (counters.isEmpty()) {
        return std::nullopt;
    }
    return counters;
}

// Reads notes kept as plain lines. A line with "::" opens a note, and lines without it continue
// the open one: "Plan::hold", "the left", "End::go" give Plan with two lines and End with one.
// Text without any "::" becomes a single note.
std::optional<NamedNotes> decodeLegacyNotes(const QString& text)
{
    NamedNotes notes;
    if (!text.contains(QLatin1StringView("::"))) {
        notes.insert(QStringLiteral("General Notes"), text);
        return notes;
    }
    QString title;
    QString body;
    bool inNote = false;
    // Stores the note collected so far; before the first title there is nothing to store.
    auto flush = [&] {
        if (inNote) {
            notes.insert(title, body);
        }
    };
    for (const QString& line : text.split(u'\n')) {
        // The first separator counts here, unlike in counters, so further "::" on the line belong
        // to the body.
        const qsizetype at = line.indexOf(QLatin1StringView("::"));
        if (at >= 0) {
            flush();
            title = line.left(at).trimmed();
            body = line.mid(at + 2);
            inNote = true;
        } else if (inNote) {
            // Lines before the first title belong to no note and are dropped.
            body += u'\n';
            body += line;
        }
    }
    // The last note has no later title to store it.
    flush();
    if (notes.isEmpty()) {
        return std::nullopt;
    }
    return notes;
}

std::optional<NamedNotes> decodeNotes(const char* utf8)
{
    const std::string_view raw(utf8);
    if (raw.empty()) {
        return std::nullopt;
    }
    constexpr std::string_view kPrefix = "__V2__";
    if (raw.substr(0, kPrefix.size()) == kPrefix) {
        // Parses without exceptions; damaged JSON comes back as a discarded value. That, or JSON
        // that is not an object, falls through to the plain-line reader with the prefix still in
        // the text.
        const Json json = Json::parse(raw.substr(kPrefix.size()), nullptr, false);
        if (!json.is_discarded() && json.is_object()) {
            NamedNotes notes;
            for (const auto& [key, value] : json.items()) {
                // Members that are not strings are skipped.
                if (value.is_string()) {
                    notes.insert(QString::fromStdString(key),
                                 QString::fromStdString(value.get_ref<const std::string&>()));
                }
            }
            if (notes.isEmpty()) {
                return std::nullopt;
            }
            return notes;
        }
    }
    return decodeLegacyNotes(QString::fromUtf8(raw.data(), qsizetype(raw.size())));
}

Category readCategory(const pugi::xml_node& e)
{
    Category c;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "primary")) c.primary = isTrue(v);
        else if (is(n, "entryId")) c.entryId = str(v);
        else if (is(n, "id")) c.id = str(v);
        else if (is(n, "name")) c.name = str(v);
    });
    c.rules = readList<Rule>(e, "rules", "rule", &Rule::fromXml);
    c.profiles = readList<Profile>(e, "profiles", "profile", &Profile::fromXml);
    return c;
}

// Builds one selection and, through the children wrapper, its subtree. Attributes and child
// elements may come in any order, and unknown ones are ignored.
SelectionPtr readSelection(const pugi::xml_node& e)
{
    // Held while the children are read, so guards stack up with the depth of the recursion.
    // parseArmyList asks for this with Nesting::GuardedByReaders.
    const NestingGuard nesting;
    // A missing number attribute counts as 1. These two are bare pointers into the parsed
    // document, used after the attribute loop, so the document must outlive this call.
    const char* numberText = "1";
    const char* counters = "";
    auto s = Selection::create(QString(), QString(), QString(), 1);
    // The optional texts start as set but empty, which is what a missing attribute gives.
    s->entryGroupId = QString();
    s->type = QString();
    s->notes = QString();
    s->attached = QString();
    s->deployed = false;
    forEachAttribute(e, [&](const char* n, const char* v) {
        if (is(n, "id")) s->id = uniqueStr(v);
        else if (is(n, "name")) s->name = str(v);
        else if (is(n, "entryId")) s->entryId = str(v);
        else if (is(n, "entryGroupId")) s->entryGroupId = str(v);
        else if (is(n, "number")) numberText = v;
        else if (is(n, "type")) s->type = str(v);
        else if (is(n, "notes")) s->notes = uniqueStr(v);
        else if (is(n, "attached")) s->attached = str(v);
        else if (is(n, "counters")) counters = v;
        else if (is(n, "deployed")) s->deployed = isTrue(v);
    });
    // A number that is present but cannot be read rejects the roster, whereas a bad counter line
    // is merely skipped.
    const std::optional<qint64> number = parseInteger(numberText);
    if (!number) {
        throw FormatError(QStringLiteral("Invalid selection number: ") + QString::fromUtf8(numberText));
    }
    s->number = *number;
    s->counters = decodeCounters(counters);

    QList<Category> categories;
    QList<Profile> profiles;
    QList<Rule> rules;
    QList<SelectionPtr> children;
    QList<Cost> costs;
    QList<Constraint> constraints;
    // Results are appended to shared lists, so a wrapper that occurs twice adds to the first.
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (is(n, "categories")) {
            appendWrapped(categories, c, "category", &readCategory);
        } else if (is(n, "profiles")) {
            appendWrapped(profiles, c, "profile", &Profile::fromXml);
        } else if (is(n, "rules")) {
            appendWrapped(rules, c, "rule", &Rule::fromXml);
        } else if (is(n, "selections")) {
            appendWrapped(children, c, "selection", &readSelection);
        } else if (is(n, "costs")) {
            appendWrapped(costs, c, "cost", &Cost::fromXml);
        } else if (is(n, "constraints")) {
            appendWrapped(constraints, c, "constraint", &Constraint::fromXml);
        }
    }
    // Assigned even when empty, so after reading these six lists are set, unlike on a selection
    // fresh from create().
    s->categories = std::move(categories);
    s->profiles = std::move(profiles);
    s->rules = std::move(rules);
    s->selections = std::move(children);
    s->costs = std::move(costs);
    s->constraints = std::move(constraints);
    return s;
}

ForcePtr readForce(const pugi::xml_node& e)
{
    auto f = Force::create();
    f->id = text(e, "id");
    f->name = text(e, "name");
    f->catalogueId = text(e, "catalogueId");
    f->catalogueName = text(e, "catalogueName");
    f->catalogueRevision = text(e, "catalogueRevision");
    // Wrappers are taken in any order and may repeat.
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        if (is(n, "selections")) {
            appendWrapped(f->selections, c, "selection", &readSelection);
        } else if (is(n, "categories")) {
            appendWrapped(f->categories, c, "category", &readCategory);
        }
    }
    return f;
}

qint64 points(const pugi::xml_node& root)
{
    return integer(root, "points");
}

ArmyListMetadata metadataOf(const pugi::xml_document& doc);

// Shares metadataOf with the lean variant below, so both give the same fields for the same
// document.
ArmyListMetadata readMetadata(QByteArrayView utf8)
{
    return metadataOf(loadDocument(utf8));
}

// The same from a parse that keeps no white space and leaves the nesting
// unchecked: the summary reads the root and the first level of selections only.
ArmyListMetadata readMetadataLean(QByteArrayView utf8)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(utf8.data(), size_t(utf8.size()), kLeanParseOptions, pugi::encoding_utf8);
    // pugixml reports failures in its result, which is turned into an exception here with the
    // position.
    if (!result) {
        throw XmlError(QStringLiteral("%1 at offset %2")
                           .arg(QString::fromUtf8(result.description()))
                           .arg(result.offset));
    }
    return metadataOf(doc);
}

ArmyListMetadata metadataOf(const pugi::xml_document& doc)
{
    // The root must be called "roster" here, whereas readRoster accepts any root name.
    const pugi::xml_node root = doc.child("roster");
    if (!root) {
        throw FormatError(QStringLiteral("No roster element found"));
    }
    ArmyListMetadata m;
    m.id = text(root, "id");
    m.name = text(root, "name");
    m.catalogue = text(root, "catalogue");
    m.gameSystemName = text(root, "gameSystemName");
    m.points = points(root);
    // A non-empty attribute wins and spares the search in the tree.
    m.detachment = optionalText(root, "detachment");
    if (!m.detachment || m.detachment->isEmpty()) {
        try {
            // Follows the first node at each level. pugixml gives null nodes for missing levels,
            // so the loop then does not run.
            const pugi::xml_node selections =
                root.child("forces").child("force").child("selections");
            for (pugi::xml_node s = selections.child("selection"); s;
                 s = s.next_sibling("selection")) {
                if (std::strstr(s.attribute("name").value(), "Detachment")) {
                    const pugi::xml_node choice = s.child("selections").child("selection");
                    if (choice) {
                        // Without a choice the field stays as the attribute left it, unset or
                        // empty.
                        m.detachment = text(choice, "name");
                    }
                    break;
                }
            }
        } catch (const std::exception& e) {
            // A failure in this search costs the detachment only; the other fields are still
            // returned.
            kGamedataLog.debug(QStringLiteral("Could not extract detachment from forces structure: ")
                               + QString::fromUtf8(e.what()));
        }
    }
    return m;
}

// Walks a roster document as a stream, holding only the element being read.
class SummaryStream {
public:
    explicit SummaryStream(QIODevice& device) : m_reader(&device)
    {
        m_reader.setNamespaceProcessing(false); // names are matched as written
    }
    explicit SummaryStream(const QByteArray& utf8) : m_reader(utf8)
    {
        m_reader.setNamespaceProcessing(false);
    }

    // Moves to the root element; false when the document has none.
    bool root()
    {
        // The return means the stream stands on the root's start tag, since a document without one
        // ends in an exception. check() comes first so that broken XML is reported with its own
        // message.
        const bool found = m_reader.readNextStartElement();
        check();
        if (!found) {
            throw XmlError(QStringLiteral("No document element found"));
        }
        return true;
    }

    bool isNamed(QLatin1StringView name) const { return m_reader.qualifiedName() == name; }

    // Moves to the next child element of the current one with that name,
    // skipping others; false at the end of the current element.
    bool child(QLatin1StringView name)
    {
        // readNextStartElement stops at the end tag of the current element. A child that was
        // returned must therefore be skipped or read to its end before its next sibling is asked
        // for; otherwise the search goes on inside it.
        while (m_reader.readNextStartElement()) {
            if (isNamed(name)) {
                return true;
            }
            skip();
        }
        // A syntax error also ends the loop; this tells it from the regular end of the element.
        check();
        return false;
    }

    void skip()
    {
        m_reader.skipCurrentElement();
        check();
    }

    // Works while the stream stands on a start tag, so read attributes before moving to a child.
    // Unset means the attribute is missing, unlike an empty value.
    std::optional<QString> attribute(QLatin1StringView name) const
    {
        const QXmlStreamAttributes attributes = m_reader.attributes();
        for (const QXmlStreamAttribute& a : attributes) {
            if (a.qualifiedName() == name) {
                return a.value().toString();
            }
        }
        return std::nullopt;
    }
    QString text(QLatin1StringView name) const { return attribute(name).value_or(QString()); }
    qint64 integer(QLatin1StringView name) const
    {
        const std::optional<QString> value = attribute(name);
        // Missing and unreadable numbers both count as 0.
        return value ? parseInteger(value->toStdString()).value_or(0) : 0;
    }

private:
    // QXmlStreamReader records an error and then stops yielding elements. The methods that move
    // the stream call this, so that a broken document does not pass for a short one.
    void check() const
    {
        if (m_reader.hasError()) {
            throw XmlError(QStringLiteral("%1 at offset %2")
                               .arg(m_reader.errorString())
                               .arg(m_reader.characterOffset()));
        }
    }

    QXmlStreamReader m_reader;
};

// Case matters. The test has to match the ones in metadataOf and ArmyList::detachmentName, or the
// summaries would disagree with the model.
bool namesDetachment(const QString& name)
{
    return name.contains(QLatin1StringView("Detachment"));
}

// The summary fields that both summaries read from the root's attributes.
ArmyListMetadata rootSummary(SummaryStream& r)
{
    // Call this while the stream stands on the root's start tag.
    ArmyListMetadata m;
    m.id = r.text(QLatin1StringView("id"));
    m.name = r.text(QLatin1StringView("name"));
    m.catalogue = r.text(QLatin1StringView("catalogue"));
    m.gameSystemName = r.text(QLatin1StringView("gameSystemName"));
    m.points = r.integer(QLatin1StringView("points"));
    return m;
}

// As readMetadata: the root's attributes, the detachment from the tree only when
// the attribute is missing or empty.
ArmyListMetadata readStoredHead(SummaryStream& r)
{
    if (!r.root() || !r.isNamed(QLatin1StringView("roster"))) {
        throw FormatError(QStringLiteral("No roster element found"));
    }
    ArmyListMetadata m = rootSummary(r);
    m.detachment = r.attribute(QLatin1StringView("detachment"));
    return m;
}

// The rest of the stored summary after its head, streamed.
ArmyListMetadata readStoredDetachment(SummaryStream& r, ArmyListMetadata m)
{
    // Each call goes one level deeper into the first match, as metadataOf does. A missing level
    // ends the search with the head as it is.
    if (!r.child(QLatin1StringView("forces")) || !r.child(QLatin1StringView("force"))
        || !r.child(QLatin1StringView("selections"))) {
        return m;
    }
    while (r.child(QLatin1StringView("selection"))) {
        if (!namesDetachment(r.text(QLatin1StringView("name")))) {
            // Leaves this selection's subtree, so that the next call finds its sibling and not one
            // of its children.
            r.skip();
            continue;
        }
        if (r.child(QLatin1StringView("selections")) && r.child(QLatin1StringView("selection"))) {
            m.detachment = r.text(QLatin1StringView("name"));
        }
        break;
    }
    return m;
}

// As fromArmyList(parseArmyList): the first force of any forces wrapper, the
// detachment from its selections of any selections wrapper.
ArmyListMetadata readTreeSummary(SummaryStream& r)
{
    // The root's name is not checked, in line with readRoster.
    r.root();
    ArmyListMetadata m = rootSummary(r);

    bool haveForce = false;
    while (!haveForce && r.child(QLatin1StringView("forces"))) {
        // When a wrapper holds no force, the stream has reached its end tag, and the outer loop
        // goes on to the next wrapper.
        haveForce = r.child(QLatin1StringView("force"));
    }
    if (!haveForce) {
        return m;
    }
    // The force's attributes must be read before moving into its children. The catalogue falls
    // back to the force's, as in readRoster.
    m.forceName = r.text(QLatin1StringView("name"));
    if (m.catalogue.isEmpty()) {
        m.catalogue = r.text(QLatin1StringView("catalogueName"));
    }
    bool seenDetachment = false;
    while (!seenDetachment && r.child(QLatin1StringView("selections"))) {
        while (r.child(QLatin1StringView("selection"))) {
            if (!namesDetachment(r.text(QLatin1StringView("name")))) {
                r.skip();
                continue;
            }
            seenDetachment = true;
            // Tries this selection's wrappers until one has a child. A child with an empty name
            // also ends the search, because the field is then set.
            while (!m.detachment && r.child(QLatin1StringView("selections"))) {
                if (r.child(QLatin1StringView("selection"))) {
                    m.detachment = r.text(QLatin1StringView("name"));
                }
            }
            break;
        }
    }
    return m;
}

// The roster model of a parsed document.
ArmyListPtr readRoster(const pugi::xml_document& doc);

} // namespace

ArmyListMetadata ArmyListParser::readSummary(QIODevice& device, SummaryForm form)
{
    // The stream reads ahead in blocks, so after the head the device stands somewhere past the
    // root tag. The second pass needs this position back.
    const qint64 start = device.pos();
    {
        SummaryStream stream(device);
        if (form == SummaryForm::FromTree) {
            return readTreeSummary(stream);
        }
        ArmyListMetadata head = readStoredHead(stream);
        // The quick way out: nothing beyond the root's start tag had to be interpreted.
        if (head.detachment && !head.detachment->isEmpty()) {
            return head;
        }
        // A sequential device cannot go back, so the search goes on in the same stream.
        if (device.isSequential()) {
            return readStoredDetachment(stream, std::move(head));
        }
    }
    // The detachment lies somewhere in the tree: the whole document read at
    // once costs far less than streaming through every selection to it.
    device.seek(start);
    const QByteArray all = device.readAll();
    return readMetadataLean(QByteArrayView(all));
}

// Like the device overload, but the text is already in memory, so the lean parse can start over
// without seeking.
ArmyListMetadata ArmyListParser::readSummary(const QByteArray& utf8, SummaryForm form)
{
    {
        SummaryStream stream(utf8);
        if (form == SummaryForm::FromTree) {
            return readTreeSummary(stream);
        }
        ArmyListMetadata head = readStoredHead(stream);
        if (head.detachment && !head.detachment->isEmpty()) {
            return head;
        }
    }
    return readMetadataLean(QByteArrayView(utf8));
}

// The result depends on the model alone. Null forces or selections are not allowed.
QByteArray ArmyListParser::generateXmlUtf8(const ArmyList& list)
{
    XmlEmitter w;
    w.open("roster");
    w.attribute("id", list.id);
    w.attribute("name", list.name);
    w.attribute("gameSystemId", list.gameSystemId);
    w.attribute("gameSystemName", list.gameSystemName);
    w.attribute("gameSystemRevision", list.gameSystemRevision);
    w.attribute("battleScribeVersion", list.battleScribeVersion);
    w.attribute("catalogue", list.catalogue);
    w.attribute("points", list.points);
    // Notes and counters are left out when unset or empty; reading then leaves them unset.
    if (list.notes && !list.notes->isEmpty()) {
        w.attribute("notes", encodeNotes(*list.notes));
    }
    if (list.counters && !list.counters->isEmpty()) {
        w.attribute("counters", encodeCounters(*list.counters));
    }
    // Stored on the root so that readSummary can stop at the first tag. Without it the stored
    // summary has to search the tree.
    const QString detachment = list.detachmentName();
    if (!detachment.isEmpty()) {
        w.attribute("detachment", detachment);
    }

    w.open("forces");
    for (const ForcePtr& force : list.forces()) {
        w.open("force");
        w.attribute("id", force->id);
        w.attribute("name", force->name);
        w.attribute("catalogueId", force->catalogueId);
        w.attribute("catalogueName", force->catalogueName);
        w.attribute("catalogueRevision", force->catalogueRevision);
        w.open("selections");
        for (const SelectionPtr& s : force->selections) {
            writeSelection(w, *s);
        }
        // Closes the selections wrapper, then the force.
        w.close();
        w.close();
    }
    w.close();

    w.open("costLimits");
    for (const CostLimit& limit : list.costLimits) {
        w.open("costLimit");
        w.attribute("id", limit.id);
        w.attribute("name", limit.name);
        w.attribute("value", limit.value);
        w.close();
    }
    w.close();

    w.close();
    return QByteArray::fromStdString(w.finish());
}

QString ArmyListParser::generateXml(const ArmyList& list)
{
    return QString::fromUtf8(generateXmlUtf8(list));
}

ArmyListPtr ArmyListParser::parseArmyList(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return parseArmyList(utf8);
}

ArmyListPtr ArmyListParser::parseArmyList(const QByteArray& utf8)
{
    // Declared before the read so that it covers the readers called from it.
    InternScope intern(size_t(utf8.size()));
    return readDocument(utf8, [](const pugi::xml_document& doc) { return readRoster(doc); },
                        Nesting::GuardedByReaders);
}

namespace {

// The root's detachment attribute is not read, since detachmentName works it out from the tree.
ArmyListPtr readRoster(const pugi::xml_document& doc)
{
    const pugi::xml_node root = doc.document_element();

    auto list = ArmyList::create(text(root, "gameSystemId"), text(root, "id"), text(root, "name"));
    list->gameSystemName = text(root, "gameSystemName");
    list->gameSystemRevision = text(root, "gameSystemRevision");
    list->battleScribeVersion = text(root, "battleScribeVersion");
    list->catalogue = text(root, "catalogue");
    list->points = points(root);
    // A missing attribute gives empty text, which both decoders turn into an unset value.
    list->notes = decodeNotes(root.attribute("notes").value());
    list->counters = decodeCounters(root.attribute("counters").value());

    QList<ForcePtr> forces;
    for (pugi::xml_node w = root.first_child(); w; w = w.next_sibling()) {
        const char* n = w.name();
        if (is(n, "forces")) {
            appendWrapped(forces, w, "force", &readForce);
        } else if (is(n, "costLimits")) {
            appendWrapped(list->costLimits, w, "costLimit", [](const pugi::xml_node& e) {
                return CostLimit{text(e, "id"), text(e, "name"), text(e, "value")};
            });
        }
    }
    // Has to follow the loop, because the fallback name comes from the first force.
    if (list->catalogue.isEmpty() && !forces.isEmpty()) {
        list->catalogue = forces.first()->catalogueName;
    }
    list->setForces(forces);
    return list;
}

} // namespace

ArmyListMetadata ArmyListParser::parseMetadataOnly(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return parseMetadataOnly(utf8);
}

ArmyListMetadata ArmyListParser::parseMetadataOnly(const QByteArray& utf8)
{
    try {
        return readMetadata(utf8);
    } catch (const std::exception& e) {
        kGamedataLog.debug(QStringLiteral("Error parsing army list metadata: ")
                           + QString::fromUtf8(e.what()));
        // Rethrows the same exception, so callers still see its original type.
        throw;
    }
}

} // namespace varnhold
