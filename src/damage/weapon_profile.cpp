#include "damage/weapon_profile.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace varnhold {

QString WeaponProfile::characteristic(const QString& characteristicName) const
{
    for (const WeaponCharacteristic& c : characteristics) {
        if (c.name == characteristicName) {
            return c.value;
        }
    }
    return QStringLiteral("-");
}

QString profileKey(const WeaponProfile& profile)
{
    QStringList parts;
    parts.reserve(profile.characteristics.size() + 1);
    parts << profile.name;
    for (const WeaponCharacteristic& c : profile.characteristics) {
        if (c.name == QLatin1String("Keywords") || c.name == QLatin1String("Description")) {
            continue;
        }
        parts << c.name + QLatin1Char(':') + c.value;
    }
    return parts.join(QLatin1String("::"));
}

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
    if (keywordsText.isEmpty()) {
        return {};
    }
    QStringList keywords = keywordsText.split(QLatin1String(", "));
    for (QString& keyword : keywords) {
        keyword = keyword.trimmed();
    }
    return keywords;
}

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

bool isAsciiDigit(QChar ch)
{
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

// Reads the ASCII digits of text[from, to); false when there are none or too many.
bool readDigits(const QString& text, qsizetype from, qsizetype to, qint64* out)
{
    if (from >= to || to - from > 9) {
        return false;
    }
    qint64 value = 0;
    for (qsizetype i = from; i < to; ++i) {
        value = value * 10 + (text[i].unicode() - '0');
    }
    *out = value;
    return true;
}

} // namespace

bool parseDiceNotation(const QString& text, DiceNotation* out)
{
    const qsizetype size = text.size();
    qsizetype pos = 0;
    while (pos < size && isAsciiDigit(text[pos])) {
        ++pos;
    }
    const qsizetype countEnd = pos;
    if (pos >= size || text[pos] != QLatin1Char('D')) {
        return false;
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
            return false;
        }
        const qsizetype modifierStart = pos + 1;
        qsizetype end = modifierStart;
        while (end < size && isAsciiDigit(text[end])) {
            ++end;
        }
        if (end != size || !readDigits(text, modifierStart, end, &modifier)) {
            return false;
        }
        if (sign == QLatin1Char('-')) {
            modifier = -modifier;
        }
    }
    DiceNotation dice;
    if (countEnd > 0 && !readDigits(text, 0, countEnd, &dice.count)) {
        return false;
    }
    if (!readDigits(text, sidesStart, sidesEnd, &dice.sides)) {
        return false;
    }
    dice.modifier = modifier;
    *out = dice;
    return true;
}

bool parseWholeNumber(const QString& text, int* out)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok) {
        *out = value;
    }
    return ok;
}

qint64 roundHalfAwayFromZero(double value)
{
    return static_cast<qint64>(std::round(value));
}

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
    const QRegularExpressionMatch match = it->match(keyword);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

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
