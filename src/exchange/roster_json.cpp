/*
 * Turns an in-memory roster into JSON in two stages: buildRosterJson assembles a Json tree, and
 * indentedJson or compactJson serializes a tree to bytes. The build walks the forces and then
 * their selections recursively, with small converters for the leaf records. A table of group names
 * is filled once at the start and passed down by reference, so a selection can turn its group id
 * into readable text. Numbers held as text pass through numericForm on the way.
 */
#include "exchange/roster_json.h"

#include "engine/cost_service.h"
#include "gamedata/catalogue.h"

#include <QHash>
#include <QRegularExpression>

namespace varnhold {

namespace {

using GroupNames = QHash<QString, QString>;

// Flattens the group tree into one id-to-name table. A group lacking an id or a name adds no
// entry, but its nested groups are still visited. When an id occurs twice, the one visited later
// replaces the earlier name.
void addGroupNames(const QList<SelectionEntryGroup>& groups, GroupNames& names)
{
    for (const auto& group : groups) {
        if (!group.id.isEmpty() && !group.name.isEmpty()) {
            names.insert(group.id, group.name);
        }
        addGroupNames(orEmpty(group.selectionEntryGroups), names);
    }
}

// An entry group id may be a chain of ids joined by "::". Each id is looked up separately and
// unknown ones are dropped, so "a::b::c" with names only for a and c gives "A::C". The result is
// empty when no id is known.
QString groupNamePath(const QString& entryGroupId, const GroupNames& names)
{
    QStringList found;
    for (const QString& segment : entryGroupId.split(QStringLiteral("::"), Qt::SkipEmptyParts)) {
        if (auto it = names.constFind(segment); it != names.constEnd()) {
            found << *it;
        }
    }
    return found.join(QStringLiteral("::"));
}

// Searches depth first, looking at the selection's own costs before its children, and stops at the
// first "pts" cost that carries a type id. An empty string means nothing was found below this
// selection.
QString costTypeIdIn(const Selection& s)
{
    for (const auto& cost : orEmpty(s.costs)) {
        if (cost.name == u"pts" && !cost.typeId.isEmpty()) {
            return cost.typeId;
        }
    }
    for (const auto& child : orEmpty(s.selections)) {
        if (QString id = costTypeIdIn(*child); !id.isEmpty()) {
            return id;
        }
    }
    return {};
}

QString costTypeId(const ArmyList& roster)
{
    for (const auto& force : roster.forces()) {
        for (const auto& s : force->selections) {
            if (QString id = costTypeIdIn(*s); !id.isEmpty()) {
                return id;
            }
        }
    }
    return {};
}

Json categoryJson(const Category& c)
{
    return Json{{"id", c.id}, {"entryId", c.entryId}, {"name", c.name}, {"primary", c.primary}};
}

Json costJson(const Cost& c)
{
    return Json{{"name", c.name}, {"typeId", c.typeId}, {"value", numericForm(c.value)}};
}

// The characteristics array is written even when it is empty, unlike the lists that go through
// addList.
Json profileJson(const Profile& p)
{
    Json characteristics = Json::array();
    for (const auto& c : p.characteristics) {
        characteristics.push_back(Json{{"name", c.name}, {"typeId", c.typeId}, {"$text", c.value}});
    }
    return Json{{"id", p.id},         {"name", p.name},     {"typeId", p.typeId},
                {"typeName", p.typeName}, {"hidden", p.hidden}, {"characteristics", characteristics}};
}

// An absent list and an empty one are treated alike: the key is left out of obj, so a reader has
// to accept a missing key as an empty list.
template <typename T, typename F>
void addList(Json& obj, const char* key, const OptList<T>& list, F convert)
{
    if (list && !list->isEmpty()) {
        Json array = Json::array();
        for (const auto& item : *list) {
            array.push_back(convert(item));
        }
        obj[key] = std::move(array);
    }
}

Json selectionJson(const Selection& s, const GroupNames& names)
{
    Json obj{{"id", s.id}, {"name", s.name}, {"entryId", s.entryId}, {"number", s.number}};
    const QString groupId = s.entryGroupId.value_or(QString());
    if (!groupId.isEmpty()) {
        obj["entryGroupId"] = groupId;
    }
    // Depends only on whether a group id is present, not on whether its name can be resolved.
    obj["from"] = groupId.isEmpty() ? "entry" : "group";
    if (!groupId.isEmpty()) {
        // With no known name in the chain, "group" is omitted while the raw "entryGroupId" above
        // stays.
        if (QString path = groupNamePath(groupId, names); !path.isEmpty()) {
            obj["group"] = path;
        }
    }
    if (s.type && !s.type->isEmpty()) {
        obj["type"] = *s.type;
    }
    addList(obj, "categories", s.categories, categoryJson);
    addList(obj, "rules", s.rules, [](const Rule& r) {
        return Json{{"id", r.id}, {"name", r.name}, {"description", r.description}, {"hidden", r.hidden}};
    });
    addList(obj, "profiles", s.profiles, profileJson);
    addList(obj, "selections", s.selections, [&](const SelectionPtr& c) { return selectionJson(*c, names); });
    addList(obj, "costs", s.costs, costJson);
    return obj;
}

Json forceJson(const Force& f, const GroupNames& names)
{
    // Starts as an explicit array so that a force without selections still yields [] and not null.
    Json selections = Json::array();
    for (const auto& s : f.selections) {
        selections.push_back(selectionJson(*s, names));
    }
    Json obj{{"id", f.id}, {"name", f.name}, {"entryId", f.id}, {"selections", std::move(selections)}};
    if (!f.catalogueId.isEmpty()) {
        obj["catalogueId"] = f.catalogueId;
    }
    if (!f.catalogueName.isEmpty()) {
        obj["catalogueName"] = f.catalogueName;
    }
    if (!f.catalogueRevision.isEmpty()) {
        obj["catalogueRevision"] = numericForm(f.catalogueRevision);
    }
    if (!f.categories.isEmpty()) {
        Json categories = Json::array();
        for (const auto& c : f.categories) {
            categories.push_back(categoryJson(c));
        }
        obj["categories"] = std::move(categories);
    }
    return obj;
}

} // namespace

Json numericForm(const QString& text)
{
    static const QRegularExpression integer(QStringLiteral(R"(^[+-]?\d+$)"));
    static const QRegularExpression real(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    // Integers are tried first so that "12" stays 12 and does not become 12.0. A literal too large
    // for 64 bits fails the conversion and falls through to the real pattern, which also matches
    // plain digits, so it comes out as a floating-point value.
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        if (ok) {
            return Json(n);
        }
    }
    // Takes forms such as "2.5", ".5" and "1e3". Text that matches but overflows a double, such as
    // "1e999", is kept as text, as are the empty string and anything like "6+".
    if (real.match(text).hasMatch()) {
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (ok) {
            return Json(d);
        }
    }
    return Json(text);
}

Json buildRosterJson(const ArmyList& roster, const QList<SelectionEntryGroup>& groups)
{
    GroupNames names;
    addGroupNames(groups, names);
    const CostService cost;
    // The total is calculated from the roster here, not read from a stored figure. Its type id is
    // borrowed from the first points cost found in the selections and is empty when there is none.
    Json body{{"name", roster.name},
              {"costs", Json::array({Json{{"name", "pts"},
                                          {"typeId", costTypeId(roster)},
                                          {"value", cost.calculateTotalPoints(roster)}}})}};
    if (!roster.costLimits.isEmpty()) {
        Json limits = Json::array();
        for (const auto& l : roster.costLimits) {
            limits.push_back(Json{{"name", l.name}, {"typeId", l.id}, {"value", numericForm(l.value)}});
        }
        body["costLimits"] = std::move(limits);
    }
    Json forces = Json::array();
    for (const auto& f : roster.forces()) {
        forces.push_back(forceJson(*f, names));
    }
    body["forces"] = std::move(forces);

    Json doc{{"roster", std::move(body)}, {"id", roster.id}, {"name", roster.name}};
    if (!roster.battleScribeVersion.isEmpty()) {
        doc["battleScribeVersion"] = numericForm(roster.battleScribeVersion);
    }
    doc["generatedBy"] = "Varnhold";
    doc["gameSystemId"] = roster.gameSystemId;
    doc["gameSystemName"] = roster.gameSystemName;
    if (!roster.gameSystemRevision.isEmpty()) {
        doc["gameSystemRevision"] = numericForm(roster.gameSystemRevision);
    }
    doc["xmlns"] = kRosterSchemaNamespace;
    return doc;
}

// Non-ASCII characters are written as UTF-8, not as escapes. The replace handler substitutes
// invalid UTF-8 bytes, where the default handler would throw.
QByteArray indentedJson(const Json& document)
{
    return QByteArray::fromStdString(document.dump(2, ' ', false, Json::error_handler_t::replace));
}

QByteArray compactJson(const Json& document)
{
    // An indent of -1 makes dump put everything on one line; encoding and error handling match
    // indentedJson.
    return QByteArray::fromStdString(document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace varnhold
