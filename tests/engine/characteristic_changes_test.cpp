/*
 * Applies single modifiers to small hand-built profiles and checks both the resulting text and the
 * modified flags. A modifier reaches a characteristic through a shared id, which the two builders
 * below set to the same value. The annotation test instead changes the profile's name and runs its
 * steps on one profile, so each step depends on the one before.
 */
#include "engine/internal/characteristic_changes.h"

#include <gtest/gtest.h>

namespace varnhold {
namespace {

// The field "c" matches the id that profileWith gives its characteristic; a test that wants a miss
// overwrites it. The arg is the text that "replace" looks for, and join is the separator for
// annotations.
Modifier mod(const QString& type, const QString& value, std::optional<QString> arg = {},
             std::optional<QString> join = {})
{
    Modifier m;
    m.type = type;
    m.field = QStringLiteral("c");
    m.value = value;
    m.arg = std::move(arg);
    m.join = std::move(join);
    return m;
}

Profile profileWith(const QString& name, const QString& value)
{
    Profile p;
    p.name = QStringLiteral("Weapon");
    p.characteristics.append(Characteristic{name, QStringLiteral("c"), value, false});
    return p;
}

struct Case {
    const char* characteristic;
    const char* before;
    Modifier modifier;
    const char* after;
};

TEST(CharacteristicChanges, TransformsValuesInTheirOwnStyle)
{
    // For BS and WS the result stays between 2+ and 6+: 5+ raised by 2 would be 7 and stops at 6+,
    // and 3+ lowered by 3 stops at 2+. Sv has no such style, so 3+ becomes a plain 4. Dice keep
    // their bonus, D6+1 and 2 giving D6+3. Text that is no number, such as x3, counts as 0, but an
    // amount that is no number changes nothing. Appending to Keywords skips words already there.
    const Case cases[] = {
        {"Range", "-", mod("set", "-"), "-"},
        {"Sv", "3+", mod("increment", "1"), "4"},
        {"BS", "3+", mod("increment", "1"), "4+"},
        {"WS", "5+", mod("increment", "2"), "6+"},
        {"WS", "3+", mod("decrement", "3"), "2+"},
        {"BS", "2+", mod("decrement", "1"), "2+"},
        {"BS", "-", mod("increment", "1"), "6+"},
        {"Range", "24\"", mod("decrement", "1"), "23\""},
        {"Range", "12\"", mod("increment", "6"), "18\""},
        {"D", "D6", mod("increment", "1"), "D6+1"},
        {"D", "D6", mod("increment", "0"), "D6+0"},
        {"D", "D6+1", mod("increment", "2"), "D6+3"},
        {"A", "2+1", mod("decrement", "1"), "2"},
        {"A", "-", mod("increment", "2"), "2"},
        {"A", "", mod("increment", "3"), "3"},
        {"A", "x3", mod("increment", "2"), "2"},
        {"A", "5", mod("increment", "seven"), "5"},
        {"Keywords", "Heavy, Blast", mod("append", "Assault, Heavy"), "Heavy, Blast, Assault"},
        {"Keywords", "Heavy, Blast", mod("append", "Blast"), "Heavy, Blast"},
        {"Keywords", "", mod("append", "Assault"), "Assault"},
        {"D", "D3", mod("append", "+0"), "D3+0"},
        {"AP", "-1", mod("replace", "-3", QStringLiteral("-2")), "-1"},
        {"D", "1", mod("replace", "D3", QStringLiteral("1")), "D3"},
        {"D", "1", mod("replace", ""), "1"},
        // Whole numbers saturate instead of wrapping around.
        {"A", "9223372036854775807", mod("increment", "1"), "9223372036854775807"},
        {"A", "-9223372036854775807", mod("decrement", "5"), "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        Profile p = profileWith(QString::fromUtf8(c.characteristic), QString::fromUtf8(c.before));
        CharacteristicChanges::handleCharacteristicModifier(p, c.modifier);
        EXPECT_EQ(p.characteristics[0].value.toStdString(), c.after)
            << c.characteristic << " " << c.before << " " << c.modifier.type.toStdString() << " "
            << c.modifier.value.toStdString();
        // Rows whose text stays the same, such as "-" set to "-", are flagged too. The flag says
        // that a modifier applied, not that the value differs.
        EXPECT_TRUE(p.characteristics[0].isModified);
        EXPECT_TRUE(p.isModified);
    }
}

TEST(CharacteristicChanges, UnknownTypeOrCharacteristicChangesNothing)
{
    Profile p = profileWith(QStringLiteral("A"), QStringLiteral("2"));
    CharacteristicChanges::handleCharacteristicModifier(p, mod("multiply", "2"));
    EXPECT_EQ(p.characteristics[0].value, QStringLiteral("2"));
    EXPECT_FALSE(p.isModified);

    Modifier other = mod("set", "9");
    // The type is known this time, so only the id that matches no characteristic stops the change.
    other.field = QStringLiteral("elsewhere");
    CharacteristicChanges::handleCharacteristicModifier(p, other);
    EXPECT_EQ(p.characteristics[0].value, QStringLiteral("2"));
    EXPECT_FALSE(p.isModified);
}

TEST(CharacteristicChanges, AnnotationsJoinOnceInParentheses)
{
    Profile p;
    p.name = QStringLiteral("Bolt Rifle");
    Modifier a = mod("set", "A");
    a.field = QStringLiteral("annotation");
    CharacteristicChanges::handleAnnotationModifier(p, a);
    EXPECT_EQ(p.name, QStringLiteral("Bolt Rifle (A)"));
    EXPECT_TRUE(p.isModified);

    // This one keeps the field "c" and is still added, so the annotation handler does not depend
    // on the field.
    Modifier b = mod("set", "B");
    CharacteristicChanges::handleAnnotationModifier(p, b);
    EXPECT_EQ(p.name, QStringLiteral("Bolt Rifle (A, B)"));

    // Reset so that the repeat of A can show it leaves the flag alone, unlike a characteristic
    // modifier that changes no text.
    p.isModified = false;
    CharacteristicChanges::handleAnnotationModifier(p, a);
    EXPECT_EQ(p.name, QStringLiteral("Bolt Rifle (A, B)"));
    EXPECT_FALSE(p.isModified);

    // The modifier's own separator goes only before its own text; the comma between A and B stays.
    Modifier c = mod("set", "C", {}, QStringLiteral(" / "));
    CharacteristicChanges::handleAnnotationModifier(p, c);
    EXPECT_EQ(p.name, QStringLiteral("Bolt Rifle (A, B / C)"));
}

} // namespace
} // namespace varnhold
