// The overlay's colour picker without a window: where it starts for the
// colour being edited, the swatches and shades of each kind, the wheel, and
// the opacity kept through every choice.

#include "ui/settings/colour_picker_state.h"
#include "ui/settings/overlay_section_state.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

QString rgba(const QColor& c) { return OverlaySectionState::colorToRgbaString(c); }

} // namespace

TEST(ColourPicker, OffersTheMaterialColoursTheAppsOwnAndAWheel)
{
    ColourPickerState picker;
    EXPECT_EQ(picker.kinds(), QStringList({"Primary", "Accent", "Custom", "Wheel"}));
    const auto& primaries = ColourPickerState::swatchesOf(ColourPickerState::Primary);
    const auto& accents = ColourPickerState::swatchesOf(ColourPickerState::Accent);
    const auto& customs = ColourPickerState::swatchesOf(ColourPickerState::Custom);
    ASSERT_EQ(primaries.size(), 18u);
    ASSERT_EQ(accents.size(), 16u);
    // Red 500 with its shades 50 to 900, and red A200 with A100 to A700.
    EXPECT_EQ(primaries[0].main, QColor(0xF4, 0x43, 0x36));
    ASSERT_EQ(primaries[0].shades.size(), 10u);
    EXPECT_EQ(primaries[0].shades.front(), QColor(0xFF, 0xEB, 0xEE));
    EXPECT_EQ(primaries[0].shades.back(), QColor(0xB7, 0x1C, 0x1C));
    EXPECT_EQ(accents[0].main, QColor(0xFF, 0x52, 0x52));
    EXPECT_EQ(accents[0].shades.size(), 4u);
    // No black-and-white picker and no mixed list: black and white are the
    // custom colours (the overlay's defaults), each shade once.
    ASSERT_GE(customs.size(), 3u);
    EXPECT_EQ(customs[0].main, QColor(Qt::black));
    EXPECT_EQ(customs[1].main, QColor(Qt::white));
    for (const auto& swatch : customs) {
        for (size_t i = 0; i < swatch.shades.size(); ++i) {
            for (size_t j = i + 1; j < swatch.shades.size(); ++j) {
                EXPECT_NE(swatch.shades[i], swatch.shades[j]) << qPrintable(swatch.main.name());
            }
        }
    }
    // Shades run from light to dark around their colour.
    const auto around = ColourPickerState::shadesAround(QColor(0x33, 0x66, 0x99));
    ASSERT_EQ(around.size(), 10u);
    EXPECT_EQ(around[5], QColor(0x33, 0x66, 0x99));
    for (size_t i = 1; i < around.size(); ++i) {
        EXPECT_LT(around[i].lightness(), around[i - 1].lightness()) << i;
    }
}

TEST(ColourPicker, StartsWhereTheEditedColourIs)
{
    struct Case {
        const char* text;
        int kind;
        int swatch; // -1: on the wheel
        int shade;
        QString heading;
    };
    const Case cases[] = {
        {"#2196F3", ColourPickerState::Primary, 5, 5, "Select color shade"},        // blue 500
        {"#FF0D47A1", ColourPickerState::Primary, 5, 9, "Select color shade"},      // blue 900
        {"rgba(255, 64, 129, 0.50)", ColourPickerState::Accent, 1, 1, "Select color shade"}, // pink A200
        {"rgba(0, 0, 0, 0.95)", ColourPickerState::Custom, 0, 5, "Select color shade"},       // the default background
        {"#FFFFFF", ColourPickerState::Custom, 1, -2, "Select color shade"},                  // the default text
        {"rgb(18, 52, 86)", ColourPickerState::Wheel, -1, 5, "Selected color and its shades"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ColourPickerState picker;
        const QColor initial = OverlaySectionState::parseColor(QString::fromLatin1(c.text));
        picker.start(initial);
        EXPECT_EQ(picker.kind(), c.kind);
        EXPECT_EQ(picker.swatchIndex(), c.swatch);
        if (c.shade != -2) {
            EXPECT_EQ(picker.shadeIndex(), c.shade);
        }
        ASSERT_GE(picker.shadeIndex(), 0);
        EXPECT_EQ(picker.shades().at(picker.shadeIndex()).value<QColor>().rgb(), initial.rgb());
        EXPECT_EQ(picker.shadesHeading(), c.heading);
        EXPECT_EQ(rgba(picker.color()), rgba(initial)) << "nothing chosen yet";
    }
    // On the wheel: the colour's hue, saturation and brightness.
    ColourPickerState picker;
    picker.start(QColor(18, 52, 86));
    EXPECT_NEAR(picker.hue(), 210.0, 0.5);
    EXPECT_NEAR(picker.saturation(), (86.0 - 18.0) / 86.0, 0.01);
    EXPECT_NEAR(picker.value(), 86.0 / 255.0, 0.01);
}

TEST(ColourPicker, ChoicesChangeThePendingColourAndKeepItsOpacity)
{
    ColourPickerState picker;
    QSignalSpy changed(&picker, &ColourPickerState::changed);
    picker.start(OverlaySectionState::parseColor(QStringLiteral("rgba(0, 0, 0, 0.95)")));

    // A primary colour, then one of its shades.
    picker.setKind(ColourPickerState::Primary);
    EXPECT_EQ(picker.swatchIndex(), -1) << "black is no primary colour";
    EXPECT_EQ(rgba(picker.color()), QStringLiteral("rgba(0, 0, 0, 0.95)")) << "a change of kind chooses nothing";
    picker.chooseSwatch(9); // green
    EXPECT_EQ(rgba(picker.color()), QStringLiteral("rgba(76, 175, 80, 0.95)"));
    EXPECT_EQ(picker.shadeIndex(), 5);
    EXPECT_EQ(picker.shades().size(), 10);
    picker.chooseShade(9);
    EXPECT_EQ(rgba(picker.color()), QStringLiteral("rgba(27, 94, 32, 0.95)"));
    EXPECT_EQ(picker.swatchIndex(), 9);

    // An accent: four shades.
    picker.setKind(ColourPickerState::Accent);
    picker.chooseSwatch(5); // blue A200
    EXPECT_EQ(rgba(picker.color()), QStringLiteral("rgba(68, 138, 255, 0.95)"));
    EXPECT_EQ(picker.shades().size(), 4);
    picker.chooseShade(3);
    EXPECT_EQ(rgba(picker.color()), QStringLiteral("rgba(41, 98, 255, 0.95)"));

    // Back to the primaries: the current colour is no primary shade, so none is marked.
    picker.setKind(ColourPickerState::Primary);
    EXPECT_EQ(picker.swatchIndex(), -1);
    EXPECT_EQ(picker.shadeIndex(), -1);
    EXPECT_TRUE(picker.shades().isEmpty());

    // The wheel takes the current colour, then a point on it; its shades follow.
    picker.setKind(ColourPickerState::Wheel);
    EXPECT_EQ(picker.shadesHeading(), QStringLiteral("Selected color and its shades"));
    EXPECT_EQ(picker.shades().at(5).value<QColor>().rgb(), QColor(41, 98, 255).rgb());
    picker.setWheel(120, 1, 1);
    EXPECT_EQ(rgba(picker.color()), QStringLiteral("rgba(0, 255, 0, 0.95)"));
    EXPECT_EQ(picker.shades().at(5).value<QColor>().rgb(), QColor(0, 255, 0).rgb());
    picker.chooseShade(0);
    EXPECT_EQ(picker.kind(), ColourPickerState::Wheel);
    QColor palest = ColourPickerState::shadesAround(QColor(0, 255, 0)).front();
    EXPECT_GT(palest.red(), 200);
    palest.setAlphaF(0.95f);
    EXPECT_EQ(rgba(picker.color()), rgba(palest));
    EXPECT_EQ(picker.shades().at(5).value<QColor>().rgb(), QColor(0, 255, 0).rgb()) << "a shade keeps the wheel's colour";

    // The opacity, then another colour: the opacity stays.
    picker.setOpacity(0.5);
    picker.setKind(ColourPickerState::Custom);
    picker.chooseSwatch(1);
    EXPECT_EQ(rgba(picker.color()), QStringLiteral("rgba(255, 255, 255, 0.50)"));

    // Out of range: nothing changes.
    const QString before = rgba(picker.color());
    picker.chooseSwatch(99);
    picker.chooseShade(-1);
    picker.setKind(7);
    EXPECT_EQ(rgba(picker.color()), before);
    EXPECT_EQ(picker.kind(), ColourPickerState::Custom);
    EXPECT_GT(changed.count(), 0);
}
