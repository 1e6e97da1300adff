/*
 * Turns the JSON datasheet of one unit into a map of display-ready sections, and loads that
 * datasheet asynchronously for a detail page. Setting a unit clears the previous data and starts a
 * load, which awaits the unit details and then the army rules of the faction named in them. One
 * builder per section then reads the same JSON through lookup helpers that turn missing or
 * mistyped fields into null, an empty list or empty text. A section with nothing to show is left
 * out of the map, so a reader tests for the key. A request counter and a guarded self pointer keep
 * an overtaken or orphaned load from writing its result.
 */
#include "reference_unit_state.h"

#include "core/text_utils.h"
#include "rules/stratagem_service.h"
#include "ui/ui_log_category.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace varnhold {

namespace {

const QString kLogPrefix = QStringLiteral("[ReferenceUnitDetailScreen] ");

// Looks up a field without throwing: a value that is not an object, a missing key and a stored
// null all come back as null. This lets calls be nested, as in reading baseSize inside datasheet.
// The result refers into the given map, so that map must outlive it.
const Json& key(const Json& map, const char* name)
{
    // Static because the function returns a reference, which must stay valid after the call when
    // there is nothing to point at.
    static const Json none;
    if (!map.is_object()) {
        return none;
    }
    const auto it = map.find(name);
    return it == map.end() ? none : *it;
}

// Gives callers something they can loop over in every case: a missing field, or one holding a
// string or object where an array is expected, reads as an empty array.
const Json& list(const Json& map, const char* name)
{
    static const Json empty = Json::array();
    const Json& value = key(map, name);
    return value.is_array() ? value : empty;
}

// The text form of a value; none for null or absent.
std::optional<QString> textOf(const Json& value)
{
    if (value.is_null()) {
        return std::nullopt;
    }
    if (value.is_string()) {
        return QString::fromStdString(value.get_ref<const std::string&>());
    }
    // Whole numbers are handled before floats so that they go through an integer conversion and
    // keep all their digits.
    if (value.is_number_integer() || value.is_number_unsigned()) {
        return QString::number(value.get<long long>());
    }
    if (value.is_number_float()) {
        // The default format keeps six significant digits and drops trailing zeros, so 2.5 gives
        // "2.5" and 3.0 gives "3".
        return QString::number(value.get<double>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    }
    // What is left is an array or object, shown as compact JSON instead of being dropped.
    return QString::fromStdString(value.dump());
}

// Absent, null and empty text become indistinguishable here. Use textOf where that difference
// matters, as in the fallbacks of invulnerableSave.
QString textOr(const Json& value) { return textOf(value).value_or(QString()); }

QString clean(const Json& value) { return datasheetCleanText(textOr(value)); }

QString styled(const QString& text) { return TextUtils::toRichText(TextUtils::parseRichText(text)); }

// Removes each "<" up to the next ">", then trims the ends, so "<b>Fly</b> " gives "Fly". A "<"
// that is never closed stays in the text.
QString removeTags(const QString& text)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString out = text;
    out.remove(tags);
    return out.trimmed();
}

// ---- Characteristics -------------------------------------------------------------

struct StatAliases {
    const char* name;
    std::vector<const char*> keys;
};

// The order of the entries is the order of the values that stats returns, so moving an entry moves
// its column in every characteristics row.
const std::vector<StatAliases>& statAliases()
{
    static const std::vector<StatAliases> aliases = {
        {"movement", {"movement", "movementValue", "M", "m", "Move", "move", "movement_value"}},
        {"toughness", {"toughness", "toughnessValue", "T", "t", "Tough", "tough", "toughness_value"}},
        {"save", {"save", "saveValue", "SV", "sv", "Save", "save_value", "armourSave", "armourSaveValue"}},
        {"wounds", {"wounds", "woundsValue", "W", "w", "Wound", "wound", "wounds_value"}},
        {"leadership", {"leadership", "leadershipValue", "LD", "Ld", "ld", "Leadership", "leadership_value"}},
        {"objectiveControl",
         {"objectiveControl", "objectiveControlValue", "OC", "Obj", "oc", "obj", "ObjectiveControl",
          "objective_control", "objective_control_value"}},
    };
    return aliases;
}

// Refuses the word "null" as well as absent and empty text, since a field may hold that word as a
// string.
bool usable(const std::optional<QString>& text) { return text && !text->isEmpty() && *text != u"null"; }

// Tries the exact aliases in their listed order first, then any key that equals an alias when case
// is ignored, in the order of the row's own keys. With both "movement" and "M" filled, "movement"
// wins. The row must be a JSON object, because the second pass asks its iterator for keys.
QString statValue(const Json& row, const std::vector<const char*>& aliases)
{
    for (const char* alias : aliases) {
        const auto t = textOf(key(row, alias));
        if (usable(t)) {
            // An alias that is present but empty or "null" does not end the search, so a later
            // alias can still supply the value.
            return *t;
        }
    }
    for (auto it = row.begin(); it != row.end(); ++it) {
        const QString lower = QString::fromStdString(it.key()).toLower();
        const bool isAlias = std::any_of(aliases.begin(), aliases.end(), [&lower](const char* a) {
            return QString::fromLatin1(a).toLower() == lower;
        });
        if (isAlias) {
            const auto t = textOf(it.value());
            if (usable(t)) {
                return *t;
            }
        }
    }
    // This dash doubles as the marker for a missing value: hasStats compares against it, so the
    // two must change together.
    return QStringLiteral("-");
}

QStringList stats(const Json& row)
{
    QStringList values;
    for (const StatAliases& stat : statAliases()) {
        values.append(statValue(row, stat.keys));
    }
    return values;
}

// A row counts as real once a single value is something other than the dash. Six dashes mean that
// the object carried no characteristics at all.
bool hasStats(const QStringList& values)
{
    return std::any_of(values.begin(), values.end(), [](const QString& v) { return v != u"-"; });
}

// Prefers one row per miniature and falls back to the datasheet's own values only if no miniature
// has any. Without a datasheet object the result is invalid, even when miniatures are listed.
QVariant characteristics(const Json& map)
{
    const Json& datasheet = key(map, "datasheet");
    if (!datasheet.is_object()) {
        return {};
    }
    struct Row {
        // Points into the caller's JSON, which stays unchanged while the rows are in use.
        const Json* row;
        QStringList values;
        bool isDatasheet;
    };
    std::vector<Row> rows;
    for (const Json& m : list(map, "miniatures")) {
        if (m.is_object()) {
            QStringList values = stats(m);
            if (hasStats(values)) {
                rows.push_back({&m, values, false});
            }
        }
    }
    if (rows.empty()) {
        QStringList values = stats(datasheet);
        if (!hasStats(values)) {
            return {};
        }
        rows.push_back({&datasheet, values, true});
    }
    QVariantList out;
    for (const Row& r : rows) {
        const QString name = clean(key(*r.row, "name"));
        // A heading is only needed to tell rows apart. One miniature gets an empty heading, two or
        // more each get their name.
        out.append(QVariantMap{{QStringLiteral("heading"), rows.size() >= 2 && !r.isDatasheet ? name : QString()},
                               {QStringLiteral("values"), r.values}});
    }
    return out;
}

// Reads the first entry alone. A save of 4 gives the title "Invulnerable Save: 4"; if the entry
// also has usable rules text, the title becomes "Invulnerable Save: 4*" and the text goes into the
// condition.
QVariant invulnerableSave(const Json& map)
{
    const Json& saves = list(map, "invulnerableSaves");
    if (saves.empty()) {
        return {};
    }
    const Json& row = saves.front();
    std::optional<QString> save = textOf(key(row, "save"));
    // The other field names are tried only when the value is absent or null. An empty string
    // counts as found and ends with no section.
    if (!save) {
        save = textOf(key(row, "value"));
    }
    if (!save) {
        save = textOf(key(row, "invulnerableSave"));
    }
    if (!save || save->isEmpty()) {
        return {};
    }
    const auto condition = textOf(key(row, "rules"));
    const bool withCondition = usable(condition);
    return QVariantMap{{QStringLiteral("title"), QStringLiteral("Invulnerable Save: ") + *save
                                                     + (withCondition ? QStringLiteral("*") : QString())},
                       {QStringLiteral("condition"), withCondition ? datasheetCleanText(*condition) : QString()}};
}

// ---- Descriptions ------------------------------------------------------------------

QString componentText(const Json& component)
{
    const QString content = clean(key(component, "textContent"));
    return content.isEmpty() ? clean(key(component, "text")) : content;
}

// Finds a rule text by a loose, case-insensitive name match, and returns the first match whose
// components yield any text. Components are joined in document order, without regard to
// displayOrder.
std::optional<QString> containerDescriptionByName(const QString& abilityName, const UnitDetails& details)
{
    if (details.isEmpty()) {
        return std::nullopt;
    }
    const QString n = abilityName.toLower();
    for (const Json& container : details.ruleContainers()) {
        const QString c = removeTags(textOr(key(container, "name"))).toLower();
        // One name may contain the other if the lengths differ by at most four characters.
        // "scouts" matches "scouts 6\"" because the difference is three, while "scouts" and
        // "scouts move" differ by five and do not match.
        const bool matches = c == n || (c.contains(n) && c.size() - n.size() < 5)
            || (n.contains(c) && n.size() - c.size() < 5);
        if (!matches) {
            continue;
        }
        const auto id = textOf(key(container, "id"));
        QStringList texts;
        for (const Json& component : details.ruleContainerComponents()) {
            if (textOf(key(component, "ruleContainerId")) == id) {
                const QString t = componentText(component);
                if (!t.isEmpty()) {
                    texts.append(t);
                }
            }
        }
        const QString joined = texts.join(u' ');
        // A matching container without text is passed over, so a later match can still answer.
        if (!joined.isEmpty()) {
            return datasheetCleanAbilityDescription(joined);
        }
    }
    return std::nullopt;
}

// Collects the components that name the id as their container, then those that name it as their
// parent component, and joins their texts with spaces. The pointers refer into details, which must
// not change meanwhile.
QString joinedComponents(const UnitDetails& details, const std::optional<QString>& containerId, bool sorted)
{
    std::vector<const Json*> parts;
    for (const Json& component : details.ruleContainerComponents()) {
        if (textOf(key(component, "ruleContainerId")) == containerId) {
            parts.push_back(&component);
        }
    }
    for (const Json& component : details.ruleContainerComponents()) {
        if (textOf(key(component, "ruleContainerComponentId")) == containerId) {
            parts.push_back(&component);
        }
    }
    if (sorted) {
        // A missing or non-numeric displayOrder counts as 0 and so sorts ahead of positive ones.
        // The stable sort keeps the collection order among equals.
        std::stable_sort(parts.begin(), parts.end(), [](const Json* a, const Json* b) {
            const Json& oa = key(*a, "displayOrder");
            const Json& ob = key(*b, "displayOrder");
            return (oa.is_number() ? oa.get<double>() : 0.0) < (ob.is_number() ? ob.get<double>() : 0.0);
        });
    }
    QStringList texts;
    for (const Json* c : parts) {
        const QString t = componentText(*c);
        if (!t.isEmpty()) {
            texts.append(t);
        }
    }
    return texts.join(u' ');
}

// Looks for a container linked by ability id first and falls back to names. The id path joins
// components as collected, the name path sorts them by displayOrder.
std::optional<QString> weaponAbilityDescription(const QString& name, const std::optional<QString>& id,
                                                const UnitDetails& details)
{
    if (details.isEmpty()) {
        return std::nullopt;
    }
    if (id && !id->isEmpty()) {
        for (const Json& container : details.ruleContainers()) {
            if (textOf(key(container, "wargearAbilityId")) == id) {
                const QString joined = joinedComponents(details, textOf(key(container, "id")), false);
                if (!joined.isEmpty()) {
                    return datasheetCleanAbilityDescription(joined);
                }
                // Only the first container with this id is considered; if it has no text, the
                // search goes on by name below.
                break;
            }
        }
    }
    static const QRegularExpression dice(QStringLiteral(R"(\s+D\d+$)"));
    static const QRegularExpression plus(QStringLiteral(R"(\s+\d+\+?$)"));
    static const QRegularExpression number(QStringLiteral(R"(\s+\d+$)"));
    QString base = name;
    // Strips the rating from the end of the name, since a rule is described once for all its
    // ratings: "Rapid Fire D6" and "Rapid Fire 2" both become "Rapid Fire", and a trailing " 4+"
    // goes as well.
    base.remove(dice);
    base.remove(plus);
    base.remove(number);
    base = base.trimmed();
    // Every ability starting with "anti-" shares the one container called "Anti", whatever its
    // target, so "Anti-Infantry 4+" is looked up as "Anti".
    const QString lookup = base.toLower().startsWith(QLatin1String("anti-")) ? QStringLiteral("Anti") : base;
    for (const Json& container : details.ruleContainers()) {
        const QString title = removeTags(textOr(key(container, "title")));
        const QString cname = removeTags(textOr(key(container, "name")));
        const auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
        // The full name is accepted beside the shortened one, so a container titled with its
        // rating is found too.
        if (!(same(title, lookup) || same(cname, lookup) || same(title, name) || same(cname, name))) {
            continue;
        }
        const QString joined = joinedComponents(details, textOf(key(container, "id")), true);
        if (!joined.isEmpty()) {
            return datasheetCleanAbilityDescription(joined);
        }
    }
    return std::nullopt;
}

// Takes the first of the three fields that still has text after cleaning; a field left empty by
// the cleaning does not block the next.
QString ownText(const Json& row)
{
    for (const char* field : {"description", "rule", "rules"}) {
        const QString t = datasheetCleanAbilityDescription(textOr(key(row, field)));
        if (!t.isEmpty()) {
            return t;
        }
    }
    return {};
}

// The first rule with the same name, ignoring case, decides the result. If its description is
// empty the answer is none, and later rules of that name are not tried.
std::optional<QString> factionAbilityDescription(const QString& name, const QList<ArmyRule>& armyRules)
{
    for (const ArmyRule& rule : armyRules) {
        if (rule.name.toLower() == name.toLower()) {
            return rule.description.isEmpty() ? std::nullopt : std::optional<QString>(rule.description);
        }
    }
    return std::nullopt;
}

// Both keys are set in every chip, with an empty description standing for none.
QVariantMap chip(const QString& name, const std::optional<QString>& description)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("description"), description.value_or(QString())}};
}

// ---- Weapons -----------------------------------------------------------------------

QVariant weaponTable(const Json& map, const UnitDetails& details, bool ranged)
{
    QVariantList rows;
    for (const Json& weapon : list(map, "weapons")) {
        std::vector<const Json*> kept;
        for (const Json& profile : list(weapon, "profiles")) {
            const QString range = clean(key(profile, "range")).toLower();
            const QString type = clean(key(profile, "type")).toLower();
            // Range decides first and type helps where range is missing. A range of 24\" puts a
            // profile in the ranged table, and a profile with neither range nor type lands in the
            // melee one.
            const bool passes = ranged
                ? ((!range.isEmpty() && range != u"melee") || type == u"ranged")
                : (range == u"melee" || (range.isEmpty() && type != u"ranged") || type == u"melee");
            if (passes) {
                kept.push_back(&profile);
            }
        }
        const QString weaponName = clean(key(weapon, "name"));
        for (const Json* profile : kept) {
            const QString profileName = clean(key(*profile, "name"));
            // The count covers the profiles kept for this table, not all profiles of the weapon. A
            // weapon with one ranged and one melee profile therefore shows its plain name in both
            // tables.
            const QString title = kept.size() > 1 && !profileName.isEmpty()
                ? weaponName + QStringLiteral(" — ") + profileName
                : weaponName;
            QStringList values;
            // The cells must follow the order of the column headings returned at the end of this
            // function. The third key switches between ballistic and weapon skill just as its
            // heading does.
            for (const char* column : {"range", "attacks", ranged ? "ballisticSkill" : "weaponSkill", "strength",
                                       "armourPenetration", "damage"}) {
                const QString v = clean(key(*profile, column));
                if (v.isEmpty()) {
                    values.append(QString::fromLatin1(column) == u"range" ? (ranged ? QStringLiteral("-")
                                                                                     : QStringLiteral("Melee"))
                                                                          : QStringLiteral("-"));
                } else {
                    values.append(v);
                }
            }
            QVariantList abilities;
            for (const Json& ability : list(*profile, "abilities")) {
                const QString name = clean(key(ability, "name"));
                QString description = datasheetCleanAbilityDescription(textOr(key(ability, "description")));
                // The weapon's own wording wins; the shared rule containers are searched only when
                // it has none.
                if (description.isEmpty()) {
                    description = weaponAbilityDescription(name, textOf(key(ability, "id")), details).value_or(QString());
                }
                abilities.append(chip(name, description));
            }
            rows.append(QVariantMap{{QStringLiteral("title"), title},
                                    {QStringLiteral("values"), values},
                                    {QStringLiteral("abilities"), abilities}});
        }
    }
    if (rows.isEmpty()) {
        return {};
    }
    return QVariantMap{{QStringLiteral("columns"),
                        QStringList{QStringLiteral("Range"), QStringLiteral("A"), ranged ? QStringLiteral("BS") : QStringLiteral("WS"),
                                    QStringLiteral("S"), QStringLiteral("AP"), QStringLiteral("D")}},
                       {QStringLiteral("rows"), rows}};
}

// ---- Abilities -----------------------------------------------------------------------

QVariant abilitiesCard(const Json& map, const UnitDetails& details, const QList<ArmyRule>& armyRules)
{
    const Json& faction = list(map, "factionAbilities");
    const Json& datasheet = list(map, "datasheetAbilities");
    QVariantList standalone;
    for (const Json& sub : list(map, "subAbilities")) {
        if (textOr(key(sub, "datasheetAbilityId")).isEmpty()) {
            standalone.append(QVariantMap{{QStringLiteral("name"), clean(key(sub, "name"))},
                                          {QStringLiteral("text"), clean(key(sub, "description"))}});
        }
    }
    if (faction.empty() && datasheet.empty() && standalone.isEmpty()) {
        return {};
    }
    QVariantList blocks;
    QVariantList chips;
    for (const Json& row : faction) {
        const QString name = clean(key(row, "name"));
        std::optional<QString> description;
        const QString armyRuleId = textOr(key(row, "armyRuleId"));
        if (!armyRuleId.isEmpty()) {
            for (const ArmyRule& rule : armyRules) {
                // A rule with the right id but no description is skipped, so the lookup by name
                // below still gets its chance.
                if (rule.id == armyRuleId && !rule.description.isEmpty()) {
                    description = rule.description;
                    break;
                }
            }
        }
        if (!description) {
            description = factionAbilityDescription(name, armyRules);
        }
        chips.append(chip(name, description));
    }
    for (const Json& row : datasheet) {
        const QString type = textOr(key(row, "abilityType"));
        const QString name = clean(key(row, "name"));
        // Only these two types produce output here. Rows of another type are passed over, though
        // groupedAbilities can still use their names as card titles.
        if (type == u"datasheet") {
            blocks.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("text"), ownText(row)}});
        } else if (type == u"core") {
            QString description = ownText(row);
            if (description.isEmpty()) {
                // Core abilities often need this second source, as their row may carry a name
                // without any rule text.
                description = containerDescriptionByName(name, details).value_or(QString());
            }
            chips.append(chip(name, description));
        }
    }
    return QVariantMap{{QStringLiteral("blocks"), blocks},
                       {QStringLiteral("chips"), chips},
                       {QStringLiteral("standalone"), standalone}};
}

// Builds one card for each parent ability that has sub-abilities, titled with the parent's name.
QVariantList groupedAbilities(const Json& map)
{
    // A vector of pairs keeps the parents in the order they first appear, which a map sorted by id
    // would lose.
    std::vector<std::pair<QString, std::vector<const Json*>>> groups;
    for (const Json& sub : list(map, "subAbilities")) {
        const QString parent = textOr(key(sub, "datasheetAbilityId"));
        if (parent.isEmpty()) {
            continue;
        }
        auto it = std::find_if(groups.begin(), groups.end(), [&parent](const auto& g) { return g.first == parent; });
        if (it == groups.end()) {
            groups.push_back({parent, {}});
            // Adding a group can move the vector's storage and invalidate the iterator, so it is
            // taken again from the end.
            it = groups.end() - 1;
        }
        it->second.push_back(&sub);
    }
    QVariantList cards;
    for (auto& [parentId, rows] : groups) {
        QString title;
        for (const Json& ability : list(map, "datasheetAbilities")) {
            if (textOr(key(ability, "id")) == parentId) {
                title = removeTags(textOr(key(ability, "name")));
                break;
            }
        }
        // A group whose parent is not in the datasheet's abilities, or has no name, is dropped
        // together with its items.
        if (title.isEmpty()) {
            continue;
        }
        // Sorts by displayOrder, with missing values as 0 and ties left in document order.
        std::stable_sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) {
            const Json& oa = key(*a, "displayOrder");
            const Json& ob = key(*b, "displayOrder");
            return (oa.is_number() ? oa.get<double>() : 0.0) < (ob.is_number() ? ob.get<double>() : 0.0);
        });
        QVariantList items;
        for (const Json* row : rows) {
            items.append(QVariantMap{{QStringLiteral("name"), clean(key(*row, "name"))},
                                     {QStringLiteral("text"), ownText(*row)}});
        }
        cards.append(QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("items"), items}});
    }
    return cards;
}

// ---- Wargear -------------------------------------------------------------------------

QVariantList wargearAbilities(const Json& map, const UnitDetails& details)
{
    QVariantList blocks;
    // Item ids and ability ids share this set, so whatever is added first under an id hides later
    // entries with the same id.
    QSet<QString> ids;
    const auto add = [&](const QString& id, const QString& name, const QString& rawDescription) {
        QString description = datasheetCleanAbilityDescription(rawDescription);
        if (description.isEmpty()) {
            description = weaponAbilityDescription(name, id, details).value_or(QString());
        }
        // The id is recorded even when no description was found, so a repeated ability does not
        // add a second block.
        ids.insert(id);
        blocks.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("text"), description}});
    };
    for (const Json& item : list(map, "otherWargear")) {
        const auto id = textOf(key(item, "id"));
        const QString ruleText = clean(key(item, "ruleText"));
        if (id && !ruleText.isEmpty() && !ids.contains(*id)) {
            add(*id, clean(key(item, "name")), ruleText);
        }
        for (const Json& profile : list(item, "profiles")) {
            for (const Json& ability : list(profile, "abilities")) {
                const auto abilityId = textOf(key(ability, "id"));
                if (abilityId && !ids.contains(*abilityId)) {
                    add(*abilityId, clean(key(ability, "name")), textOr(key(ability, "description")));
                }
            }
        }
    }
    return blocks;
}

// Splits each rule into a lead sentence and its choices. "Replace the gun:", a blank line, then
// "Sword" and "Axe" on two lines gives that lead and two choices.
QVariantList wargearOptions(const Json& map)
{
    static const QRegularExpression blankLine(QStringLiteral(R"(\n\s*\n)"));
    QVariantList blocks;
    for (const Json& rule : list(map, "wargearRules")) {
        const QString t = clean(rule);
        if (t.isEmpty()) {
            continue;
        }
        const QStringList pieces = t.split(blankLine);
        QString lead;
        QStringList choices;
        const auto lines = [](const QString& text) {
            QStringList out;
            for (const QString& line : text.split(u'\n')) {
                if (!line.trimmed().isEmpty()) {
                    out.append(line.trimmed());
                }
            }
            return out;
        };
        // With a blank line present, everything before it is the lead, even over several lines,
        // and each filled line after it is a choice. Without one, the first line leads and the
        // rest are choices.
        if (pieces.size() > 1) {
            lead = pieces.front().trimmed();
            for (qsizetype i = 1; i < pieces.size(); ++i) {
                choices.append(lines(pieces[i]));
            }
        } else {
            const QStringList all = lines(t);
            if (all.size() > 1) {
                lead = all.front();
                choices = all.mid(1);
            }
        }
        QStringList styledChoices;
        for (const QString& c : choices) {
            styledChoices.append(styled(c));
        }
        // A rule on a single line has no choices and leaves lead empty, so the whole text is shown
        // in its place.
        blocks.append(QVariantMap{{QStringLiteral("lead"), styled(choices.isEmpty() ? t : lead)},
                                  {QStringLiteral("choices"), styledChoices}});
    }
    return blocks;
}

// ---- Composition, leaders, keywords ---------------------------------------------------

int parsePoints(const Json& value)
{
    if (value.is_number()) {
        return int(value.get<double>());
    }
    if (value.is_string()) {
        bool ok = false;
        const int n = QString::fromStdString(value.get<std::string>()).toInt(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// Combines two sources: the text lines come from the unit the page was opened with, the points
// table from the loaded details. A unit opened with an empty data object simply has no lines.
QVariant composition(const Json& map, const Unit& routeUnit)
{
    QVariantList lines;
    if (routeUnit.data && routeUnit.data->is_object()) {
        QString text = textOr(key(*routeUnit.data, "unitComposition"));
        // Line breaks may arrive as a backslash and n, or with the backslash doubled. The doubled
        // form must go first, because the second replacement would otherwise consume its tail and
        // leave a stray backslash.
        text.replace(QStringLiteral("\\\\n"), QStringLiteral("\n"));
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        text = datasheetCleanText(text);
        // Drops an opening such as "Guard Squad (5 models)" along with the space after it. The
        // anchor matches only the start of the text, so similar wording further down is kept.
        static const QRegularExpression head(QStringLiteral(R"(^[^(]+\s*\(\d+\s+models?\)\s*)"),
                                             QRegularExpression::CaseInsensitiveOption);
        text.remove(head);
        bool gap = false;
        for (const QString& raw : text.trimmed().split(u'\n')) {
            const QString line = raw.trimmed();
            if (line.isEmpty()) {
                // Several blank lines collapse into one gap, and blank lines ahead of the first
                // entry make none.
                gap = !lines.isEmpty();
                continue;
            }
            lines.append(QVariantMap{{QStringLiteral("text"), styled(line)},
                                     {QStringLiteral("indent"), raw.startsWith(u' ') || raw.startsWith(u'\t')},
                                     {QStringLiteral("gapBefore"), gap}});
            gap = false;
        }
    }
    std::vector<const Json*> rows;
    for (const Json& row : list(map, "unitComposition")) {
        rows.push_back(&row);
    }
    // Cheapest option first; rows with equal points keep their document order.
    std::stable_sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) {
        return parsePoints(key(*a, "points")) < parsePoints(key(*b, "points"));
    });
    QVariantList table;
    for (const Json* row : rows) {
        const QString points = textOf(key(*row, "points")).value_or(QStringLiteral("-"));
        const Json& models = list(*row, "miniatures");
        if (models.empty()) {
            table.append(QVariantMap{{QStringLiteral("names"), QStringLiteral("-")},
                                     {QStringLiteral("counts"), QStringLiteral("-")},
                                     {QStringLiteral("points"), points}});
            continue;
        }
        QStringList names;
        QStringList counts;
        for (const Json& m : models) {
            // A miniature may be an object with name and count or just a plain name, in which case
            // its count is shown as a dash.
            const QString name = m.is_object() ? clean(key(m, "name")) : datasheetCleanText(textOr(m));
            if (!name.isEmpty()) {
                names.append(name);
            }
            counts.append(m.is_object() ? textOf(key(m, "count")).value_or(QStringLiteral("-")) : QStringLiteral("-"));
        }
        table.append(QVariantMap{{QStringLiteral("names"), names.join(u'\n')},
                                 {QStringLiteral("counts"), counts.join(u'\n')},
                                 {QStringLiteral("points"), points}});
    }
    std::optional<QString> baseSize = textOf(key(key(map, "datasheet"), "baseSize"));
    // The route unit is asked only when the datasheet has no baseSize or a null one; an empty
    // string there already counts as an answer.
    if (!baseSize && routeUnit.data && routeUnit.data->is_object()) {
        baseSize = textOf(key(*routeUnit.data, "baseSize"));
    }
    QStringList baseSizes;
    if (baseSize && !baseSize->isEmpty() && *baseSize != u"null") {
        static const QRegularExpression blankLine(QStringLiteral(R"(\n\s*\n)"));
        QString text = *baseSize;
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        // Each paragraph becomes its own entry, so "32mm", a blank line and "40mm" give "Base
        // Size: 32mm" and "Base Size: 40mm".
        for (const QString& piece : text.split(blankLine)) {
            if (!piece.trimmed().isEmpty()) {
                baseSizes.append(QStringLiteral("Base Size: ") + piece.trimmed());
            }
        }
    }
    if (lines.isEmpty() && table.isEmpty() && baseSizes.isEmpty()) {
        return {};
    }
    return QVariantMap{{QStringLiteral("lines"), lines},
                       {QStringLiteral("table"), table},
                       {QStringLiteral("baseSizes"), baseSizes}};
}

// Shows one direction only: if the unit can lead others, those units are listed and any leaders of
// its own are left out.
QVariant leaders(const Json& map)
{
    const Json& canLead = list(map, "unitsCanLead");
    const Json& ledBy = list(map, "leadersCanLeadThis");
    if (canLead.empty() && ledBy.empty()) {
        return {};
    }
    const Json& shown = canLead.empty() ? ledBy : canLead;
    QVariantList chips;
    for (const Json& entry : shown) {
        chips.append(QVariantMap{{QStringLiteral("id"), textOr(key(entry, "id"))},
                                 {QStringLiteral("name"), textOf(key(entry, "name")).value_or(QStringLiteral("Unknown"))}});
    }
    return QVariantMap{{QStringLiteral("title"), canLead.empty() ? QStringLiteral("Led By") : QStringLiteral("Leader")},
                       {QStringLiteral("chips"), chips}};
}

} // namespace

QString datasheetCleanText(const QString& text) { return removeTags(text); }

// Escaped line breaks are converted first, because the patterns after it look for real ones.
// "Change to:" followed by a break and "Roll one D6." gives "Roll one D6.", and three or more
// breaks in a row shrink to two.
QString datasheetCleanAbilityDescription(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    static const QRegularExpression changeTo(QStringLiteral(R"(^[Cc]hange\s+to\s*:?\s*\n*\s*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression manyBreaks(QStringLiteral("\n{3,}"));
    QString out = text;
    out.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    out.remove(changeTo);
    out.replace(manyBreaks, QStringLiteral("\n\n"));
    return datasheetCleanText(out);
}

// Runs every builder over the loaded details and keeps the results that have content. Empty
// details give an empty map.
QVariantMap datasheetSections(const UnitDetails& details, const QList<ArmyRule>& factionArmyRules,
                              const Unit& routeUnit)
{
    const Json& map = details.map;
    QVariantMap sections;
    if (details.isEmpty()) {
        return sections;
    }
    // Drops invalid values and empty lists. A map value is inserted as it is, so builders that
    // return a map must return an invalid value when they have nothing.
    const auto put = [&sections](const char* name, const QVariant& value) {
        const bool empty = !value.isValid() || (value.typeId() == QMetaType::QVariantList && value.toList().isEmpty())
            || (value.typeId() == QMetaType::QStringList && value.toStringList().isEmpty());
        if (!empty) {
            sections.insert(QString::fromLatin1(name), value);
        }
    };
    put("characteristics", characteristics(map));
    put("invulnerableSave", invulnerableSave(map));
    put("rangedWeapons", weaponTable(map, details, true));
    put("meleeWeapons", weaponTable(map, details, false));
    put("abilities", abilitiesCard(map, details, factionArmyRules));
    QStringList transport;
    for (const Json& row : list(map, "transportRules")) {
        const QString t = datasheetCleanAbilityDescription(textOr(key(row, "rules")));
        if (!t.isEmpty()) {
            transport.append(t);
        }
    }
    put("transport", transport);
    put("groupedAbilities", groupedAbilities(map));
    put("wargearAbilities", wargearAbilities(map, details));
    put("wargearOptions", wargearOptions(map));
    put("composition", composition(map, routeUnit));
    put("leaders", leaders(map));
    const QString attached = textOr(key(map, "attachedUnitRule"));
    // The title has a default, so a map built here would never look empty to put; the text itself
    // is tested instead.
    if (!attached.isEmpty()) {
        sections.insert(QStringLiteral("attachedUnit"),
                        QVariantMap{{QStringLiteral("title"),
                                     textOf(key(map, "attachedUnitRuleName")).value_or(QStringLiteral("Attached Unit"))},
                                    {QStringLiteral("text"), attached}});
    }
    QStringList keywords;
    for (const Json& k : list(map, "keywords")) {
        keywords.append(textOr(k));
    }
    put("keywords", keywords);
    return sections;
}

// ---- State ---------------------------------------------------------------------------------

ReferenceUnitDetailState::ReferenceUnitDetailState(ReferenceServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

// Comes from the loaded details, so it is empty until a load has succeeded.
QString ReferenceUnitDetailState::factionName() const { return textOr(key(m_details.map, "factionName")); }

// Unwraps the unit from its object handle. A null pointer or an object of another type is ignored
// and the current unit stays.
void ReferenceUnitDetailState::setUnit(QObject* unit)
{
    if (auto* handle = qobject_cast<ReferenceUnit*>(unit)) {
        setUnit(handle->unit());
    }
}

void ReferenceUnitDetailState::setUnit(const Unit& unit)
{
    // Setting the same id again does not reload, not even after a failed load; calling loadNow
    // does.
    if (m_unit && m_unit->id == unit.id) {
        return;
    }
    m_unit = unit;
    // The old data is cleared before the signal, so a listener that reads back at once does not
    // see the previous unit's sections under the new unit.
    m_details = UnitDetails{};
    m_armyRules.clear();
    m_sections.clear();
    emit unitChanged();
    // The returned task is not awaited. The coroutine runs on the caller's stack up to its first
    // suspension and finishes later by itself.
    loadNow();
}

void ReferenceUnitDetailState::openLinkedUnit(const QString& id, const QString& name)
{
    if (id.isEmpty()) {
        return;
    }
    Unit unit;
    unit.id = id;
    unit.name = name;
    // An empty object stands in for data that a link does not carry; the id is enough for the new
    // page to load its details.
    unit.data = std::make_shared<const Json>(Json::object());
    m_services.navigate(QStringLiteral("/reference-unit"), QVariant::fromValue<QObject*>(new ReferenceUnit(unit, this)));
}

// Loads details, then army rules, and publishes them together. Each call outdates the ones before
// it, so after every await it must confirm that the object still exists and that its own request
// is still the newest.
QCoro::Task<> ReferenceUnitDetailState::loadNow()
{
    if (!m_unit) {
        co_return;
    }
    // The object can be destroyed while the coroutine is suspended. This pointer then turns null,
    // and it has to be tested before any member is read, m_request included.
    QPointer<ReferenceUnitDetailState> self(this);
    const quint64 request = ++m_request;
    // A copy, because m_unit may be replaced during an await while this load still needs the unit
    // it began with.
    const Unit unit = *m_unit;
    StratagemService* rules = m_services.rules;
    m_loading = true;
    emit changed();
    try {
        // A supplied unitDetails function takes the place of the service's own lookup.
        auto detailsTask = m_services.unitDetails ? m_services.unitDetails(unit.id) : rules->getUnitDetails(unit.id);
        UnitDetails details = co_await std::move(detailsTask);
        // A datasheet asked for later owns the page now.
        if (!self || request != m_request) {
            co_return;
        }
        const QString faction = textOr(key(details.map, "factionName"));
        // Starts from the rules already held, which are empty after setUnit but not on a repeated
        // load. They are the fallback when the request below fails.
        QList<ArmyRule> armyRules = m_armyRules;
        if (!faction.isEmpty()) {
            try {
                auto armyTask = rules->getArmyRulesByFaction(faction);
                armyRules = co_await std::move(armyTask);
            } catch (const std::exception&) {
            }
            // Placed after the inner try so that it runs whether the request succeeded or threw,
            // as either may follow a suspension.
            if (!self || request != m_request) {
                co_return;
            }
        }
        // Nothing suspends between these assignments, so no other event sees new details beside
        // old sections. The sections are built from the members just set.
        m_armyRules = armyRules;
        m_details = std::move(details);
        m_sections = datasheetSections(m_details, m_armyRules, unit);
    } catch (const std::exception& e) {
        // An overtaken load does not log its error or clear m_loading, which by now belongs to the
        // newer request.
        if (!self || request != m_request) {
            co_return;
        }
        kUiLog.error(kLogPrefix + QStringLiteral("Error loading unit details: ") + QString::fromUtf8(e.what()));
    }
    // Reached on success and on a logged failure alike, so the loading state ends in both cases.
    m_loading = false;
    emit changed();
}

} // namespace varnhold
