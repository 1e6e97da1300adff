/*
 * Turns the overlay's settings and game state into JSON, and reads stored settings back. The state
 * is written from the top down: OverlayState calls each list, which calls its units, rules and
 * stratagems, down to single characteristics. Settings go both ways, and the key strings in toJson
 * and fromJson must match or a stored value silently falls back to its default. The settings kept
 * and stored hold texts as entered; forPages makes the checked copy that the service hands to the
 * pages.
 */
#include "play/overlay_records.h"

#include <QRegularExpression>

#include <stdexcept>

namespace varnhold {

namespace {

// An unset text becomes an explicit null, so the key is still present in the object.
Json optText(const std::optional<QString>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

template <typename T>
Json arrayOf(const QList<T>& items)
{
    // Starting from an array makes an empty list come out as [] and not as null, which a default
    // Json would be.
    Json out = Json::array();
    for (const auto& item : items) {
        out.push_back(item.toJson());
    }
    return out;
}

Json texts(const QStringList& items)
{
    Json out = Json::array();
    for (const auto& item : items) {
        out.push_back(item);
    }
    return out;
}

// Marked noreturn because the readers call it in place of returning. A bad flag gives, for
// example: overlay settings: "showTitle" is not a boolean.
[[noreturn]] void wrongType(const char* key, const char* expected)
{
    throw std::runtime_error(std::string("overlay settings: \"") + key + "\" is not a " + expected);
}

// Treats a missing key and a null alike. The pointer refers into the object passed in, so it must
// not outlive that object.
const Json* present(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// Leaves the field as it was when the key is absent, which is how defaults survive. Nothing is
// coerced: 1 or "true" throws.
void readFlag(const Json& object, const char* key, bool& field)
{
    if (const Json* v = present(object, key)) {
        if (!v->is_boolean()) {
            wrongType(key, "boolean");
        }
        field = v->get<bool>();
    }
}

void readText(const Json& object, const char* key, QString& field)
{
    if (const Json* v = present(object, key)) {
        if (!v->is_string()) {
            wrongType(key, "string");
        }
        field = fromStd(v->get<std::string>());
    }
}

} // namespace

double overlayScaleFactor(OverlayResolution resolution)
{
    return resolution == OverlayResolution::Res1080p ? 1.0 : 2.0;
}

// An unset change keeps the current value, while a set one wins even if it is false or an empty
// text. A new setting needs its own line here; without it the copy keeps the old value and the
// change is lost without notice.
OverlaySettings OverlaySettings::copyWith(const Changes& c) const
{
    OverlaySettings s = *this;
    s.useSeparateSources = c.useSeparateSources.value_or(useSeparateSources);
    s.resolution = c.resolution.value_or(resolution);
    s.player1BackgroundColor = c.player1BackgroundColor.value_or(player1BackgroundColor);
    s.player1TextColor = c.player1TextColor.value_or(player1TextColor);
    s.player2BackgroundColor = c.player2BackgroundColor.value_or(player2BackgroundColor);
    s.player2TextColor = c.player2TextColor.value_or(player2TextColor);
    s.fontFamily = c.fontFamily.value_or(fontFamily);
    s.baseFontSize = c.baseFontSize.value_or(baseFontSize);
    s.showTitle = c.showTitle.value_or(showTitle);
    s.showStratagems = c.showStratagems.value_or(showStratagems);
    s.showRules = c.showRules.value_or(showRules);
    s.showAliveUnits = c.showAliveUnits.value_or(showAliveUnits);
    s.showKilledUnits = c.showKilledUnits.value_or(showKilledUnits);
    return s;
}

Json OverlaySettings::toJson() const
{
    Json j = Json::object();
    j["useSeparateSources"] = useSeparateSources;
    j["resolution"] = resolution == OverlayResolution::Res4k ? "4k" : "1080p";
    // Derived from the resolution for the reader's convenience; fromJson ignores it, so the
    // resolution alone decides the scale after a reload.
    j["scaleFactor"] = overlayScaleFactor(resolution);
    j["player1BackgroundColor"] = player1BackgroundColor;
    j["player1TextColor"] = player1TextColor;
    j["player2BackgroundColor"] = player2BackgroundColor;
    j["player2TextColor"] = player2TextColor;
    j["fontFamily"] = fontFamily;
    j["baseFontSize"] = baseFontSize;
    j["showTitle"] = showTitle;
    j["showStratagems"] = showStratagems;
    j["showRules"] = showRules;
    j["showAliveUnits"] = showAliveUnits;
    j["showKilledUnits"] = showKilledUnits;
    return j;
}

OverlaySettings OverlaySettings::fromJson(const Json& object)
{
    if (!object.is_object()) {
        throw std::runtime_error("overlay settings: not an object");
    }
    // Begins with the member defaults, which the reads below overwrite key by key. If one of them
    // throws, this half-filled object is dropped, and the service's load then returns to full
    // defaults.
    OverlaySettings s;
    readFlag(object, "useSeparateSources", s.useSeparateSources);
    if (const Json* v = present(object, "resolution")) {
        // The text form of whatever is stored; older records wrote "res4k".
        const std::string word = v->is_string() ? v->get<std::string>() : v->dump();
        // Any other word means 1080p instead of an error, unlike the other keys: a stored number 4
        // dumps as "4" and gives Res1080p.
        s.resolution = word == "4k" || word == "res4k" ? OverlayResolution::Res4k : OverlayResolution::Res1080p;
    }
    readText(object, "player1BackgroundColor", s.player1BackgroundColor);
    readText(object, "player1TextColor", s.player1TextColor);
    readText(object, "player2BackgroundColor", s.player2BackgroundColor);
    readText(object, "player2TextColor", s.player2TextColor);
    readText(object, "fontFamily", s.fontFamily);
    if (const Json* v = present(object, "baseFontSize")) {
        // Whole numbers pass too, so a stored 2 is read as 2.0.
        if (!v->is_number()) {
            wrongType("baseFontSize", "number");
        }
        s.baseFontSize = v->get<double>();
    }
    readFlag(object, "showTitle", s.showTitle);
    readFlag(object, "showStratagems", s.showStratagems);
    readFlag(object, "showRules", s.showRules);
    readFlag(object, "showAliveUnits", s.showAliveUnits);
    readFlag(object, "showKilledUnits", s.showKilledUnits);
    return s;
}

// Works on a copy, so a rejected text stays in the stored settings and is replaced just in what
// the pages get. Each field is judged alone: one bad colour does not reset the others.
OverlaySettings OverlaySettings::forPages() const
{
    const OverlaySettings defaults;
    OverlaySettings s = *this;
    auto colour = [](QString& field, const QString& fallback) {
        if (!isCssColour(field)) {
            field = fallback;
        }
    };
    colour(s.player1BackgroundColor, defaults.player1BackgroundColor);
    colour(s.player1TextColor, defaults.player1TextColor);
    colour(s.player2BackgroundColor, defaults.player2BackgroundColor);
    colour(s.player2TextColor, defaults.player2TextColor);
    if (!isPlainFontName(s.fontFamily)) {
        s.fontFamily = defaults.fontFamily;
    }
    return s;
}

bool isCssColour(const QString& text)
{
    // Hex forms, the functional forms with plain numbers, and colour names.
    static const QRegularExpression hex(QStringLiteral("^#(?:[0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    // One number, then two or three more, each with an optional sign and unit. In "rgba(0, 0, 0,
    // 0.95)" the first 0 stands alone and ", 0", ", 0" and ", 0.95" are the three repeats; "rgb(0,
    // 0)" has one repeat and fails. Nested calls such as var() do not match.
    static const QRegularExpression functional(QStringLiteral(
        "^(?:rgb|rgba|hsl|hsla|hwb|lab|lch|oklab|oklch)\\(\\s*"
        "[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:%|deg|turn|rad|grad)?"
        "(?:\\s*[,/]?\\s*[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:%|deg|turn|rad|grad)?){2,3}\\s*\\)$"));
    // Names are judged by form, not looked up in a list.
    static const QRegularExpression name(QStringLiteral("^[a-zA-Z]{3,32}$"));
    // The length test comes first, so longer texts never reach the expressions.
    return text.size() <= 128
        && (hex.match(text).hasMatch() || functional.match(text).hasMatch() || name.match(text).hasMatch());
}

bool isPlainFontName(const QString& text)
{
    // At most 64 characters, with no quotes or commas, so a font list such as "Roboto, sans-serif"
    // is refused. The class allows inner spaces, hence the separate test for a trailing one.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9 _-]{0,63}$"));
    return plain.match(text).hasMatch() && !text.endsWith(QLatin1Char(' '));
}

Json OverlayRule::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["description"] = description;
    return j;
}

Json OverlayStratagem::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["cpCost"] = cpCost;
    j["whenRules"] = optText(whenRules);
    j["targetRules"] = optText(targetRules);
    j["effectRules"] = optText(effectRules);
    j["restrictionRules"] = optText(restrictionRules);
    return j;
}

Json OverlayCharacteristic::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    j["value"] = value;
    return j;
}

Json OverlayProfile::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    j["typeName"] = typeName;
    j["characteristics"] = arrayOf(characteristics);
    // Null tells a count that was not set from a count of zero.
    j["count"] = count ? Json(*count) : Json(nullptr);
    return j;
}

Json OverlaySubSelection::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    j["number"] = number;
    j["hasUsedWeapons"] = hasUsedWeapons;
    j["hasUsedAbilities"] = hasUsedAbilities;
    j["weaponUsedCount"] = weaponUsedCount ? Json(*weaponUsedCount) : Json(nullptr);
    return j;
}

Json OverlayUnit::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    // Just a flag for the page: the profiles below are sent whether the unit is open or not.
    j["expanded"] = expanded;
    j["usedWeapons"] = texts(usedWeapons);
    j["usedAbilities"] = texts(usedAbilities);
    j["unitProfiles"] = arrayOf(unitProfiles);
    j["weaponProfiles"] = arrayOf(weaponProfiles);
    j["otherProfiles"] = arrayOf(otherProfiles);
    j["subSelections"] = arrayOf(subSelections);
    j["notes"] = optText(notes);
    // Unset counters give null, an empty list gives {}. Counters are keyed by name, so of two with
    // the same name the later value remains.
    if (counters) {
        Json c = Json::object();
        for (const auto& [name, value] : *counters) {
            c[toStd(name)] = value;
        }
        j["counters"] = c;
    } else {
        j["counters"] = nullptr;
    }
    j["selectionModelCount"] = selectionModelCount;
    j["abilities"] = texts(abilities);
    j["keywords"] = texts(keywords);
    return j;
}

Json OverlayListData::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    j["detachmentName"] = optText(detachmentName);
    j["units"] = arrayOf(units);
    j["killedUnits"] = arrayOf(killedUnits);
    j["stratagems"] = arrayOf(stratagems);
    // A closed section sends no rules even when the list holds some; the flag beside it lets a
    // reader tell closed from open but empty. Detachment rules follow the same pattern.
    j["armyRules"] = armyRulesExpanded ? arrayOf(armyRules) : Json::array();
    j["armyRulesExpanded"] = armyRulesExpanded;
    j["detachmentRules"] = detachmentRulesExpanded ? arrayOf(detachmentRules) : Json::array();
    j["detachmentRulesExpanded"] = detachmentRulesExpanded;
    return j;
}

Json OverlayState::toJson() const
{
    Json j = Json::object();
    // A side without a list is null, so a default state, which the service falls back to when it
    // has none, still yields both keys.
    j["playerList"] = playerList ? playerList->toJson() : Json(nullptr);
    j["opponentList"] = opponentList ? opponentList->toJson() : Json(nullptr);
    return j;
}

} // namespace varnhold
