/*
 * Builds, reads back and writes out the payload of a shared roster. fromArmyList copies the
 * roster's plain fields, finds its detachment and then asks the sources for rules and texts;
 * shareRequestBody turns the result into the upload, and parseSharePayload reads a payload back.
 * Rules are held as JSON text but uploaded as real arrays, so they are dumped on reading and
 * parsed on writing.
 */
#include "cloud/shared_army_list.h"

#include "core/logging_service.h"

#include <stdexcept>

namespace varnhold {

namespace {

Json optText(const std::optional<QString>& v)
{
    return v ? Json(v->toStdString()) : Json(nullptr);
}

// Converting to UTC first makes the text end in Z whatever the value's zone: 16:05:09.123 at
// +02:00 becomes 14:05:09.123Z.
Json optTime(const std::optional<QDateTime>& v)
{
    return v ? Json(v->toUTC().toString(Qt::ISODateWithMs).toStdString()) : Json(nullptr);
}

Json rulesArray(const std::optional<QString>& text, const char* field)
{
    // No text counts as no rules. A present text must parse: malformed JSON throws in the parser,
    // and valid JSON such as {} throws below.
    if (!text) {
        return Json::array();
    }
    Json parsed = Json::parse(text->toStdString());
    if (!parsed.is_array()) {
        throw std::runtime_error(std::string(field) + " is not a JSON array");
    }
    return parsed;
}

// The faction part of "<group> - <faction>".
QString cataloguePart(const std::optional<QString>& catalogue)
{
    if (!catalogue) {
        return {};
    }
    // In "Chaos - Daemons" the last hyphen is at index 6, mid(7) gives " Daemons" and trimming
    // leaves "Daemons". Without a hyphen the whole name is used.
    const qsizetype dash = catalogue->lastIndexOf(u'-');
    return (dash < 0 ? *catalogue : catalogue->mid(dash + 1)).trimmed();
}

std::optional<QString> textField(const Json& payload, const char* key)
{
    auto it = payload.find(key);
    if (it == payload.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw std::runtime_error(std::string("payload field ") + key + " is not text");
    }
    return QString::fromStdString(it->get<std::string>());
}

// Unlike textField, it accepts a value of another type by dumping it, so the array [] is held as
// the text "[]".
std::optional<QString> jsonTextField(const Json& payload, const char* key)
{
    auto it = payload.find(key);
    if (it == payload.end() || it->is_null()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    return QString::fromStdString(it->dump());
}

qint64 pointsOf(const Json& payload)
{
    auto it = payload.find("points");
    if (it == payload.end() || it->is_null()) {
        return 0;
    }
    if (it->is_number_integer()) {
        return it->get<qint64>();
    }
    // Text and fractional numbers share one strict decimal parse: "2000" gives 2000, but 1999.5 is
    // dumped as "1999.5", fails and counts as 0.
    const QString text = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                         : QString::fromStdString(it->dump());
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    return ok ? n : 0;
}

} // namespace

// The roster must not be null, and sources, when given, must outlive the task, which calls it
// again after suspending.
QCoro::Task<SharedArmyList> SharedArmyList::fromArmyList(ArmyListPtr roster, QString xml,
                                                         ISharePayloadSources* sources)
{
    SharedArmyList out;
    out.id = roster->id;
    out.name = roster->name;
    out.gameSystemName = roster->gameSystemName;
    out.catalogue = roster->catalogue;
    out.points = roster->points;
    out.rosterData = std::move(xml);

    const auto forces = roster->forces();
    if (!forces.isEmpty()) {
        // Only the first force's direct selections are searched. The first with "Detachment" in
        // its name decides: its first child names the detachment, and without children the search
        // still ends, leaving none.
        for (const SelectionPtr& s : forces.constFirst()->selections) {
            if (!s->name.contains(QStringLiteral("Detachment"))) {
                continue;
            }
            if (s->selections && !s->selections->isEmpty()) {
                out.detachment = s->selections->constFirst()->name;
            }
            break;
        }
    }
    if (!sources) {
        co_return out;
    }
    if (out.detachment) {
        try {
            out.stratagems = QString::fromStdString((co_await sources->stratagemsOf(*out.detachment)).dump());
            out.detachmentRules =
                QString::fromStdString((co_await sources->detachmentRulesOf(*out.detachment)).dump());
            out.armyRules = QString::fromStdString((co_await sources->armyRulesOf(*out.detachment)).dump());
        } catch (const std::exception& e) {
            LoggingService::debug(QStringLiteral("Error reading rules for the share: %1").arg(QString::fromUtf8(e.what())));
            // One failure replaces all three, even those already fetched, so no partial set is
            // shared. "[]" parses as an array, which shareRequestBody requires.
            out.stratagems = out.detachmentRules = out.armyRules = QStringLiteral("[]");
        }
    }
    try {
        // Collected aside until all four succeed: if the third export throws, the first two are
        // dropped too and the four fields stay none.
        std::optional<QString> texts[4];
        const char* styles[] = {"simple", "short", "detailed", "wtc"};
        for (int i = 0; i < 4; ++i) {
            texts[i] = co_await sources->textExport(roster, QString::fromLatin1(styles[i]));
        }
        out.simpleText = texts[0];
        out.shortText = texts[1];
        out.detailedText = texts[2];
        out.wtcText = texts[3];
    } catch (const std::exception& e) {
        LoggingService::debug(QStringLiteral("Error generating text exports: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return out;
}

SharedArmyList SharedArmyList::parseSharePayload(const Json& payload, const QString& shareId)
{
    if (!payload.is_object()) {
        throw std::runtime_error("the share payload is not a JSON object");
    }
    SharedArmyList out;
    out.id = shareId;
    // rosterData wins over xml, but xml is read either way, so an xml of the wrong type throws
    // even beside a good rosterData.
    out.rosterData = textField(payload, "rosterData").value_or(textField(payload, "xml").value_or(QString()));
    out.name = textField(payload, "name").value_or(QString());
    out.gameSystemName = textField(payload, "gameSystemName").value_or(textField(payload, "gameSystem").value_or(QString()));
    out.catalogue = textField(payload, "catalogue");
    out.points = pointsOf(payload);
    out.detachment = textField(payload, "detachment");
    out.stratagems = jsonTextField(payload, "stratagems");
    out.detachmentRules = jsonTextField(payload, "detachmentRules");
    out.armyRules = jsonTextField(payload, "armyRules");
    out.simpleText = textField(payload, "simpleText");
    out.shortText = textField(payload, "shortText");
    out.detailedText = textField(payload, "detailedText");
    out.wtcText = textField(payload, "wtcText");
    return out;
}

// The rules stay JSON text here. Both dates are null unless a caller set them, since neither
// fromArmyList nor parseSharePayload does.
Json SharedArmyList::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["gameSystemName"] = optText(gameSystemName);
    j["catalogue"] = optText(catalogue);
    j["points"] = points;
    j["rosterData"] = rosterData.toStdString();
    j["createdAt"] = optTime(createdAt);
    j["expiresAt"] = optTime(expiresAt);
    j["detachment"] = optText(detachment);
    j["armyRules"] = optText(armyRules);
    j["detachmentRules"] = optText(detachmentRules);
    j["stratagems"] = optText(stratagems);
    j["simpleText"] = optText(simpleText);
    j["shortText"] = optText(shortText);
    j["detailedText"] = optText(detailedText);
    j["wtcText"] = optText(wtcText);
    return j;
}

// Unlike toJson, it leaves out the id and both dates, shortens the catalogue, nests the rules as
// arrays and sends a missing detachment or text as an empty string; only gameSystemName can be
// null.
Json SharedArmyList::shareRequestBody() const
{
    Json j = Json::object();
    j["name"] = name.toStdString();
    j["gameSystemName"] = optText(gameSystemName);
    j["catalogue"] = cataloguePart(catalogue).toStdString();
    j["points"] = points;
    j["rosterData"] = rosterData.toStdString();
    j["detachment"] = detachment.value_or(QString()).toStdString();
    j["simpleText"] = simpleText.value_or(QString()).toStdString();
    j["shortText"] = shortText.value_or(QString()).toStdString();
    j["detailedText"] = detailedText.value_or(QString()).toStdString();
    j["wtcText"] = wtcText.value_or(QString()).toStdString();
    j["stratagems"] = rulesArray(stratagems, "stratagems");
    j["detachmentRules"] = rulesArray(detachmentRules, "detachmentRules");
    j["armyRules"] = rulesArray(armyRules, "armyRules");
    return j;
}

} // namespace varnhold
