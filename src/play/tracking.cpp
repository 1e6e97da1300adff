/*
 * Counts how often one-shot weapons and once-per-battle abilities have been used, and turns the
 * counts into text and back. trackingId names a profile within its holder and top-level selection,
 * and UseCounts keeps a number for each such id. The query functions walk a selection's profiles,
 * rebuild the ids and look them up, so they need the same top selection that the recorded ids were
 * built with.
 */
#include "play/tracking.h"

namespace varnhold {

namespace {

// The first characteristic of that name wins. `found` tells a missing one from one with an empty
// value, as both return an empty string.
QString characteristic(const Profile& p, QStringView name, bool* found)
{
    for (const auto& c : p.characteristics) {
        if (c.name == name) {
            *found = true;
            return c.value;
        }
    }
    *found = false;
    return {};
}

QString sidePart(PlaySide side)
{
    return side == PlaySide::Opponent ? QStringLiteral("opponent") : QStringLiteral("player1");
}

QString kindPart(UseKind kind)
{
    return kind == UseKind::Weapon ? QStringLiteral("used_weapons_") : QStringLiteral("used_abilities_");
}

} // namespace

QString escapeTrackingPart(const QString& part)
{
    // The percent sign is in the set so that different texts stay different: "a:b" becomes
    // "a%3Ab", while a literal "a%3Ab" becomes "a%253Ab".
    static const QString special = QStringLiteral("%:,/\\=;");
    QString out;
    out.reserve(part.size());
    for (const QChar c : part) {
        if (special.contains(c)) {
            out += QLatin1Char('%') + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        } else {
            out += c;
        }
    }
    return out;
}

QString trackingId(const Selection& top, const Selection& holder, const Profile& profile)
{
    const QString holderKey = holder.entryId.isEmpty() ? holder.id : holder.entryId;
    // Escaped parts hold no colon or comma, so "::" stays unambiguous and the id fits into the
    // comma-separated stored text.
    return escapeTrackingPart(top.id) + QStringLiteral("::") + escapeTrackingPart(holderKey)
        + QStringLiteral("::") + escapeTrackingPart(profile.id);
}

int UseCounts::count(const QString& id) const
{
    for (const auto& e : m_entries) {
        if (e.first == id) {
            return e.second;
        }
    }
    return 0;
}

// Zero or less removes the entry, and an unknown id is added only with a positive count. A changed
// count keeps its place in the order.
void UseCounts::set(const QString& id, int count)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first == id) {
            if (count <= 0) {
                m_entries.removeAt(i);
            } else {
                m_entries[i].second = count;
            }
            return;
        }
    }
    if (count > 0) {
        m_entries.append({id, count});
    }
}

bool UseCounts::increment(const QString& id, int max)
{
    const int c = count(id);
    if (c >= max) {
        return false;
    }
    set(id, c + 1);
    return true;
}

bool UseCounts::decrement(const QString& id)
{
    const int c = count(id);
    if (c <= 0) {
        return false;
    }
    set(id, c - 1);
    return true;
}

QString UseCounts::toStored() const
{
    QStringList items;
    for (const auto& e : m_entries) {
        items << e.first + QLatin1Char(':') + QString::number(e.second);
    }
    return items.join(QLatin1Char(','));
}

UseCounts UseCounts::fromStored(const QString& text)
{
    UseCounts out;
    if (text.isEmpty()) {
        return out;
    }
    for (const QString& item : text.split(QLatin1Char(','))) {
        // The last colon divides id and count, as ids contain "::" themselves: "u1::e2::p3:2"
        // gives "u1::e2::p3" with 2. Without a count, "p3" follows the last colon and is no
        // number, so the whole item becomes the id with 1.
        const qsizetype colon = item.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) {
            if (!item.isEmpty()) {
                out.set(item, 1);
            }
            continue;
        }
        if (colon == 0 || colon == item.size() - 1) {
            continue;
        }
        bool ok = false;
        const int count = item.mid(colon + 1).toInt(&ok);
        if (!ok) {
            // No count: the ":" belongs to the id.
            out.set(item, 1);
            continue;
        }
        if (count <= 0) {
            continue;
        }
        const QString id = item.left(colon);
        // A later item replaces an earlier one in place.
        out.set(id, count);
    }
    return out;
}

bool hasOneShotKeyword(const Profile& profile)
{
    bool found = false;
    const QString value = characteristic(profile, u"Keywords", &found);
    if (!found || value.isEmpty() || value == u"-") {
        return false;
    }
    // Whole pieces are compared, ignoring case: "Heavy, ONE SHOT" matches, "One Shot Only" does
    // not.
    for (const QString& piece : value.split(QStringLiteral(", "))) {
        if (piece.trimmed().toLower() == u"one shot") {
            return true;
        }
    }
    return false;
}

bool hasOncePerBattleDescription(const Profile& profile)
{
    bool found = false;
    const QString value = characteristic(profile, u"Description", &found);
    if (!found || value.isEmpty() || value == u"-") {
        return false;
    }
    const QString lower = value.toLower();
    // The first phrase is also the start of the second, so both tests are needed. A text with both
    // phrases gives false.
    return lower.contains(u"once per battle") && !lower.contains(u"once per battle round");
}

bool isWeaponProfile(const Profile& profile)
{
    return profile.typeName.toLower().contains(u"weapon");
}

bool isAbilityProfile(const Profile& profile)
{
    // "abilities" does not contain "ability", so the plural needs its own, case-sensitive
    // comparison.
    return profile.typeName == u"Abilities" || profile.typeName.toLower().contains(u"ability");
}

QString usedKey(UseKind kind, PlaySide side, const QString& rosterId)
{
    return kindPart(kind) + sidePart(side) + QLatin1Char('_') + escapeTrackingPart(rosterId);
}

QString legacyUsedKey(UseKind kind, const QString& rosterId)
{
    return kindPart(kind) + escapeTrackingPart(rosterId);
}

QStringList trackingKeysOf(const QString& rosterId)
{
    QStringList keys;
    // Each kind gives three keys, such as "used_weapons_player1_r1", "used_weapons_opponent_r1"
    // and "used_weapons_r1".
    for (UseKind kind : {UseKind::Weapon, UseKind::Ability}) {
        keys << usedKey(kind, PlaySide::Player, rosterId) << usedKey(kind, PlaySide::Opponent, rosterId)
             << legacyUsedKey(kind, rosterId);
    }
    return keys;
}

int maxWeaponCountForSelection(const Selection& selection)
{
    for (const auto& p : orEmpty(selection.profiles)) {
        if (isWeaponProfile(p) && hasOneShotKeyword(p)) {
            // The first one-shot weapon decides: a number of 5 gives 5, while 0 or 1 gives 1.
            return selection.number > 1 ? int(selection.number) : 1;
        }
    }
    return 1;
}

int usedWeaponCountForSelection(const UseCounts& weapons, const Selection& selection, const Selection& top)
{
    if (weapons.isEmpty()) {
        return 0;
    }
    int sum = 0;
    // Only the selection's own profiles count, not its children's. Two one-shot weapons used 2 and
    // 1 times give 3.
    for (const auto& p : orEmpty(selection.profiles)) {
        if (isWeaponProfile(p) && hasOneShotKeyword(p)) {
            sum += weapons.count(trackingId(top, selection, p));
        }
    }
    return sum;
}

bool hasUsedWeapons(const UseCounts& weapons, const Selection& selection, const Selection& top)
{
    if (weapons.isEmpty()) {
        return false;
    }
    for (const auto& p : orEmpty(selection.profiles)) {
        if (isWeaponProfile(p) && weapons.count(trackingId(top, selection, p)) > 0) {
            return true;
        }
    }
    return false;
}

bool hasUsedAbilities(const UseCounts& abilities, const Selection& selection, const Selection* top)
{
    if (abilities.isEmpty()) {
        return false;
    }
    // Without `top` the selection is its own top. The recursion hands `t` on, so the ids of nested
    // selections keep the same first part.
    const Selection& t = top ? *top : selection;
    for (const auto& p : orEmpty(selection.profiles)) {
        if (isAbilityProfile(p) && abilities.count(trackingId(t, selection, p)) >= 1) {
            return true;
        }
    }
    for (const auto& child : orEmpty(selection.selections)) {
        if (hasUsedAbilities(abilities, *child, &t)) {
            return true;
        }
    }
    return false;
}

const Selection* holderOf(const Selection& unit, const Profile& profile)
{
    for (const auto& p : orEmpty(unit.profiles)) {
        // Own profiles are tested before the children, so a name match higher up wins over an id
        // match further down. The returned pointer leads into the unit's tree and must not outlive
        // it.
        if (p.id == profile.id || (p.name == profile.name && p.typeName == profile.typeName)) {
            return &unit;
        }
    }
    for (const auto& child : orEmpty(unit.selections)) {
        if (const Selection* h = holderOf(*child, profile)) {
            return h;
        }
    }
    return nullptr;
}

} // namespace varnhold
