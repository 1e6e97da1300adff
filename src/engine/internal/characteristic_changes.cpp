/*
 * Applies one modifier to a profile in place: it either recalculates the display text of one
 * characteristic or extends the profile's name. The modifier's type picks an apply function, which
 * reads a number out of the text, works with saturating arithmetic and writes the result back in
 * the same style. The functions are static and keep nothing between calls, so the order in which a
 * caller applies modifiers decides the final text. Text that can't be read is logged or replaced
 * by a default rather than reported to the caller.
 */
#include "engine/internal/characteristic_changes.h"

#include "engine/internal/saturating.h"
#include "engine/internal/engine_log.h"

#include <QSet>

namespace varnhold {

namespace {

const QString kPrefix = QStringLiteral("ProfileModifierService: ");

QStringList splitKeywords(const QString& text)
{
    QStringList out;
    const auto parts = text.split(QStringLiteral(", "));
    for (const auto& part : parts) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) {
            out.append(t);
        }
    }
    return out;
}

} // namespace

bool CharacteristicChanges::isWSOrBS(const Characteristic& characteristic)
{
    return characteristic.name == u"WS" || characteristic.name == u"BS";
}

// The suffix runs from the first double quote to the end, quote included, so 12" gives a lone
// quote mark. Increment and decrement put it back behind the new number.
QString CharacteristicChanges::extractSuffix(const QString& text)
{
    const auto at = text.indexOf(u'"');
    return at < 0 ? QString() : text.mid(at);
}

qint64 CharacteristicChanges::extractNumericValue(const QString& input)
{
    if (input.isEmpty()) {
        return 0;
    }
    QString text = input;
    const auto quote = text.indexOf(u'"');
    if (quote >= 0) {
        text = text.left(quote);
    }
    // A two-part list is summed: "4, +2" gives 4 + 2 = 6. Lists of another length go on to the
    // tests below.
    if (text.contains(QStringLiteral(", "))) {
        const auto parts = text.split(QStringLiteral(", "));
        if (parts.size() == 2) {
            QString second = parts[1];
            second.remove(u'+');
            return sat::add(sat::intOrZero(parts[0]), sat::intOrZero(second));
        }
    }
    if (text.contains(u'+')) {
        const auto parts = text.split(u'+');
        if (parts.size() == 2) {
            return sat::add(sat::intOrZero(parts[0]), sat::intOrZero(parts[1]));
        }
    }
    const auto whole = sat::parseInt(text);
    // Blank text counts as 0 silently. Other text that yields 0 without being exactly "0" is
    // logged, and the result is 0 as well.
    if ((!whole || *whole == 0) && text != u"0" && !text.trimmed().isEmpty()) {
        kEngineLog.warning(kPrefix + QStringLiteral("Failed to parse \"%1\"").arg(text));
        return 0;
    }
    return whole.value_or(0);
}

// Text without a readable number counts as 6, and the result is held between 2 and 6. Raising "3+"
// by 1 gives "4+", while lowering "2+" by 1 leaves "2+".
QString CharacteristicChanges::applyWSBS(const QString& value, qint64 amount, bool raise)
{
    QString digits = value;
    digits.remove(u'+');
    qint64 current = sat::parseInt(digits).value_or(6);
    current = raise ? sat::add(current, amount) : sat::sub(current, amount);
    current = std::clamp<qint64>(current, 2, 6);
    return QString::number(current) + u'+';
}

QString CharacteristicChanges::applySet(const QString&, const Modifier& modifier)
{
    return modifier.value;
}

QString CharacteristicChanges::applyReplace(const QString& value, const Modifier& modifier)
{
    // A non-empty `arg` is a guard: the replacement happens only if the whole value equals it, not
    // if it merely occurs inside. An empty replacement keeps the value too.
    if (modifier.arg && !modifier.arg->isEmpty() && value != *modifier.arg) {
        return value;
    }
    return modifier.value.isEmpty() ? value : modifier.value;
}

QString CharacteristicChanges::applyIncrement(const Characteristic& characteristic,
                                              const Modifier& modifier)
{
    const QString& v = characteristic.value;
    const qint64 a = sat::intOrZero(modifier.value);
    if (isWSOrBS(characteristic)) {
        return applyWSBS(v, a, true);
    }
    // A dice value keeps its die, and only the flat bonus grows: "D6" plus 1 becomes "D6+1", and
    // "D6+1" plus 2 becomes "D6+3". With more than one plus sign the text is left as it is.
    if (v.startsWith(u'D')) {
        if (!v.contains(u'+')) {
            return v + u'+' + QString::number(a);
        }
        const auto parts = v.split(u'+');
        if (parts.size() != 2) {
            return v;
        }
        return parts[0] + u'+' + QString::number(sat::add(a, sat::intOrZero(parts[1])));
    }
    if (v.isEmpty()) {
        kEngineLog.warning(kPrefix
                           + QStringLiteral("Current value is empty for %1, treating as 0")
                                 .arg(characteristic.name));
        return QString::number(a);
    }
    const QString suffix = extractSuffix(v);
    const qint64 n = extractNumericValue(v);
    QString unquoted = v;
    unquoted.remove(u'"');
    qint64 result;
    // A 0 from extractNumericValue can mean a real zero or a failed parse. Only the exact text
    // "0", or a text with nothing but quotes and blanks, is accepted as zero here; the rest tries
    // the fallback.
    if (n != 0 || v == u"0" || unquoted.trimmed().isEmpty()) {
        result = sat::add(n, a);
    } else {
        kEngineLog.warning(kPrefix
                           + QStringLiteral("Failed to parse \"%1\" for %2, attempting fallback")
                                 .arg(v, characteristic.name));
        QString rest = v;
        if (!suffix.isEmpty()) {
            rest.remove(suffix);
        }
        const auto fallback = sat::parseInt(rest.trimmed());
        if (fallback && *fallback != 0) {
            result = sat::add(a, *fallback);
        } else {
            kEngineLog.warning(kPrefix
                               + QStringLiteral("Fallback parse also failed for %1")
                                     .arg(characteristic.name));
            // With no number found, the amount itself becomes the result, which also suits 0":
            // raised by 6 it ends as 6".
            result = a;
        }
    }
    return QString::number(result) + suffix;
}

QString CharacteristicChanges::applyDecrement(const Characteristic& characteristic,
                                              const Modifier& modifier)
{
    const qint64 a = sat::intOrZero(modifier.value);
    if (isWSOrBS(characteristic)) {
        return applyWSBS(characteristic.value, a, false);
    }
    // The suffix is cut off for the sum and put back after it: 12" less 2 gives 10".
    return QString::number(sat::sub(extractNumericValue(characteristic.value), a))
        + extractSuffix(characteristic.value);
}

QString CharacteristicChanges::applyAppend(const QString& value, const Modifier& modifier)
{
    const QString& m = modifier.value;
    if (value.isEmpty()) {
        return m;
    }
    // On a dice value "+0" is part of the number, so it is joined directly and not added as a
    // keyword after a comma.
    if (value.startsWith(u'D') && m == u"+0") {
        return value + QStringLiteral("+0");
    }
    // Keywords are compared whole and trimmed, and repeats are dropped both against the value and
    // within the addition: "A, B" with "B, C, C" gives "A, B, C".
    const QStringList existing = splitKeywords(value);
    const QSet<QString> existingSet(existing.begin(), existing.end());
    QStringList additions;
    QSet<QString> seen;
    for (const auto& keyword : splitKeywords(m)) {
        if (existingSet.contains(keyword) || seen.contains(keyword)) {
            continue;
        }
        seen.insert(keyword);
        additions.append(keyword);
    }
    if (additions.isEmpty()) {
        return value;
    }
    return value + QStringLiteral(", ") + additions.join(QStringLiteral(", "));
}

void CharacteristicChanges::handleCharacteristicModifier(Profile& profile, const Modifier& modifier)
{
    Characteristic* target = nullptr;
    for (auto& characteristic : profile.characteristics) {
        if (characteristic.typeId == modifier.field) {
            target = &characteristic;
            break;
        }
    }
    // A characteristic without a name is treated like a missing one: it is logged and the profile
    // stays untouched.
    if (!target || target->name.isEmpty()) {
        kEngineLog.warning(kPrefix
                           + QStringLiteral("Could not find characteristic with typeId %1 in %2")
                                 .arg(modifier.field, profile.name));
        return;
    }
    const QString& type = modifier.type;
    if (type == u"set") {
        target->value = applySet(target->value, modifier);
    } else if (type == u"replace") {
        target->value = applyReplace(target->value, modifier);
    } else if (type == u"increment") {
        target->value = applyIncrement(*target, modifier);
    } else if (type == u"decrement") {
        target->value = applyDecrement(*target, modifier);
    } else if (type == u"append") {
        target->value = applyAppend(target->value, modifier);
    } else {
        kEngineLog.warning(kPrefix + QStringLiteral("Unsupported modifier type %1").arg(type));
        return;
    }
    // The flags are set after each supported modifier, even if the text came out the same. An
    // unsupported type returned earlier and leaves them alone.
    target->isModified = true;
    profile.isModified = true;
}

void CharacteristicChanges::handleAnnotationModifier(Profile& profile, const Modifier& modifier)
{
    const QString separator = modifier.join.value_or(QStringLiteral(", "));
    const QString& annotation = modifier.value;
    const QString& name = profile.name;
    if (name.contains(u'(') && name.endsWith(u')')) {
        // The last opening parenthesis counts, so in "A (x) (y)" only "y" is extended. With the
        // default separator, adding "z" gives "A (x) (y, z)".
        const auto open = name.lastIndexOf(u'(');
        const QString base = name.left(open).trimmed();
        const QString inside = name.mid(open + 1, name.size() - open - 2);
        // Splitting on an empty separator would break the text into single characters, so the
        // inside is then compared as one piece.
        const auto parts = separator.isEmpty() ? QStringList{inside} : inside.split(separator);
        for (const auto& part : parts) {
            const QString t = part.trimmed();
            if (!t.isEmpty() && t == annotation) {
                // An annotation that is already there leaves both the name and the modified flag
                // unchanged.
                return;
            }
        }
        profile.name = base + QStringLiteral(" (") + inside + separator + annotation + u')';
    } else {
        profile.name = name + QStringLiteral(" (") + annotation + u')';
    }
    profile.isModified = true;
}

} // namespace varnhold
