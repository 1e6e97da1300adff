/*
 * Holds what a colour picker shows: a pending colour, the kind, swatch and shade that mark it, and
 * the wheel's hue, saturation and value. start() and setKind() look for the pending colour in the
 * swatch tables by its RGB, while chooseSwatch(), chooseShade() and setWheel() pass a choice to
 * take(), which stores it under the opacity already set. The tables are built once and shared
 * between instances; the wheel has none and derives its shades from m_wheelBase. The setters emit
 * changed() last, when the fields agree with each other again.
 */
#include "ui/settings/colour_picker_state.h"

#include "ui/widgets/app_colors.h"

#include <algorithm>

namespace varnhold {

namespace {

// The Material colour system's swatches: shades 50 to 900, and A100 to A700.
constexpr QRgb kPrimaries[][10] = {
    {0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935, 0xD32F2F, 0xC62828, 0xB71C1C},
    {0xFCE4EC, 0xF8BBD0, 0xF48FB1, 0xF06292, 0xEC407A, 0xE91E63, 0xD81B60, 0xC2185B, 0xAD1457, 0x880E4F},
    {0xF3E5F5, 0xE1BEE7, 0xCE93D8, 0xBA68C8, 0xAB47BC, 0x9C27B0, 0x8E24AA, 0x7B1FA2, 0x6A1B9A, 0x4A148C},
    {0xEDE7F6, 0xD1C4E9, 0xB39DDB, 0x9575CD, 0x7E57C2, 0x673AB7, 0x5E35B1, 0x512DA8, 0x4527A0, 0x311B92},
    {0xE8EAF6, 0xC5CAE9, 0x9FA8DA, 0x7986CB, 0x5C6BC0, 0x3F51B5, 0x3949AB, 0x303F9F, 0x283593, 0x1A237E},
    {0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5, 0x1976D2, 0x1565C0, 0x0D47A1},
    {0xE1F5FE, 0xB3E5FC, 0x81D4FA, 0x4FC3F7, 0x29B6F6, 0x03A9F4, 0x039BE5, 0x0288D1, 0x0277BD, 0x01579B},
    {0xE0F7FA, 0xB2EBF2, 0x80DEEA, 0x4DD0E1, 0x26C6DA, 0x00BCD4, 0x00ACC1, 0x0097A7, 0x00838F, 0x006064},
    {0xE0F2F1, 0xB2DFDB, 0x80CBC4, 0x4DB6AC, 0x26A69A, 0x009688, 0x00897B, 0x00796B, 0x00695C, 0x004D40},
    {0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047, 0x388E3C, 0x2E7D32, 0x1B5E20},
    {0xF1F8E9, 0xDCEDC8, 0xC5E1A5, 0xAED581, 0x9CCC65, 0x8BC34A, 0x7CB342, 0x689F38, 0x558B2F, 0x33691E},
    {0xF9FBE7, 0xF0F4C3, 0xE6EE9C, 0xDCE775, 0xD4E157, 0xCDDC39, 0xC0CA33, 0xAFB42B, 0x9E9D24, 0x827717},
    {0xFFFDE7, 0xFFF9C4, 0xFFF59D, 0xFFF176, 0xFFEE58, 0xFFEB3B, 0xFDD835, 0xFBC02D, 0xF9A825, 0xF57F17},
    {0xFFF8E1, 0xFFECB3, 0xFFE082, 0xFFD54F, 0xFFCA28, 0xFFC107, 0xFFB300, 0xFFA000, 0xFF8F00, 0xFF6F00},
    {0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00, 0xF57C00, 0xEF6C00, 0xE65100},
    {0xFBE9E7, 0xFFCCBC, 0xFFAB91, 0xFF8A65, 0xFF7043, 0xFF5722, 0xF4511E, 0xE64A19, 0xD84315, 0xBF360C},
    {0xEFEBE9, 0xD7CCC8, 0xBCAAA4, 0xA1887F, 0x8D6E63, 0x795548, 0x6D4C41, 0x5D4037, 0x4E342E, 0x3E2723},
    {0xECEFF1, 0xCFD8DC, 0xB0BEC5, 0x90A4AE, 0x78909C, 0x607D8B, 0x546E7A, 0x455A64, 0x37474F, 0x263238},
};
constexpr int kPrimaryMain = 5; // shade 500

constexpr QRgb kAccents[][4] = {
    {0xFF8A80, 0xFF5252, 0xFF1744, 0xD50000}, {0xFF80AB, 0xFF4081, 0xF50057, 0xC51162},
    {0xEA80FC, 0xE040FB, 0xD500F9, 0xAA00FF}, {0xB388FF, 0x7C4DFF, 0x651FFF, 0x6200EA},
    {0x8C9EFF, 0x536DFE, 0x3D5AFE, 0x304FFE}, {0x82B1FF, 0x448AFF, 0x2979FF, 0x2962FF},
    {0x80D8FF, 0x40C4FF, 0x00B0FF, 0x0091EA}, {0x84FFFF, 0x18FFFF, 0x00E5FF, 0x00B8D4},
    {0xA7FFEB, 0x64FFDA, 0x1DE9B6, 0x00BFA5}, {0xB9F6CA, 0x69F0AE, 0x00E676, 0x00C853},
    {0xCCFF90, 0xB2FF59, 0x76FF03, 0x64DD17}, {0xF4FF81, 0xEEFF41, 0xC6FF00, 0xAEEA00},
    {0xFFFF8D, 0xFFFF00, 0xFFEA00, 0xFFD600}, {0xFFE57F, 0xFFD740, 0xFFC400, 0xFFAB00},
    {0xFFD180, 0xFFAB40, 0xFF9100, 0xFF6D00}, {0xFF9E80, 0xFF6E40, 0xFF3D00, 0xDD2C00},
};
constexpr int kAccentMain = 1; // A200

QColor opaque(QRgb rgb) { return QColor::fromRgb(rgb | 0xFF000000u); }

// Linear blend of each RGB channel: t = 0 gives `from` and t = 1 gives `to`. The result is opaque
// whatever alpha the two colours have.
QColor mix(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// Compares at 8 bits a channel and leaves alpha out, so a half-transparent colour still matches
// its table entry, and a colour held as HSV can be compared with one held as RGB.
bool sameRgb(const QColor& a, const QColor& b) { return (a.rgb() & 0xFFFFFF) == (b.rgb() & 0xFFFFFF); }

// A table of Material colours, one row of shades per swatch, shown by its `main` shade.
template <std::size_t Shades, std::size_t Rows>
std::vector<ColourPickerState::Swatch> swatchTable(const QRgb (&rows)[Rows][Shades], int main)
{
    std::vector<ColourPickerState::Swatch> out;
    for (const auto& row : rows) {
        // `main` is a column of the row and is not range-checked, so it must stay below the number
        // of shades: 5 of 10 for the primaries, 1 of 4 for the accents.
        ColourPickerState::Swatch swatch{opaque(row[main]), {}};
        for (QRgb shade : row) {
            swatch.shades.push_back(opaque(shade));
        }
        out.push_back(swatch);
    }
    return out;
}

// The overlay's own black and white, and the accents of the app's themes.
std::vector<ColourPickerState::Swatch> customs()
{
    std::vector<QColor> mains{Qt::black, Qt::white};
    for (const QString& id : AppColors::themeIds()) {
        const QColor accent =
            QColor::fromRgba(AppColors::paletteFor(id)[static_cast<int>(ColorRole::AccentColor)]);
        // Themes may share an accent, or use plain black or white; such a colour gets one swatch,
        // at its first place.
        if (std::none_of(mains.begin(), mains.end(), [&](const QColor& c) { return sameRgb(c, accent); })) {
            mains.push_back(accent);
        }
    }
    std::vector<ColourPickerState::Swatch> out;
    for (const QColor& main : mains) {
        // Dropping repeats moves the main colour away from its usual sixth place. White's five
        // lighter mixes are all white, so its list is white and four greys with white at index 0;
        // black keeps five greys and black, with black at index 5.
        ColourPickerState::Swatch swatch{main, {}};
        for (const QColor& shade : ColourPickerState::shadesAround(main)) {
            // Black has no darker shades and white no lighter ones: each shade once.
            if (std::none_of(swatch.shades.begin(), swatch.shades.end(),
                             [&](const QColor& c) { return sameRgb(c, shade); })) {
                swatch.shades.push_back(shade);
            }
        }
        out.push_back(swatch);
    }
    return out;
}

QVariantList toList(const std::vector<QColor>& colours)
{
    QVariantList out;
    for (const QColor& c : colours) {
        out << c;
    }
    return out;
}

} // namespace

ColourPickerState::ColourPickerState(QObject* parent)
    : QObject(parent)
{
}

// The first call builds all the tables, whichever kind is asked for, and they live until the
// process ends, so callers may hold the returned reference. The theme accents are therefore read
// once, and a palette that changes later does not alter the custom swatches. Wheel gets an empty
// list, which makes index checks against it fail without a special case.
const std::vector<ColourPickerState::Swatch>& ColourPickerState::swatchesOf(Kind kind)
{
    static const std::vector<Swatch> primary = swatchTable(kPrimaries, kPrimaryMain);
    static const std::vector<Swatch> accent = swatchTable(kAccents, kAccentMain);
    static const std::vector<Swatch> custom = customs();
    static const std::vector<Swatch> none;
    switch (kind) {
    case Primary:
        return primary;
    case Accent:
        return accent;
    case Custom:
        return custom;
    case Wheel:
        break;
    }
    return none;
}

// Five mixes towards white, the colour itself, then four towards black. A channel of 200 becomes
// 211 at 0.2 towards white and 104 at 0.48 towards black. The base must stay at index 5, because
// followWheel() and setWheel() mark that index as the chosen shade.
std::vector<QColor> ColourPickerState::shadesAround(const QColor& colour)
{
    const QColor base = QColor::fromRgb(colour.rgb());
    std::vector<QColor> out;
    for (double towardWhite : {0.9, 0.8, 0.6, 0.4, 0.2}) {
        out.push_back(mix(base, Qt::white, towardWhite));
    }
    out.push_back(base);
    for (double towardBlack : {0.12, 0.24, 0.36, 0.48}) {
        out.push_back(mix(base, Qt::black, towardBlack));
    }
    return out;
}

QStringList ColourPickerState::kinds() const
{
    // The position in this list is the Kind value that setKind() takes, so the order must follow
    // the enum.
    return {QStringLiteral("Primary"), QStringLiteral("Accent"), QStringLiteral("Custom"), QStringLiteral("Wheel")};
}

QVariantList ColourPickerState::swatches() const
{
    std::vector<QColor> mains;
    for (const Swatch& s : swatchesOf(static_cast<Kind>(m_kind))) {
        mains.push_back(s.main);
    }
    return toList(mains);
}

// With no swatch chosen (m_swatch is -1) on a table kind, the list is empty, and chooseShade()
// then rejects every index.
std::vector<QColor> ColourPickerState::currentShades() const
{
    if (m_kind == Wheel) {
        return shadesAround(m_wheelBase);
    }
    const auto& all = swatchesOf(static_cast<Kind>(m_kind));
    return m_swatch >= 0 && m_swatch < int(all.size()) ? all[m_swatch].shades : std::vector<QColor>{};
}

QVariantList ColourPickerState::shades() const { return toList(currentShades()); }

QString ColourPickerState::shadesHeading() const
{
    return m_kind == Wheel ? QStringLiteral("Selected color and its shades") : QStringLiteral("Select color shade");
}

void ColourPickerState::take(const QColor& colour)
{
    // The alpha has to be read first, since assigning from fromRgb() makes m_color opaque.
    const double alpha = m_color.alphaF();
    m_color = QColor::fromRgb(colour.rgb());
    m_color.setAlphaF(float(alpha));
}

// Moves the wheel to a colour without touching m_kind or m_color and without a signal; the caller
// does those. Pure green, for example, gives a hue of a third of the circle, stored as 120
// degrees.
void ColourPickerState::followWheel(const QColor& colour)
{
    const QColor hsv = QColor::fromRgb(colour.rgb()).toHsv();
    // Greys have no hue of their own: the wheel keeps the one it shows.
    if (hsv.hsvHueF() >= 0) {
        m_hue = hsv.hsvHueF() * 360.0;
    }
    m_saturation = hsv.hsvSaturationF();
    m_value = hsv.valueF();
    m_wheelBase = QColor::fromRgb(colour.rgb());
    m_shade = 5;
    m_swatch = -1;
}

// The first match in the order Primary, Accent, Custom wins, by row and then by shade. 0xF44336
// ends at Primary, swatch 0, shade 5; white is in neither Material table and ends at Custom,
// swatch 1, shade 0. A match leaves the wheel's fields as they were, as setKind() derives them
// from m_color when the wheel is opened.
void ColourPickerState::start(const QColor& initial)
{
    m_color = initial;
    for (Kind kind : {Primary, Accent, Custom}) {
        const auto& all = swatchesOf(kind);
        for (int s = 0; s < int(all.size()); ++s) {
            for (int shade = 0; shade < int(all[s].shades.size()); ++shade) {
                if (sameRgb(all[s].shades[shade], initial)) {
                    m_kind = kind;
                    m_swatch = s;
                    m_shade = shade;
                    emit changed();
                    return;
                }
            }
        }
    }
    m_kind = Wheel;
    followWheel(initial);
    emit changed();
}

void ColourPickerState::setKind(int kind)
{
    // Asking for the current kind does nothing, so a wheel that is already open keeps its hue and
    // its base colour.
    if (kind < Primary || kind > Wheel || kind == m_kind) {
        return;
    }
    m_kind = kind;
    if (kind == Wheel) {
        followWheel(m_color);
    } else {
        // The pending colour stays; it is marked where this kind holds it.
        m_swatch = -1;
        m_shade = -1;
        const auto& all = swatchesOf(static_cast<Kind>(kind));
        // The break leaves only the inner loop; the m_swatch < 0 test ends the outer one, so the
        // first match is kept. Without a match both indexes stay -1 and no shades are listed.
        for (int s = 0; s < int(all.size()) && m_swatch < 0; ++s) {
            for (int shade = 0; shade < int(all[s].shades.size()); ++shade) {
                if (sameRgb(all[s].shades[shade], m_color)) {
                    m_swatch = s;
                    m_shade = shade;
                    break;
                }
            }
        }
    }
    emit changed();
}

void ColourPickerState::chooseSwatch(int index)
{
    const auto& all = swatchesOf(static_cast<Kind>(m_kind));
    if (index < 0 || index >= int(all.size())) {
        return;
    }
    m_swatch = index;
    take(all[index].main);
    const auto& shades = all[index].shades;
    // The main colour's place differs by table (5 for primaries, 1 for accents, 0 for custom
    // white), so it is searched for. Each swatch holds its main colour among its shades, so the
    // search finds it.
    m_shade = int(std::find_if(shades.begin(), shades.end(), [&](const QColor& c) { return sameRgb(c, all[index].main); })
                  - shades.begin());
    emit changed();
}

void ColourPickerState::chooseShade(int index)
{
    const std::vector<QColor> shades = currentShades();
    if (index < 0 || index >= int(shades.size())) {
        return;
    }
    // On the wheel, m_wheelBase and the hue, saturation and value stay put, so the row of shades
    // does not shift under the user when one is picked.
    m_shade = index;
    take(shades[index]);
    emit changed();
}

void ColourPickerState::setWheel(double hue, double saturation, double value)
{
    m_kind = Wheel;
    // A hue of 360 is held just below the full circle instead of jumping back to 0. The three
    // values are stored as given, not read back from the colour, so the hue survives a saturation
    // or value of 0, where the colour itself no longer carries one.
    m_hue = std::clamp(hue, 0.0, 359.999);
    m_saturation = std::clamp(saturation, 0.0, 1.0);
    m_value = std::clamp(value, 0.0, 1.0);
    m_wheelBase = QColor::fromHsvF(float(m_hue / 360.0), float(m_saturation), float(m_value));
    m_swatch = -1;
    m_shade = 5;
    take(m_wheelBase);
    emit changed();
}

void ColourPickerState::setOpacity(double opacity)
{
    // The swatch and shade marks stay valid, as matching ignores alpha.
    m_color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    emit changed();
}

} // namespace varnhold
