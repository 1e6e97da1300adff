/*
 * Checks the theme palettes, the contrast correction applied when colours are drawn, the change
 * notices and the storing of the chosen theme. The current theme is static state shared by all
 * AppColors objects, so the fixture resets it around each test. Applying a theme switches the
 * palette and also stores the id through ThemePreferences. resetForTests forgets the palette but
 * leaves the stored id, so a reset followed by loadSavedTheme acts as a restart. The last test
 * fills a small disk to see what a failed save does to the shared preference file.
 */
#include "core/preference_file.h"
#include "play/play_store.h"
#include "support/full_disk.h"
#include "support/test_env.h"
#include "ui/widgets/app_colors.h"
#include "ui/widgets/theme_preferences.h"
#include "ui_log_capture.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// One colour role with its expected value in each theme. Position i in `values` belongs to entry i
// of AppColors::themeIds().
struct PaletteRow {
    QString name;
    QStringList values; // one per theme, in selector order
};

// Reads the expected palettes from a text file split at spaces. If the file cannot be opened the
// result is empty, and the caller's check of the row count ends the test.
std::vector<PaletteRow> readPaletteFixture()
{
    QFile file(QStringLiteral(VARNHOLD_TEST_FIXTURES "/palettes.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<PaletteRow> rows;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A row is a role name and eight theme values, nine parts in all. Lines of another length,
        // such as blank ones, are skipped without a word, so a damaged row shows up only as a
        // wrong row count.
        if (parts.size() == 9) {
            rows.push_back({parts.first(), parts.mid(1)});
        }
    }
    return rows;
}

// Alpha, red, green and blue as eight upper-case digits. The zero padding matters for low alpha:
// 0x00FF00FF gives "00FF00FF", not "FF00FF".
QString hex(QRgb value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }

class AppColorsTest : public ::testing::Test {
protected:
    void SetUp() override { AppColors::resetForTests(); }
    void TearDown() override
    {
        // The callback may hold references to a finished test's local counters. Dropping it keeps
        // a later theme change from writing to them.
        AppColors::registerThemeChangeCallback({});
        AppColors::resetForTests();
    }
    // As a member it exists before SetUp and outlasts TearDown, so each test starts with a
    // preference folder of its own.
    test::TempDataDir m_dataDir;
};

} // namespace

TEST_F(AppColorsTest, EveryPaletteMatchesTheTableValueForValue)
{
    const auto rows = readPaletteFixture();
    ASSERT_EQ(rows.size(), 32u);
    const QStringList ids = AppColors::themeIds();
    ASSERT_EQ(ids.size(), 8);
    // Switching back and forth must give exactly the table's values.
    for (int pass = 0; pass < 2; ++pass) {
        for (int theme = 0; theme < ids.size(); ++theme) {
            AppColors::applyTheme(ids[theme]);
            ASSERT_EQ(AppColors::currentThemeId(), ids[theme]);
            for (int role = 0; role < kColorRoleCount; ++role) {
                // Rows are matched to roles by position. A wrong name means the two lists are out
                // of step, so the test stops instead of reporting every later value as wrong.
                ASSERT_EQ(AppColors::colorName(static_cast<ColorRole>(role)), rows[role].name);
                EXPECT_EQ(hex(AppColors::color(static_cast<ColorRole>(role)).rgba()), rows[role].values[theme])
                    << qPrintable(ids[theme]) << " " << qPrintable(rows[role].name);
            }
        }
    }
    // The named setters must lead to the same palettes as the ids do.
    AppColors::setCreamTheme();
    EXPECT_EQ(AppColors::primaryText().rgba(), 0xFF1A1A1Au);
    AppColors::setMatrixTheme();
    EXPECT_EQ(AppColors::primaryText().rgba(), 0xFF00EE00u);
}

// Text at 4.5:1 against every background it is drawn on, in every theme, as
// the screens bind it; icons drawn in the text colours need 3:1 and so read
// too. A palette colour that already reads is drawn as it is.
TEST_F(AppColorsTest, TextReadsOnItsBackgroundsInEveryTheme)
{
    // Fixed points of the contrast formula. Black on white is (1 + 0.05) / (0 + 0.05) = 21, and
    // the grey #777777 on white falls just short of 4.5.
    EXPECT_NEAR(AppColors::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(AppColors::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    // A fully transparent colour is laid over its background before measuring, which leaves two
    // equal colours and a ratio of 1.
    EXPECT_NEAR(AppColors::contrastRatio(QColor(0, 0, 0, 0), QColor(0x12, 0x34, 0x56)), 1.0, 0.001);
    // The measured faults: the cream theme's white title on its title bar, the
    // dark theme's muted hints on a dialog.
    EXPECT_LT(AppColors::contrastRatio(Qt::white, QColor(0xFFD4B89A)), 3.0);
    EXPECT_GE(AppColors::contrastRatio(AppColors::readableOn(Qt::white, QColor(0xFFD4B89A)), QColor(0xFFD4B89A)), 4.5);

    AppColors colors;
    for (const QString& id : AppColors::themeIds()) {
        AppColors::applyTheme(id);
        // The palette as defined, before any correction for contrast. The properties read below
        // give the corrected colours.
        const Palette& palette = AppColors::paletteFor(id);
        for (const auto& rule : AppColors::contrastRules()) {
            const QString role = AppColors::colorName(rule.foreground);
            // Read by property name, the way a QML binding does, so the role's name has to be the
            // property's name too.
            const QColor drawn = colors.property(role.toUtf8().constData()).value<QColor>();
            EXPECT_EQ(drawn.rgba(), AppColors::readableIn(palette, rule.foreground)) << qPrintable(id + " " + role);
            // Stays true only while the palette colour reads on every background of the rule. With
            // a minimum of 4.5, ratios of 5.0 and 4.2 make it false, and the colour may then be
            // changed.
            bool readsAsItIs = true;
            for (ColorRole background : rule.backgrounds) {
                const QColor under = QColor::fromRgba(palette[static_cast<int>(background)]);
                EXPECT_GE(AppColors::contrastRatio(drawn, under), rule.minimum)
                    << qPrintable(id + " " + role + " on " + AppColors::colorName(background));
                readsAsItIs = readsAsItIs
                              && AppColors::contrastRatio(QColor::fromRgba(palette[static_cast<int>(rule.foreground)]),
                                                          under) >= rule.minimum;
            }
            if (readsAsItIs) {
                EXPECT_EQ(drawn.rgba(), palette[static_cast<int>(rule.foreground)]) << qPrintable(id + " " + role);
            }
        }
        // Chosen chips and avatars: text on the accent fill.
        const QColor accent = QColor::fromRgba(palette[static_cast<int>(ColorRole::AccentColor)]);
        EXPECT_GE(AppColors::contrastRatio(colors.property("onAccentText").value<QColor>(), accent), 4.5) << qPrintable(id);
    }
}

TEST_F(AppColorsTest, DerivedColoursFollowTheirBase)
{
    for (const QString& id : AppColors::themeIds()) {
        const Palette& p = AppColors::paletteFor(id);
        auto at = [&](ColorRole role) { return p[static_cast<int>(role)]; };
        // The opacity becomes a rounded alpha value: 30% of 255 is 76.5, so 77, and 10% is 25.5,
        // so 26. Red, green and blue stay those of the base colour.
        EXPECT_EQ(at(ColorRole::PrimaryTextWithOpacity30), qRgba(qRed(at(ColorRole::PrimaryText)), qGreen(at(ColorRole::PrimaryText)), qBlue(at(ColorRole::PrimaryText)), 77)) << qPrintable(id);
        EXPECT_EQ(at(ColorRole::PrimaryTextWithOpacity10), qRgba(qRed(at(ColorRole::PrimaryText)), qGreen(at(ColorRole::PrimaryText)), qBlue(at(ColorRole::PrimaryText)), 26)) << qPrintable(id);
        EXPECT_EQ(at(ColorRole::SecondaryTextWithOpacity30), qRgba(qRed(at(ColorRole::SecondaryText)), qGreen(at(ColorRole::SecondaryText)), qBlue(at(ColorRole::SecondaryText)), 77)) << qPrintable(id);
        const bool cream = id == QLatin1String("cream");
        // The shadow's base colour depends on the theme: black for standard_dark and matrix, a
        // fixed dark grey for cream, and the theme's own background for the rest. Cream also has
        // the weaker alphas, 51 and 26 in place of 77 and 51.
        const QRgb base = id == QLatin1String("standard_dark") || id == QLatin1String("matrix") ? 0xFF000000u
                          : cream ? 0xFF1A1A1Au
                                  : at(ColorRole::PrimaryBackground);
        EXPECT_EQ(at(ColorRole::ShadowColor), qRgba(qRed(base), qGreen(base), qBlue(base), cream ? 51 : 77)) << qPrintable(id);
        EXPECT_EQ(at(ColorRole::LightShadowColor), qRgba(qRed(base), qGreen(base), qBlue(base), cream ? 26 : 51)) << qPrintable(id);
    }
}

// Nothing has been applied or loaded at this point, so the first read itself must provide a
// palette.
TEST_F(AppColorsTest, FirstReadIsStandardDark)
{
    EXPECT_EQ(AppColors::currentThemeId(), QStringLiteral("standard_dark"));
    EXPECT_EQ(AppColors::primaryBackground().rgba(), 0xFF121212u);
}

TEST_F(AppColorsTest, UnknownIdsApplyDarkButAreStoredUnchanged)
{
    // "Cream" differs from a real id only in its capital letter, which shows that ids are matched
    // by case.
    for (const QString& id : {QStringLiteral("Cream"), QString(), QStringLiteral("sunset")}) {
        // Moves away from dark first, so that the dark palette afterwards must come from the
        // unknown id and not from the previous pass.
        AppColors::setOceanTheme();
        AppColors::applyTheme(id);
        EXPECT_EQ(AppColors::currentThemeId(), QStringLiteral("standard_dark"));
        EXPECT_EQ(AppColors::cardBackground().rgba(), 0xFF141318u);
        EXPECT_EQ(test::run(ThemePreferences::getSelectedTheme()), id);
    }
}

TEST_F(AppColorsTest, SavedThemeIsAppliedAtStartAndPersists)
{
    // No id has been stored yet in this test's folder, so loading gives the default.
    test::run(AppColors::loadSavedTheme());
    EXPECT_EQ(AppColors::currentThemeId(), QStringLiteral("standard_dark"));

    AppColors::applyTheme(QStringLiteral("forest"));
    AppColors::resetForTests(); // a new run of the program
    test::run(AppColors::loadSavedTheme());
    EXPECT_EQ(AppColors::currentThemeId(), QStringLiteral("forest"));
    // Opens the file with QSettings directly, so the key and the INI format are checked without
    // relying on ThemePreferences for both writing and reading.
    QSettings settings(ThemePreferences::preferencesFilePath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("selected_theme")).toString(), QStringLiteral("forest"));

    // A stored id outside the eight gives the dark palette while it stays stored.
    AppColors::applyTheme(QStringLiteral("Cream"));
    AppColors::resetForTests();
    test::run(AppColors::loadSavedTheme());
    EXPECT_EQ(AppColors::currentThemeId(), QStringLiteral("standard_dark"));
    EXPECT_EQ(test::run(ThemePreferences::getSelectedTheme()), QStringLiteral("Cream"));
}

TEST_F(AppColorsTest, EveryApplicationNotifiesEvenWhenAlreadyCurrent)
{
    int callbacks = 0;
    AppColors::registerThemeChangeCallback([&]() { ++callbacks; });
    AppColors colors;
    QSignalSpy spy(&colors, &AppColors::themeChanged);
    AppColors::applyTheme(QStringLiteral("berry"));
    // The same id again is not filtered out: both the callback and the signal count two.
    AppColors::applyTheme(QStringLiteral("berry"));
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(spy.count(), 2);
    // A new registration replaces the old one.
    int second = 0;
    AppColors::registerThemeChangeCallback([&]() { ++second; });
    // A named setter counts as an application too. Only the new callback sees it, so the first
    // counter stays at 2.
    AppColors::setBrickTheme();
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(second, 1);
}

TEST_F(AppColorsTest, UnreadablePreferenceStoreFallsBackToDark)
{
    test::UiLogCapture log;
    // A folder where the preference file should be makes the store fail.
    QDir().mkpath(ThemePreferences::preferencesFilePath());
    EXPECT_EQ(test::run(ThemePreferences::getSelectedTheme()), QStringLiteral("standard_dark"));
    // The failed save must end normally. Its only trace is the log line looked for below.
    test::run(ThemePreferences::saveSelectedTheme(QStringLiteral("ocean")));
    bool sawGetError = false;
    bool sawSaveError = false;
    for (const QString& line : log.lines()) {
        sawGetError |= line.startsWith(QStringLiteral("SEVERE Error getting selected theme: "));
        sawSaveError |= line.startsWith(QStringLiteral("SEVERE Error saving selected theme: "));
    }
    EXPECT_TRUE(sawGetError);
    EXPECT_TRUE(sawSaveError);
}

TEST_F(AppColorsTest, PreviewsAndLabels)
{
    EXPECT_EQ(AppColors::themeLabel(QStringLiteral("standard_dark")), QStringLiteral("Dark"));
    EXPECT_EQ(AppColors::themeLabel(QStringLiteral("cyberpunk")), QStringLiteral("Cyberpunk"));
    EXPECT_EQ(AppColors::previewColors(QStringLiteral("cyberpunk"))[2], 0xFF818A8Eu);
    EXPECT_EQ(AppColors::previewColors(QStringLiteral("matrix"))[2], 0xFF00FF00u);
    // An unknown id previews as the dark theme, in line with what applyTheme does with it.
    EXPECT_EQ(AppColors::previewColors(QStringLiteral("nope")), AppColors::previewColors(QStringLiteral("standard_dark")));
}

// The theme shares the preference file with the play view's texts: a save the
// disk cannot take is logged and leaves every stored text as it was.
TEST_F(AppColorsTest, AThemeSaveOnAFullDiskLeavesThePreferenceFileWhole)
{
    int refused = 0;
    // The text stored below has 20000 characters. The first four amounts are less than one byte
    // for each of them, and the last, 24576, is more, so the save meets both scarce and ample
    // room.
    for (const qint64 free : {0, 8192, 12288, 16384, 24576}) {
        SCOPED_TRACE(testing::Message() << free << " B free");
        // A new file system for each amount, so what one pass fills or writes cannot affect the
        // next.
        test::SmallFileSystem disk(512 * 1024);
        if (!disk.mounted()) {
            // Mounting may not be possible on every machine; the test is then skipped, not failed.
            GTEST_SKIP() << "no small file system can be mounted here";
        }
        // Moves the data folder onto the small disk, so the preference path must be asked for
        // after this line. Declared after the disk, it is cleaned up first.
        const test::TempDataDir data(disk.path());
        const QString path = ThemePreferences::preferencesFilePath();
        // The play text and a first theme are written while there is room, so the file already
        // holds both when the disk fills up.
        IniPlayStore(path).write(QStringLiteral("opponent_list_xml"), QString(20000, u'o'));
        test::run(ThemePreferences::saveSelectedTheme(QStringLiteral("forest")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        disk.fillLeaving(free);
        // Started after the first save, so the log holds only what the second one reports.
        test::UiLogCapture log;
        test::run(ThemePreferences::saveSelectedTheme(QStringLiteral("berry")));
        disk.free();
        const bool saidFull =
            log.lines().filter(QStringLiteral("SEVERE Error saving selected theme: The disk is full")).size() == 1;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        // Two results are accepted. Either the save was refused and the file is the same byte for
        // byte, or it went through and both texts are complete.
        if (saidFull) {
            ++refused;
            EXPECT_EQ(after, before);
            continue;
        }
        // Saved: read from the disk itself, every text whole.
        const PreferenceValues stored = parsePreferenceIni(after);
        EXPECT_EQ(stored.value(QStringLiteral("opponent_list_xml")), QString(20000, u'o'));
        EXPECT_EQ(stored.value(QStringLiteral("selected_theme")), QStringLiteral("berry"));
    }
    // Without at least one refusal, the loop would have passed without trying a full disk at all.
    EXPECT_GT(refused, 0);
}
