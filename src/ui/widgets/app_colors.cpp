/*
 * Holds the built-in palettes and one process-wide theme state that the AppColors instances share.
 * Setting a theme copies its palette into that state, then runs the registered callback and emits
 * themeChanged on the live instances, so bound views read the new colours. A second part measures
 * contrast and moves a colour toward white or black until it reads well on its backgrounds; the
 * role rules and the control colours are built on it. The state and the instance list are plain
 * statics without a lock, so they have to be used from one thread.
 */
#include "ui/widgets/app_colors.h"

#include "ui/widgets/theme_preferences.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <vector>

namespace varnhold {

namespace {

// Ids in the selector's order; the palette table below follows it.
const char* const kThemeIds[] = {"standard_dark", "cream", "ocean", "berry",
                                  "brick", "forest", "cyberpunk", "matrix"};
// Matched to kThemeIds by position, so both arrays must keep the same order.
const char* const kThemeLabels[] = {"Dark", "Cream", "Ocean", "Berry",
                                     "Brick", "Forest", "Cyberpunk", "Matrix"};
// Sizes the palette and preview tables and bounds the search in themeIndex. The id and label
// arrays size themselves, so a new theme needs an entry in all four tables as well as a higher
// count; otherwise the search would read past the ids.
constexpr int kThemeCount = 8;

// Each row is indexed by ColorRole and written as 0xAARRGGBB. The last three entries repeat the
// primary and secondary text colours with alpha 0x4D (77/255, about 30%) or 0x1A (26/255, about
// 10%), so a changed text colour has to be changed there too.
const Palette kPalettes[kThemeCount] = {
    // "standard_dark"
    {{0xFF121212, 0xFF1A1A1A, 0xFF141318, 0xFF1D1C22,
      0xFF222222, 0xFF292929, 0xFFF5F5F5, 0xFFE0E0E0,
      0xFF121212, 0xFFCCCCCC, 0xFFE0E0E0, 0xFF222222,
      0xFFD0D0D0, 0xFF1A1A1A, 0xFF222222, 0xFF232323,
      0xFF391111, 0xFFFF5252, 0xFFCACACA, 0xFFAAAAAA,
      0xFF383838, 0x4D000000, 0x33000000, 0xFFD6D6D6,
      0xFF255063, 0xFF6A2A2D, 0xFF25634C, 0xFF255063,
      0xFF757575, 0x4DF5F5F5, 0x1AF5F5F5, 0x4DE0E0E0}},
    // "cream"
    {{0xFFF1E3D3, 0xFFD4B89A, 0xFFF5E8D8, 0xFFD8C8B8,
      0xFFF2D0A9, 0xFFE0C099, 0xFF1A1A1A, 0xFF3A3A3A,
      0xFF1A1A1A, 0xFFF2D0A9, 0xFFE0C099, 0xFFF5E8D8,
      0xFF6B6B6B, 0xFFD4B89A, 0xFFF5E8D8, 0xFFF1E3D3,
      0xFFF5E0E0, 0xFFB71C1C, 0xFF99C1B9, 0xFF8EB3AB,
      0xFFC4A88A, 0x331A1A1A, 0x1A1A1A1A, 0xFFD88C9A,
      0xFF8E7DBE, 0xFF9F4D52, 0xFF3B9A76, 0xFF3B7A9A,
      0xFF5A5A5A, 0x4D1A1A1A, 0x1A1A1A1A, 0x4D3A3A3A}},
    // "ocean"
    {{0xFF0A1419, 0xFF1A2A35, 0xFF1E2A35, 0xFF2A3A45,
      0xFF2A3A45, 0xFF3A4A55, 0xFFE8F4F8, 0xFFB8D4E0,
      0xFF0A1419, 0xFF9AC0D8, 0xFF689EC0, 0xFF2A3A45,
      0xFF7BA4C0, 0xFF1A2A35, 0xFF3A5A75, 0xFF2A3A45,
      0xFF391111, 0xFFFF5252, 0xFFAAAAAA, 0xFFAAAAAA,
      0xFF4A5A65, 0x4D0A1419, 0x330A1419, 0xFFD6D6D6,
      0xFF9AC0D8, 0xFF6A2A2D, 0xFF25634C, 0xFF255063,
      0xFF757575, 0x4DE8F4F8, 0x1AE8F4F8, 0x4DB8D4E0}},
    // "berry"
    {{0xFF2A1A2A, 0xFF3A2A3A, 0xFF3A2A3A, 0xFF4A3A4A,
      0xFF4A3A4A, 0xFF5A4A5A, 0xFFD4DCCD, 0xFFEFAAC4,
      0xFF2A1A2A, 0xFFCC92A9, 0xFFBD939C, 0xFF3A2A3A,
      0xFF8B919E, 0xFF2A1A2A, 0xFF4A3A4A, 0xFF3A2A3A,
      0xFF391111, 0xFFFF5252, 0xFFAAAAAA, 0xFFAAAAAA,
      0xFF5A4A5A, 0x4D2A1A2A, 0x332A1A2A, 0xFFD6D6D6,
      0xFFCC92A9, 0xFF6A2A2D, 0xFF25634C, 0xFF255063,
      0xFF757575, 0x4DD4DCCD, 0x1AD4DCCD, 0x4DEFAAC4}},
    // "brick"
    {{0xFF2A1A1A, 0xFF3A1A1A, 0xFF3A1A1A, 0xFF4A2A2A,
      0xFF4A2A2A, 0xFF5A3A3A, 0xFFF8F0E8, 0xFFE0C8B8,
      0xFF2A1A1A, 0xFFE6A98D, 0xFFB0A47B, 0xFF3A1A1A,
      0xFFB0A47B, 0xFF2A1A1A, 0xFF4A2A2A, 0xFF3A1A1A,
      0xFF391111, 0xFFFF5252, 0xFFAAAAAA, 0xFFAAAAAA,
      0xFF5A3A3A, 0x4D2A1A1A, 0x332A1A1A, 0xFFD6D6D6,
      0xFFE6A98D, 0xFF6A2A2D, 0xFF25634C, 0xFF255063,
      0xFF757575, 0x4DF8F0E8, 0x1AF8F0E8, 0x4DE0C8B8}},
    // "forest"
    {{0xFF1A2A1A, 0xFF2A3A2A, 0xFF2A3A2A, 0xFF3A4A3A,
      0xFF3A4A3A, 0xFF4A5A4A, 0xFFF8F0E8, 0xFFE0C8B8,
      0xFF1A2A1A, 0xFFCFA379, 0xFFB69877, 0xFF2A3A2A,
      0xFFB0A47B, 0xFF1A2A1A, 0xFF3A4A3A, 0xFF2A3A2A,
      0xFF391111, 0xFFFF5252, 0xFFAAAAAA, 0xFFAAAAAA,
      0xFF4A5A4A, 0x4D1A2A1A, 0x331A2A1A, 0xFFD6D6D6,
      0xFFCFA379, 0xFF6A2A2D, 0xFF25634C, 0xFF255063,
      0xFF757575, 0x4DF8F0E8, 0x1AF8F0E8, 0x4DE0C8B8}},
    // "cyberpunk"
    {{0xFF0A0A1A, 0xFF1A0A2A, 0xFF764D5F, 0xFF4B2B61,
      0xFF7D6B89, 0xFF8973A0, 0xFFF8F0E8, 0xFF718489,
      0xFF0A0A1A, 0xFFBAC3C7, 0xFF98B1B8, 0xFF1A0A2A,
      0xFF4361EE, 0xFF0A0A1A, 0xFF7209B7, 0xFF1A0A2A,
      0xFF391111, 0xFFFF5252, 0xFFAAAAAA, 0xFFAAAAAA,
      0xFF3A0CA3, 0x4D0A0A1A, 0x330A0A1A, 0xFFD6D6D6,
      0xFFBAC3C7, 0xFF6A2A2D, 0xFF25634C, 0xFF255063,
      0xFF757575, 0x4DF8F0E8, 0x1AF8F0E8, 0x4D718489}},
    // "matrix"
    {{0xFF000000, 0xFF0A0A0A, 0xFF0A0A0A, 0xFF00DD00,
      0xFF0A0A0A, 0xFF00DD00, 0xFF00EE00, 0xFF00AA00,
      0xFF00AA00, 0xFF0A0A0A, 0xFF00DD00, 0xFF0A0A0A,
      0xFF00AA00, 0xFF000000, 0xFF0A0A0A, 0xFF0A0A0A,
      0xFF391111, 0xFFFF5252, 0xFF0A0A0A, 0xFF0A0A0A,
      0xFF00DD00, 0x4D000000, 0x33000000, 0xFF000000,
      0xFF00AA00, 0xFF6A2A2D, 0xFF25634C, 0xFF255063,
      0xFF757575, 0x4D00EE00, 0x1A00EE00, 0x4D00AA00}},
};

// The selector's three bars per theme, in the order of kThemeIds. They are separate values, not
// read from the palettes: cream's middle bar 0xFFF8F0E8 does not occur in its palette. A palette
// edit therefore leaves the preview as it was.
const std::array<QRgb, 3> kPreviews[kThemeCount] = {
    {0xFF121212, 0xFF141318, 0xFF222222},
    {0xFFF1E3D3, 0xFFF8F0E8, 0xFFF2D0A9},
    {0xFF0A1419, 0xFF1E2A35, 0xFF2A3A45},
    {0xFF2A1A2A, 0xFF3A2A3A, 0xFF4A3A4A},
    {0xFF2A1A1A, 0xFF3A1A1A, 0xFF4A2A2A},
    {0xFF1A2A1A, 0xFF2A3A2A, 0xFF3A4A3A},
    {0xFF0A0A1A, 0xFF764D5F, 0xFF818A8E},
    {0xFF000000, 0xFF0A0A0A, 0xFF00FF00},
};

// Indexed by the ColorRole value, so the order must follow the enum. A name left out would not
// stop the build; the last entries would just be empty strings.
const QString kColorNames[kColorRoleCount] = {
    QStringLiteral("primaryBackground"),
    QStringLiteral("secondaryBackground"),
    QStringLiteral("cardBackground"),
    QStringLiteral("cardBorder"),
    QStringLiteral("secondaryCardBackground"),
    QStringLiteral("secondaryCardBorder"),
    QStringLiteral("primaryText"),
    QStringLiteral("secondaryText"),
    QStringLiteral("darkText"),
    QStringLiteral("listItemBackground"),
    QStringLiteral("listItemBorder"),
    QStringLiteral("modalBackground"),
    QStringLiteral("gray"),
    QStringLiteral("darkBackground"),
    QStringLiteral("dropdownBackground"),
    QStringLiteral("rosterEditorBackground"),
    QStringLiteral("errorBackground"),
    QStringLiteral("errorText"),
    QStringLiteral("pointsBackground"),
    QStringLiteral("pointsBackgroundAlt"),
    QStringLiteral("tooltipBorder"),
    QStringLiteral("shadowColor"),
    QStringLiteral("lightShadowColor"),
    QStringLiteral("chipBackground"),
    QStringLiteral("accentColor"),
    QStringLiteral("opponentTurnStratagem"),
    QStringLiteral("eitherPlayerStratagem"),
    QStringLiteral("yourTurnStratagem"),
    QStringLiteral("mutedText"),
    QStringLiteral("primaryTextWithOpacity30"),
    QStringLiteral("primaryTextWithOpacity10"),
    QStringLiteral("secondaryTextWithOpacity30"),
};

// The match is exact, case included. On -1 the callers choose their own fallback: paletteFor and
// previewColors take the first theme, themeLabel gives an empty string.
int themeIndex(const QString& themeId)
{
    for (int i = 0; i < kThemeCount; ++i) {
        if (themeId == QLatin1String(kThemeIds[i])) {
            return i;
        }
    }
    return -1;
}

struct ThemeState {
    // Created as "standard_dark" on first read, before any theme is applied.
    Palette palette = kPalettes[0];
    QString currentThemeId = QStringLiteral("standard_dark");
    // There is room for one callback; registering another replaces it.
    std::function<void()> callback;
};

ThemeState& state()
{
    static ThemeState s;
    return s;
}

// Holds plain pointers. The constructor adds an instance and the destructor removes it, so an
// entry never outlives its object.
std::vector<AppColors*>& liveInstances()
{
    static std::vector<AppColors*> s;
    return s;
}

} // namespace

AppColors::AppColors(QObject* parent) : QObject(parent) { liveInstances().push_back(this); }

AppColors::~AppColors() { std::erase(liveInstances(), this); }

// Gives the palette's colour as it stands, without the contrast correction that readable()
// applies. The role is used as an index unchecked.
QColor AppColors::color(ColorRole role)
{
    return QColor::fromRgba(state().palette[static_cast<int>(role)]);
}

QString AppColors::currentThemeId() { return state().currentThemeId; }

namespace {

// Turns an sRGB channel of 0 to 255 into linear light, as the WCAG luminance formula needs. Dark
// values lie on a straight line, the others on a power curve: 10/255 is 0.0392 and is divided by
// 12.92, while 11/255 is 0.0431 and takes the curve.
double channel(double value)
{
    value /= 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white 1. Alpha is ignored here, which is why
// contrastRatio blends the foreground first.
double luminance(const QColor& c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// At t = 0 this is `from`, at t = 1 the channels of `to`. The alpha of `from` is kept, so a
// translucent colour stays translucent and may miss the wanted contrast even at the end.
QColor mix(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t), from.alphaF());
}

// The colour moved toward white or black by the least step that reads at
// `minimum` on every background; where neither end reaches it, the end that
// reads best.
QColor readableOnAll(const QColor& color, const std::vector<QColor>& backgrounds, double minimum)
{
    // A colour is only as good as its ratio on the least favourable background. The start value
    // lies above 21, the highest ratio there is, so the first background replaces it; with no
    // backgrounds, any colour up to a minimum of 100 passes unchanged.
    auto worst = [&](const QColor& c) {
        double ratio = 100;
        for (const QColor& background : backgrounds) {
            ratio = std::min(ratio, AppColors::contrastRatio(c, background));
        }
        return ratio;
    };
    if (worst(color) >= minimum) {
        return color;
    }
    // Each step goes 1/64 further, and step 64 is pure white or black. In standard_dark the muted
    // text 0x757575 has a ratio of about 3.4 on 0x232323, its worst surface; step 9 gives about
    // 4.4, and step 10, near 0x8B8B8B, passes 4.5 and is returned.
    constexpr int kSteps = 64;
    QColor best = color;
    double bestRatio = worst(color);
    for (int step = 1; step <= kSteps; ++step) {
        // Both directions are tried at the same distance, since the backgrounds may be dark or
        // light. White comes first, so it wins when both pass at one step.
        for (const QColor end : {QColor(Qt::white), QColor(Qt::black)}) {
            const QColor candidate = mix(color, end, double(step) / kSteps);
            const double ratio = worst(candidate);
            if (ratio >= minimum) {
                return candidate;
            }
            // The strict comparison keeps the candidate nearest the original when later ones only
            // equal it.
            if (ratio > bestRatio) {
                best = candidate;
                bestRatio = ratio;
            }
        }
    }
    return best;
}

} // namespace

// The foreground is first blended over the background by its alpha, giving the colour as seen; the
// background itself is taken as opaque. Ordering the two luminances makes the ratio at least 1
// whichever is brighter: white on black is (1 + 0.05) / (0 + 0.05) = 21.
double AppColors::contrastRatio(const QColor& foreground, const QColor& background)
{
    const double a = foreground.alphaF();
    const QColor drawn = QColor::fromRgbF(float(foreground.redF() * a + background.redF() * (1 - a)),
                                          float(foreground.greenF() * a + background.greenF() * (1 - a)),
                                          float(foreground.blueF() * a + background.blueF() * (1 - a)));
    const double l1 = luminance(drawn);
    const double l2 = luminance(background);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

QColor AppColors::readableOn(const QColor& color, const QColor& background, double minimum)
{
    return readableOnAll(color, {background}, minimum);
}

const std::vector<AppColors::ContrastRule>& AppColors::contrastRules()
{
    using R = ColorRole;
    // The surfaces that screens, cards, dialogs and menus are drawn on.
    static const std::vector<ColorRole> surfaces = {R::PrimaryBackground,  R::SecondaryBackground,
                                                    R::CardBackground,     R::ModalBackground,
                                                    R::RosterEditorBackground, R::SecondaryCardBackground,
                                                    R::DropdownBackground};
    // readableIn uses the first rule whose foreground matches, so a second rule for the same role
    // would have no effect. Roles without a rule keep their palette colour.
    static const std::vector<ContrastRule> rules = {
        {R::PrimaryText, surfaces, 4.5},
        {R::SecondaryText, surfaces, 4.5},
        {R::MutedText, surfaces, 4.5},
        {R::ErrorText, [] {
             // Error text appears on the ordinary surfaces as well as in its own box, so a copy of
             // the list gets that one background more.
             auto backgrounds = surfaces;
             backgrounds.push_back(R::ErrorBackground);
             return backgrounds;
         }(), 4.5},
        // Dark text is for the light chips, points boxes and list rows.
        {R::DarkText, {R::ListItemBackground, R::PointsBackground, R::PointsBackgroundAlt, R::ChipBackground}, 4.5},
    };
    return rules;
}

// Works on the palette passed in and not on the shared state, so a theme can be examined without
// being applied.
QRgb AppColors::readableIn(const Palette& palette, ColorRole role)
{
    const QColor colour = QColor::fromRgba(palette[static_cast<int>(role)]);
    for (const ContrastRule& rule : contrastRules()) {
        if (rule.foreground == role) {
            std::vector<QColor> backgrounds;
            for (ColorRole background : rule.backgrounds) {
                backgrounds.push_back(QColor::fromRgba(palette[static_cast<int>(background)]));
            }
            return readableOnAll(colour, backgrounds, rule.minimum).rgba();
        }
    }
    return colour.rgba();
}

// Worked out anew on each call and not cached, so the result follows the current theme.
QColor AppColors::readable(ColorRole role) { return QColor::fromRgba(readableIn(state().palette, role)); }

// controlColorsFor makes the switch colours read on these three together, so a switch looks the
// same on each of them.
std::vector<ColorRole> AppColors::switchSurfaces()
{
    return {ColorRole::PrimaryBackground, ColorRole::CardBackground, ColorRole::ModalBackground};
}

// The order of the steps matters, as later colours are fitted to earlier ones: the knob to the
// corrected track, the item text to the hover colour, the current row's text to its corrected
// fill. An unknown id gets the first palette.
AppColors::ControlColors AppColors::controlColorsFor(const QString& themeId)
{
    const Palette& palette = paletteFor(themeId);
    const auto colour = [&palette](ColorRole role) { return QColor::fromRgba(palette[static_cast<int>(role)]); };
    std::vector<QColor> surfaces;
    for (ColorRole role : switchSurfaces()) {
        surfaces.push_back(colour(role));
    }
    ControlColors c;
    // Shapes such as tracks, outlines and fills are held to 3.0 and text to 4.5, the WCAG AA
    // minimums for interface parts and normal text.
    c.switchOnTrack = readableOnAll(colour(ColorRole::AccentColor), surfaces, 3.0);
    c.switchOnKnob = readableOnAll(Qt::white, {c.switchOnTrack}, 3.0);
    c.switchOffOutline = readableOnAll(colour(ColorRole::MutedText), surfaces, 3.0);
    c.switchOffKnob = c.switchOffOutline;

    const QColor list = colour(ColorRole::ModalBackground);
    const QColor tint = colour(ColorRole::PrimaryTextWithOpacity10);
    // The tint is flattened over the list to an opaque colour, because contrastRatio ignores a
    // background's alpha. In standard_dark, 0xF5 at about 10% over 0x22 gives 245 * 0.1 + 34 *
    // 0.9, about 55 per channel.
    c.dropdownHover = QColor::fromRgbF(float(tint.redF() * tint.alphaF() + list.redF() * (1 - tint.alphaF())),
                                       float(tint.greenF() * tint.alphaF() + list.greenF() * (1 - tint.alphaF())),
                                       float(tint.blueF() * tint.alphaF() + list.blueF() * (1 - tint.alphaF())));
    // Fitted to both the plain and the hovered row, so the text need not change colour under the
    // pointer.
    c.dropdownItemText = readableOnAll(colour(ColorRole::PrimaryText), {list, c.dropdownHover}, 4.5);
    c.dropdownCurrent = readableOnAll(colour(ColorRole::AccentColor), {list, c.dropdownHover}, 3.0);
    // White stays where the fill is dark enough. On ocean's light accent 0xFF9AC0D8 it has a ratio
    // of only about 1.9, so it is moved toward black.
    c.dropdownCurrentText = readableOnAll(Qt::white, {c.dropdownCurrent}, 4.5);

    // Black bands but in the light theme, whose band is its own tan.
    c.titleBar = themeId == QLatin1String("cream") ? colour(ColorRole::SecondaryBackground) : QColor(Qt::black);
    c.titleBarText = readableOnAll(colour(ColorRole::PrimaryText), {c.titleBar}, 4.5);
    return c;
}

QString AppColors::colorName(ColorRole role) { return kColorNames[static_cast<int>(role)]; }

QStringList AppColors::themeIds()
{
    QStringList ids;
    for (const char* id : kThemeIds) {
        ids << QLatin1String(id);
    }
    return ids;
}

QString AppColors::themeLabel(const QString& themeId)
{
    const int index = themeIndex(themeId);
    return index < 0 ? QString() : QLatin1String(kThemeLabels[index]);
}

// The reference points into the constant table, so it stays valid when the theme changes.
const Palette& AppColors::paletteFor(const QString& themeId)
{
    const int index = themeIndex(themeId);
    return kPalettes[index < 0 ? 0 : index];
}

std::array<QRgb, 3> AppColors::previewColors(const QString& themeId)
{
    const int index = themeIndex(themeId);
    return kPreviews[index < 0 ? 0 : index];
}

QVariantList AppColors::themeSwatches()
{
    QVariantList swatches;
    for (const QString& id : themeIds()) {
        QVariantList bars;
        for (QRgb bar : previewColors(id)) {
            bars << QColor::fromRgba(bar);
        }
        swatches << QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("label"), themeLabel(id)},
                                {QStringLiteral("bars"), bars}};
    }
    return swatches;
}

// The state is complete before anyone is told, so listeners read the new colours. The id is stored
// as given, even if paletteFor fell back to the first palette, and setting the current theme again
// still notifies.
void AppColors::setTheme(const QString& themeId)
{
    state().palette = paletteFor(themeId);
    state().currentThemeId = themeId;
    notifyThemeChanged();
}

void AppColors::setDarkTheme() { setTheme(QStringLiteral("standard_dark")); }
void AppColors::setCreamTheme() { setTheme(QStringLiteral("cream")); }
void AppColors::setOceanTheme() { setTheme(QStringLiteral("ocean")); }
void AppColors::setBerryTheme() { setTheme(QStringLiteral("berry")); }
void AppColors::setBrickTheme() { setTheme(QStringLiteral("brick")); }
void AppColors::setForestTheme() { setTheme(QStringLiteral("forest")); }
void AppColors::setCyberpunkTheme() { setTheme(QStringLiteral("cyberpunk")); }
void AppColors::setMatrixTheme() { setTheme(QStringLiteral("matrix")); }

void AppColors::applyPaletteOf(const QString& themeId)
{
    if (themeId == QLatin1String("ocean")) {
        setOceanTheme();
    } else if (themeId == QLatin1String("berry")) {
        setBerryTheme();
    } else if (themeId == QLatin1String("brick")) {
        setBrickTheme();
    } else if (themeId == QLatin1String("forest")) {
        setForestTheme();
    } else if (themeId == QLatin1String("cyberpunk")) {
        setCyberpunkTheme();
    } else if (themeId == QLatin1String("matrix")) {
        setMatrixTheme();
    } else if (themeId == QLatin1String("cream")) {
        setCreamTheme();
    } else {
        // An unknown or empty id becomes "standard_dark" here, so currentThemeId then reports the
        // theme that is shown.
        setDarkTheme();
    }
}

void AppColors::applyTheme(const QString& themeId)
{
    applyAndStoreTheme(themeId);
}

QCoro::Task<QString> AppColors::applyAndStoreTheme(QString themeId)
{
    // The palette changes before the save is awaited, so the views do not wait for storage. What
    // is saved is the id as passed in, not the one applyPaletteOf settled on.
    applyPaletteOf(themeId);
    auto saving = ThemePreferences::saveSelectedTheme(themeId);
    co_return co_await std::move(saving);
}

QCoro::Task<> AppColors::loadSavedTheme()
{
    const QString themeId = co_await ThemePreferences::getSelectedTheme();
    // Applied without being stored again, unlike a choice made through applyTheme.
    applyPaletteOf(themeId);
}

void AppColors::registerThemeChangeCallback(std::function<void()> callback)
{
    state().callback = std::move(callback);
}

void AppColors::notifyThemeChanged()
{
    // The callback runs before the instances' signals, with the new palette already in place.
    if (state().callback) {
        state().callback();
    }
    // Bound views repaint through the notification. A copy, as a slot may
    // end an instance.
    const std::vector<AppColors*> instances = liveInstances();
    for (AppColors* colors : instances) {
        // An earlier slot may have destroyed an instance still in the copy. Its address is only
        // compared with the live list, and it is used only if found there.
        if (std::find(liveInstances().begin(), liveInstances().end(), colors) != liveInstances().end()) {
            emit colors->themeChanged();
        }
    }
}

void AppColors::resetForTests()
{
    // This also drops the callback. Live instances stay registered and get no themeChanged, so
    // their bindings are not refreshed by a reset.
    state() = ThemeState{};
}

} // namespace varnhold
