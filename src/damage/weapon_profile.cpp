/*
 * Identifies weapon profiles and reads the text of their characteristics and keywords into values
 * the calculator can use. Dice and plain numbers each have an internal reader that tells text of
 * another form from text beyond the bounds. The parse functions return false for both and log the
 * second, while diceTextRefusal() turns the same results into messages. Keyword matching ignores
 * the case of the keyword text, and the compiled patterns are kept per thread, so threads do not
 * share them.
 */
#include "damage/internal/damage_log.h"
#include "damage/weapon_profile.h"


#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace varnhold {

// The first characteristic of that exact name wins; a missing one reads as "-", which a caller
// cannot tell from a stored "-".
QString WeaponProfile::characteristic(const QString& characteristicName) const
{
    for (const WeaponCharacteristic& c : characteristics) {
        if (c.name == characteristicName) {
            return c.value;
        }
    }
    return QStringLiteral("-");
}

// Joins the name and the characteristics in their stored order, so a "Rifle" with A 2 and S 4
// gives "Rifle::A:2::S:4". Reordering or editing a characteristic changes the key.
QString profileKey(const WeaponProfile& profile)
{
    QStringList parts;
    parts.reserve(profile.characteristics.size() + 1);
    parts << profile.name;
    for (const WeaponCharacteristic& c : profile.characteristics) {
        // Left out of the key, so profiles that differ only in these two share one.
        if (c.name == QLatin1String("Keywords") || c.name == QLatin1String("Description")) {
            continue;
        }
        parts << c.name + QLatin1Char(':') + c.value;
    }
    return parts.join(QLatin1String("::"));
}

// The first "Range" decides; a profile without one counts as not ranged.
bool isRangedProfile(const WeaponProfile& profile)
{
    for (const WeaponCharacteristic& c : profile.characteristics) {
        if (c.name == QLatin1String("Range")) {
            return c.value != QLatin1String("Melee");
        }
    }
    return false;
}

namespace damage_rules {

QStringList splitKeywords(const QString& keywordsText)
{
    // Splitting an empty string would give a list with one empty keyword instead of none.
    if (keywordsText.isEmpty()) {
        return {};
    }
    QStringList keywords = keywordsText.split(QLatin1String(", "));
    for (QString& keyword : keywords) {
        keyword = keyword.trimmed();
    }
    return keywords;
}

// Lets spellings compare equal: "Twin-linked" and "twin linked" both become "twinlinked".
QString normalizeKeyword(const QString& keyword)
{
    QString normalized;
    const QString lower = keyword.toLower();
    normalized.reserve(lower.size());
    for (QChar ch : lower) {
        if (ch != QLatin1Char('-') && !ch.isSpace()) {
            normalized.append(ch);
        }
    }
    return normalized;
}

bool hasKeyword(const QStringList& keywords, const QString& keyword)
{
    const QString wanted = normalizeKeyword(keyword);
    for (const QString& k : keywords) {
        if (normalizeKeyword(k) == wanted) {
            return true;
        }
    }
    return false;
}

namespace {

// QChar::isDigit() would also accept digits of other scripts, which readDigits() cannot convert by
// subtracting '0'.
bool isAsciiDigit(QChar ch)
{
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

// Reads the ASCII digits of text[from, to), saturating far above every bound so that a
// long run of digits reads as too large rather than wrapping; false when there are none.
bool readDigits(const QString& text, qsizetype from, qsizetype to, qint64* out)
{
    // Leaves room for the next step: 2^40 times 10 plus a digit still fits in qint64, and the
    // minimum then holds the value there.
    constexpr qint64 kSaturated = qint64(1) << 40;
    if (from >= to) {
        return false;
    }
    qint64 value = 0;
    for (qsizetype i = from; i < to; ++i) {
        value = std::min(kSaturated, value * 10 + (text[i].unicode() - '0'));
    }
    *out = value;
    return true;
}

enum class DiceRead { NotDice, Read, TooManyDice, TooManySides, ValueTooLarge };

// Reads an optional count, a capital D, the sides and an optional signed modifier, with no white
// space skipped. "2D6+3" gives count 2, sides 6 and modifier 3. The form is checked in full before
// the bounds, and the output is written only when both hold.
DiceRead readDiceNotation(const QString& text, DiceNotation* out)
{
    const qsizetype size = text.size();
    qsizetype pos = 0;
    while (pos < size && isAsciiDigit(text[pos])) {
        ++pos;
    }
    const qsizetype countEnd = pos;
    if (pos >= size || text[pos] != QLatin1Char('D')) {
        return DiceRead::NotDice;
    }
    ++pos;
    const qsizetype sidesStart = pos;
    while (pos < size && isAsciiDigit(text[pos])) {
        ++pos;
    }
    const qsizetype sidesEnd = pos;
    qint64 modifier = 0;
    if (pos < size) {
        const QChar sign = text[pos];
        if (sign != QLatin1Char('+') && sign != QLatin1Char('-')) {
            return DiceRead::NotDice;
        }
        const qsizetype modifierStart = pos + 1;
        qsizetype end = modifierStart;
        while (end < size && isAsciiDigit(text[end])) {
            ++end;
        }
        if (end != size || !readDigits(text, modifierStart, end, &modifier)) {
            return DiceRead::NotDice;
        }
        if (sign == QLatin1Char('-')) {
            modifier = -modifier;
        }
    }
    DiceNotation dice;
    // For text such as "D6" the count keeps the default of DiceNotation.
    if (countEnd > 0) {
        readDigits(text, 0, countEnd, &dice.count);
    }
    if (!readDigits(text, sidesStart, sidesEnd, &dice.sides)) {
        return DiceRead::NotDice;
    }
    dice.modifier = modifier;
    if (dice.count > kMaxDiceCount) {
        return DiceRead::TooManyDice;
    }
    if (dice.sides > kMaxDieSides) {
        return DiceRead::TooManySides;
    }
    // The count and sides are bounded before this product, since two saturated values of 2^40
    // multiplied would overflow qint64. For "2D6+3" the largest roll compared here is 2 * 6 + 3 =
    // 15.
    if (std::abs(dice.modifier) > kMaxFlatValue
        || dice.count * dice.sides + dice.modifier > kMaxFlatValue) {
        return DiceRead::ValueTooLarge;
    }
    *out = dice;
    return DiceRead::Read;
}

enum class NumberRead { NotNumber, Read, OutOfBounds };

// A plain number, white space around it allowed; with `whole` only an integer with an
// optional sign.
NumberRead readFlatNumber(const QString& text, bool whole, double* out)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = 0.0;
    if (whole) {
        const qlonglong integer = trimmed.toLongLong(&ok);
        value = static_cast<double>(integer);
        if (!ok) {
            // A run of digits too long for any integer is a number out of bounds too.
            const qsizetype first = trimmed.startsWith(QLatin1Char('+'))
                    || trimmed.startsWith(QLatin1Char('-'))
                ? 1
                : 0;
            // toLongLong() fails alike for overflow and for text that is no integer, so the
            // characters decide: a lone "-" or "12.5" is not a number, thirty digits are out of
            // bounds.
            const bool digits = trimmed.size() > first
                && std::all_of(trimmed.cbegin() + first, trimmed.cend(), isAsciiDigit);
            return digits ? NumberRead::OutOfBounds : NumberRead::NotNumber;
        }
    } else {
        value = trimmed.toDouble(&ok);
        if (!ok) {
            return std::isinf(value) ? NumberRead::OutOfBounds : NumberRead::NotNumber;
        }
    }
    // Written so that NaN is out of bounds as well.
    if (!(std::abs(value) <= static_cast<double>(kMaxFlatValue))) {
        return NumberRead::OutOfBounds;
    }
    *out = value;
    return NumberRead::Read;
}

void logOutOfBounds(const QString& text)
{
    // Cut to 40 characters so that a very long value cannot flood the log.
    kDamageLog.warning(
        QStringLiteral("Weapon value beyond the calculator's bounds, read as unreadable: %1")
            .arg(text.left(40)));
}

} // namespace

// On false the output is left untouched, so a default set by the caller survives.
bool parseDiceNotation(const QString& text, DiceNotation* out)
{
    switch (readDiceNotation(text, out)) {
    case DiceRead::Read:
        return true;
    case DiceRead::NotDice:
        return false;
    default:
        logOutOfBounds(text);
        return false;
    }
}

bool parseWholeNumber(const QString& text, int* out)
{
    // Read into a local first, so the caller's int changes only on success.
    double value = 0.0;
    switch (readFlatNumber(text, true, &value)) {
    case NumberRead::Read:
        *out = static_cast<int>(value);
        return true;
    case NumberRead::NotNumber:
        return false;
    default:
        logOutOfBounds(text);
        return false;
    }
}

bool parseFlatNumber(const QString& text, double* out)
{
    switch (readFlatNumber(text, false, out)) {
    case NumberRead::Read:
        return true;
    case NumberRead::NotNumber:
        return false;
    default:
        logOutOfBounds(text);
        return false;
    }
}

// Refuses only values beyond the bounds. Text that is neither dice nor a number, such as "abc",
// gives no message, just like an accepted value, so an empty result does not prove that the text
// can be parsed.
std::optional<QString> diceTextRefusal(const QString& label, const QString& text)
{
    const QString trimmed = text.trimmed();
    DiceNotation dice;
    switch (readDiceNotation(trimmed, &dice)) {
    case DiceRead::Read:
        return std::nullopt;
    case DiceRead::TooManyDice:
        return QStringLiteral("%1: Number of dice must be at most %2").arg(label).arg(kMaxDiceCount);
    case DiceRead::TooManySides:
        return QStringLiteral("%1: Die sides must be at most %2").arg(label).arg(kMaxDieSides);
    case DiceRead::ValueTooLarge:
        // One arg() call replaces every %2, so the limit is passed once.
        return QStringLiteral("%1: Modifier must be between -%2 and +%2, and the largest roll at most %2")
            .arg(label)
            .arg(kMaxFlatValue);
    case DiceRead::NotDice:
        break;
    }
    double value = 0.0;
    if (readFlatNumber(trimmed, false, &value) == NumberRead::OutOfBounds) {
        return QStringLiteral("%1 must be a number between -%2 and %2").arg(label).arg(kMaxFlatValue);
    }
    return std::nullopt;
}

// 2.5 becomes 3 and -2.5 becomes -3. The rounded value must fit in qint64, as the cast is
// undefined otherwise.
qint64 roundHalfAwayFromZero(double value)
{
    return static_cast<qint64>(std::round(value));
}

// "Anti-Infantry 4+" gives the name "Infantry" and the threshold 4. The pattern spans the whole
// keyword and takes a single digit, so "Anti-Infantry 10+" does not match; the outputs are then
// left alone.
bool parseAntiKeyword(const QString& keyword, QString* name, int* threshold)
{
    thread_local const QRegularExpression pattern(
        QStringLiteral("\\AAnti[-\\s](.+) (\\d)\\+\\z"),
        QRegularExpression::CaseInsensitiveOption
            | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(keyword);
    if (!match.hasMatch()) {
        return false;
    }
    *name = match.captured(1).trimmed();
    *threshold = match.captured(2).toInt();
    return true;
}

QString valueAfterPrefix(const QString& keyword, const QString& prefix)
{
    // Compiled once per thread and prefix: the simulation workers read keywords side by side.
    thread_local QHash<QString, QRegularExpression> patterns;
    auto it = patterns.constFind(prefix);
    if (it == patterns.constEnd()) {
        it = patterns.insert(prefix,
            QRegularExpression(
                QRegularExpression::escape(prefix) + QStringLiteral("\\s+(.+)\\z"),
                QRegularExpression::CaseInsensitiveOption
                    | QRegularExpression::UseUnicodePropertiesOption));
    }
    // For "Rapid Fire 2" and the prefix "rapid fire" this yields "2". White space and a value must
    // follow the prefix, otherwise the result is a null string.
    const QRegularExpressionMatch match = it->match(keyword);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// Only the keyword is lowered, so the prefix must be passed in lower case to match. The keyword is
// returned in its original spelling, or a null string when none fits.
QString firstKeywordStartingWith(const QStringList& keywords, const QString& prefix)
{
    for (const QString& keyword : keywords) {
        if (keyword.toLower().startsWith(prefix)) {
            return keyword;
        }
    }
    return {};
}

} // namespace damage_rules

} // namespace varnhold
