/*
 * Turns the grouped profiles of one unit tile into nested QVariant lists and maps for display.
 * profileCards walks the unit, weapons and other groups in that order; cardOf drops repeated
 * profiles and builds the header and rows; rowOf adds the label, use state, value cells and
 * keyword chips of one profile. Nothing is kept between calls: use counts and model counts come in
 * through ProfileCardInputs. Keywords are left out of header and cells, since rowOf shows them as
 * chips.
 */
#include "profile_cards.h"

#include "core/text_utils.h"
#include "ui/widgets/ui_utils.h"

#include <QSet>
#include <QVariantMap>

namespace varnhold {

namespace {

// The numeric values index kKinds in cardOf, so the two must keep the same order.
enum class CardKind { Unit, Weapons, Other };

const QChar kSquareBullet(0x25A0);

// Returns the first match, or an empty string when the name is missing; hasCharacteristic tells a
// missing name from an empty value.
QString valueOf(const Profile& p, QStringView name)
{
    for (const auto& c : p.characteristics) {
        if (c.name == name) {
            return c.value;
        }
    }
    return {};
}

bool hasCharacteristic(const Profile& p, QStringView name)
{
    return std::any_of(p.characteristics.begin(), p.characteristics.end(),
                       [name](const Characteristic& c) { return c.name == name; });
}

// The first "Range" column is a little wider than the rest.
QVariantList columns(const QList<const Characteristic*>& shown)
{
    QVariantList out;
    bool rangeSeen = false;
    for (const Characteristic* c : shown) {
        const bool range = !rangeSeen && c->name == u"Range";
        rangeSeen = rangeSeen || range;
        out.append(QVariantMap{{QStringLiteral("name"), c->name}, {QStringLiteral("width"), range ? 1.0 : 0.8}});
    }
    return out;
}

QVariantList headerOf(const Profile& first)
{
    QList<const Characteristic*> shown;
    for (const auto& c : first.characteristics) {
        if (c.name != u"Keywords") {
            shown.append(&c);
        }
    }
    return columns(shown);
}

QVariantList cellsOf(const Profile& p)
{
    QList<const Characteristic*> shown;
    for (const auto& c : p.characteristics) {
        if (c.name != u"Keywords" && !c.value.trimmed().isEmpty()) {
            shown.append(&c);
        }
    }
    QVariantList cells = columns(shown);
    // columns() adds one entry per characteristic, so cells[i] belongs to shown[i]. toMap() gives
    // a copy, which is why the changed cell is written back.
    for (qsizetype i = 0; i < cells.size(); ++i) {
        QVariantMap cell = cells[i].toMap();
        cell.insert(QStringLiteral("lines"), valueLines(*shown[i]));
        cells[i] = cell;
    }
    return cells;
}

// With max 1, one use gives " (used)"; with max 3, two uses give " (2 used)"; no use gives no
// mark.
QString useMark(int used, int max)
{
    if (used <= 0) {
        return {};
    }
    return max == 1 ? QStringLiteral(" (used)") : QStringLiteral(" (%1 used)").arg(used);
}

QVariantMap rowOf(const ProfileCardInputs& in, CardKind kind, const QList<Profile>& shown, qsizetype i)
{
    const Profile& p = shown[i];
    const Selection& tile = *in.tile;
    const qint64 count = in.grouped->countOf(p);
    QVariantMap row;
    QString text;
    if (kind != CardKind::Other || p.typeName == u"Abilities") {
        text = p.name;
        // The tile's model count is shown only for a lone unit profile, counted once, in a tile
        // whose name is not joined by " + ". Five models then read " (x5)"; otherwise a profile
        // counted three times reads " (x3)".
        const bool modelCountShown = kind == CardKind::Unit && count == 1 && in.modelCount > 1
                                     && !tile.name.contains(QStringLiteral(" + ")) && in.grouped->unit.size() == 1;
        if (modelCountShown) {
            text += QStringLiteral(" (x%1)").arg(in.modelCount);
        } else if (count > 1) {
            text += QStringLiteral(" (x%1)").arg(count);
        }
    } else {
        text = QStringLiteral("\u27a4 ") + p.name;
    }

    const bool weapon = kind == CardKind::Weapons && hasOneShotKeyword(p);
    const bool ability = kind == CardKind::Other && isAbilityProfile(p) && hasOncePerBattleDescription(p);
    if (weapon || ability) {
        // Uses are counted against the selection that holds the profile. Without a holder the id
        // stays empty and used is 0, and the view's recordUse ignores an empty id.
        const Selection* holder = holderOf(tile, p);
        const QString id = holder ? trackingId(tile, *holder, p) : QString();
        // A weapon allows one use per counted copy, an ability one per holder: a holder number of
        // 3 gives 3, while 0, 1 or no holder gives 1.
        const int max = weapon ? int(count) : (holder && holder->number > 1 ? int(holder->number) : 1);
        const UseCounts& uses = weapon ? *in.weaponUses : *in.abilityUses;
        const int used = id.isEmpty() ? 0 : uses.count(id);
        text += useMark(used, max);
        row.insert(QStringLiteral("tracked"), true);
        row.insert(QStringLiteral("weapon"), weapon);
        row.insert(QStringLiteral("trackingId"), id);
        row.insert(QStringLiteral("max"), max);
        row.insert(QStringLiteral("used"), used);
        row.insert(QStringLiteral("canRecord"), used < max);
        row.insert(QStringLiteral("canGiveBack"), used > 0);
        // What its use buttons name to a screen reader.
        row.insert(QStringLiteral("useName"), p.name);
    } else {
        row.insert(QStringLiteral("tracked"), false);
    }
    row.insert(QStringLiteral("label"), text);
    row.insert(QStringLiteral("shaded"), kind != CardKind::Other && i % 2 == 1);

    bool separator = false;
    if (kind == CardKind::Weapons && i > 0) {
        // Marks the step from ranged to melee weapons. Only neighbours are compared, so a single
        // line needs a group whose melee weapons stand together.
        separator = valueOf(p, u"Range") == u"Melee" && valueOf(shown[i - 1], u"Range") != u"Melee";
    }
    row.insert(QStringLiteral("separatorBefore"), separator);
    QString heading;
    // A heading opens each run of rows with the same type name: types A, A, B put headings on rows
    // 0 and 2.
    if (kind == CardKind::Other && p.typeName != u"Abilities" && (i == 0 || shown[i - 1].typeName != p.typeName)) {
        heading = p.typeName;
    }
    row.insert(QStringLiteral("heading"), heading);
    row.insert(QStringLiteral("cells"), cellsOf(p));

    const QString keywords = valueOf(p, u"Keywords");
    QVariantList chips;
    if (hasCharacteristic(p, u"Keywords") && !keywords.isEmpty() && keywords != u"-") {
        chips = UIUtils::keywordChips(keywords, p, tile);
    }
    row.insert(QStringLiteral("keywords"), chips);
    return row;
}

// Profiles with the same playProfileKey become one row, the first one met; the number in the label
// still comes from countOf.
QVariantMap cardOf(const ProfileCardInputs& in, CardKind kind, const QList<Profile>& group)
{
    QList<Profile> shown;
    QSet<QString> keys;
    for (const auto& p : group) {
        const QString key = playProfileKey(p);
        if (!keys.contains(key)) {
            keys.insert(key);
            shown.append(p);
        }
    }
    if (shown.isEmpty()) {
        return {};
    }
    static const char* const kKinds[] = {"unit", "weapons", "other"};
    QVariantMap card{{QStringLiteral("kind"), QString::fromLatin1(kKinds[int(kind)])}};
    card.insert(QStringLiteral("header"), kind == CardKind::Other ? QVariantList{} : headerOf(shown.first()));
    QVariantList rows;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        rows.append(rowOf(in, kind, shown, i));
    }
    card.insert(QStringLiteral("rows"), rows);
    QVariantList rules;
    QVariantList categories;
    // These chips describe the whole tile, so one card carries them. A null sharedRules counts as
    // an empty list.
    if (kind == CardKind::Other) {
        rules = UIUtils::ruleChips(unitAndModelRules(*in.tile, in.sharedRules ? *in.sharedRules : QList<Rule>{}));
        for (const auto& c : unitAndModelCategories(*in.tile)) {
            categories.append(QVariantMap{{QStringLiteral("label"), c.label}, {QStringLiteral("name"), c.name}});
        }
    }
    card.insert(QStringLiteral("ruleChips"), rules);
    card.insert(QStringLiteral("categoryChips"), categories);
    return card;
}

} // namespace

// A modified "a■b" gives two lines, made from "a*" and "■ b*". The marks are added before the
// rich-text parsing, so they pass through it like the rest of the text.
QStringList valueLines(const Characteristic& characteristic)
{
    QStringList lines;
    const QStringList pieces = characteristic.value.split(kSquareBullet);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString piece = pieces[i].trimmed();
        if (i > 0) {
            piece = QString(kSquareBullet) + QLatin1Char(' ') + piece;
        }
        if (characteristic.isModified) {
            piece += QLatin1Char('*');
        }
        lines << TextUtils::toRichText(TextUtils::parseRichText(piece));
    }
    return lines;
}

QVariantList profileCards(const ProfileCardInputs& in)
{
    QVariantList cards;
    const std::pair<CardKind, const QList<Profile>*> groups[] = {
        {CardKind::Unit, &in.grouped->unit}, {CardKind::Weapons, &in.grouped->weapons}, {CardKind::Other, &in.grouped->other}};
    for (const auto& [kind, group] : groups) {
        const QVariantMap card = cardOf(in, kind, *group);
        if (!card.isEmpty()) {
            cards.append(card);
        }
    }
    return cards;
}

} // namespace varnhold
