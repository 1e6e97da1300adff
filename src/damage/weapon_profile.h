#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

// One characteristic of a weapon as the calculator reads it: a name and its text value.
struct WeaponCharacteristic {
    QString name;
    QString value;

    bool operator==(const WeaponCharacteristic&) const = default;
};

// A weapon profile as the calculator reads it, independent of the game-data model:
// the profile's name and its characteristics in their printed order.
struct WeaponProfile {
    QString name;
    QList<WeaponCharacteristic> characteristics;

    bool operator==(const WeaponProfile&) const = default;

    // The value of the first characteristic with this exact name, "-" when there is none.
    QString characteristic(const QString& characteristicName) const;
};

// The key that identifies a weapon profile across the play view, the calculator and the
// exports: "<name>::<char>:<value>::…" over every characteristic but Keywords and
// Description. Always built from the profile's own values, never from overrides.
QString profileKey(const WeaponProfile& profile);

// Ranged when the profile has a "Range" whose value is not exactly "Melee".
bool isRangedProfile(const WeaponProfile& profile);

namespace damage_rules {

// The keyword list of a Keywords text: split at ", ", each piece trimmed; empty text, no keywords.
QStringList splitKeywords(const QString& keywordsText);

// Lower case with every run of hyphens and white space removed.
QString normalizeKeyword(const QString& keyword);

// True when one of the keywords equals the asked keyword after normalising both.
bool hasKeyword(const QStringList& keywords, const QString& keyword);

// Bounds on the numbers of weapon text, far beyond any weapon of the game (the largest
// there are 4D6, D6+8, 32 attacks and strength in the twenties): every die and every point
// is rolled one at a time, so larger values would only tie the calculator up.
inline constexpr qint64 kMaxDiceCount = 100;
inline constexpr qint64 kMaxDieSides = 100;
// A plain number or a dice modifier, either way, and the largest roll of the dice.
inline constexpr qint64 kMaxFlatValue = 1000;

// The dice form "<n>D<x><±c>" (capital D). n is 1 when its digits are absent.
struct DiceNotation {
    qint64 count = 1;
    qint64 sides = 0;
    qint64 modifier = 0;
};

// Reads text that matches ^(\d*)D(\d+)([+\-]\d+)?$ as a whole; false when it does not
// or when a number lies beyond its bound (logged, since such text is a data fault).
bool parseDiceNotation(const QString& text, DiceNotation* out);

// The text as a whole number, white space around it allowed; false beyond kMaxFlatValue
// either way (logged).
bool parseWholeNumber(const QString& text, int* out);

// The text as a number with a fraction allowed, otherwise as parseWholeNumber.
bool parseFlatNumber(const QString& text, double* out);

// Why the calculator cannot take this text where dice or a number stand (an attacks or
// damage value, a keyword's value): the message names the value as `label`. None for any
// text within the bounds and for text that is not dice or a number at all.
std::optional<QString> diceTextRefusal(const QString& label, const QString& text);

// Rounds halves away from zero.
qint64 roundHalfAwayFromZero(double value);

// The anti keyword and threshold of an "Anti-<keyword> <n>+" keyword, case-insensitive.
bool parseAntiKeyword(const QString& keyword, QString* name, int* threshold);

// The text captured after "<prefix>\s+" up to the end of a keyword, trimmed; empty when
// there is none. `prefix` is lower case.
QString valueAfterPrefix(const QString& keyword, const QString& prefix);

// The first keyword whose lower-case form starts with `prefix`; empty when none.
QString firstKeywordStartingWith(const QStringList& keywords, const QString& prefix);

} // namespace damage_rules

} // namespace varnhold
