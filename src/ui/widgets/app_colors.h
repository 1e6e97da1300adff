#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QCoroTask>

#include <array>
#include <functional>
#include <vector>

namespace varnhold {

// The 32 named colours, in the palette's field order.
enum class ColorRole {
    PrimaryBackground,
    SecondaryBackground,
    CardBackground,
    CardBorder,
    SecondaryCardBackground,
    SecondaryCardBorder,
    PrimaryText,
    SecondaryText,
    DarkText,
    ListItemBackground,
    ListItemBorder,
    ModalBackground,
    Gray,
    DarkBackground,
    DropdownBackground,
    RosterEditorBackground,
    ErrorBackground,
    ErrorText,
    PointsBackground,
    PointsBackgroundAlt,
    TooltipBorder,
    ShadowColor,
    LightShadowColor,
    ChipBackground,
    AccentColor,
    OpponentTurnStratagem,
    EitherPlayerStratagem,
    YourTurnStratagem,
    MutedText,
    PrimaryTextWithOpacity30,
    PrimaryTextWithOpacity10,
    SecondaryTextWithOpacity30,
    Count
};

inline constexpr int kColorRoleCount = static_cast<int>(ColorRole::Count);
using Palette = std::array<QRgb, kColorRoleCount>;

// The process-wide palette that every screen draws with. The static getters
// read the current palette; an instance (the composition root makes one)
// exposes the same colours to QML, and every live instance notifies when a
// theme is applied, so bound views repaint at once.
class AppColors : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor primaryBackground READ primaryBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryBackground READ secondaryBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryCardBackground READ secondaryCardBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryCardBorder READ secondaryCardBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor primaryText READ readablePrimaryText NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryText READ readableSecondaryText NOTIFY themeChanged)
    Q_PROPERTY(QColor darkText READ readableDarkText NOTIFY themeChanged)
    Q_PROPERTY(QColor listItemBackground READ listItemBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor listItemBorder READ listItemBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor modalBackground READ modalBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor gray READ gray NOTIFY themeChanged)
    Q_PROPERTY(QColor darkBackground READ darkBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor dropdownBackground READ dropdownBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor rosterEditorBackground READ rosterEditorBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor errorBackground READ errorBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor errorText READ readableErrorText NOTIFY themeChanged)
    Q_PROPERTY(QColor pointsBackground READ pointsBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor pointsBackgroundAlt READ pointsBackgroundAlt NOTIFY themeChanged)
    Q_PROPERTY(QColor tooltipBorder READ tooltipBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor shadowColor READ shadowColor NOTIFY themeChanged)
    Q_PROPERTY(QColor lightShadowColor READ lightShadowColor NOTIFY themeChanged)
    Q_PROPERTY(QColor chipBackground READ chipBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY themeChanged)
    Q_PROPERTY(QColor opponentTurnStratagem READ opponentTurnStratagem NOTIFY themeChanged)
    Q_PROPERTY(QColor eitherPlayerStratagem READ eitherPlayerStratagem NOTIFY themeChanged)
    Q_PROPERTY(QColor yourTurnStratagem READ yourTurnStratagem NOTIFY themeChanged)
    Q_PROPERTY(QColor mutedText READ readableMutedText NOTIFY themeChanged)
    Q_PROPERTY(QColor primaryTextWithOpacity30 READ primaryTextWithOpacity30 NOTIFY themeChanged)
    Q_PROPERTY(QColor primaryTextWithOpacity10 READ primaryTextWithOpacity10 NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryTextWithOpacity30 READ secondaryTextWithOpacity30 NOTIFY themeChanged)
    // Text and icons on an accent-coloured fill (a chosen chip, an avatar).
    Q_PROPERTY(QColor onAccentText READ onAccentText NOTIFY themeChanged)
    Q_PROPERTY(QString currentThemeId READ currentThemeId NOTIFY themeChanged)
    // The parts of the shared controls (see ControlColors).
    Q_PROPERTY(QColor switchOnTrack READ switchOnTrack NOTIFY themeChanged)
    Q_PROPERTY(QColor switchOnKnob READ switchOnKnob NOTIFY themeChanged)
    Q_PROPERTY(QColor switchOffOutline READ switchOffOutline NOTIFY themeChanged)
    Q_PROPERTY(QColor switchOffKnob READ switchOffKnob NOTIFY themeChanged)
    Q_PROPERTY(QColor dropdownItemText READ dropdownItemText NOTIFY themeChanged)
    Q_PROPERTY(QColor dropdownHover READ dropdownHover NOTIFY themeChanged)
    Q_PROPERTY(QColor dropdownCurrent READ dropdownCurrent NOTIFY themeChanged)
    Q_PROPERTY(QColor dropdownCurrentText READ dropdownCurrentText NOTIFY themeChanged)
    Q_PROPERTY(QColor titleBar READ titleBar NOTIFY themeChanged)
    Q_PROPERTY(QColor titleBarText READ titleBarText NOTIFY themeChanged)

public:
    explicit AppColors(QObject* parent = nullptr);
    ~AppColors() override;

    static QColor primaryBackground() { return color(ColorRole::PrimaryBackground); }
    static QColor secondaryBackground() { return color(ColorRole::SecondaryBackground); }
    static QColor cardBackground() { return color(ColorRole::CardBackground); }
    static QColor cardBorder() { return color(ColorRole::CardBorder); }
    static QColor secondaryCardBackground() { return color(ColorRole::SecondaryCardBackground); }
    static QColor secondaryCardBorder() { return color(ColorRole::SecondaryCardBorder); }
    static QColor primaryText() { return color(ColorRole::PrimaryText); }
    static QColor secondaryText() { return color(ColorRole::SecondaryText); }
    static QColor darkText() { return color(ColorRole::DarkText); }
    static QColor listItemBackground() { return color(ColorRole::ListItemBackground); }
    static QColor listItemBorder() { return color(ColorRole::ListItemBorder); }
    static QColor modalBackground() { return color(ColorRole::ModalBackground); }
    static QColor gray() { return color(ColorRole::Gray); }
    static QColor darkBackground() { return color(ColorRole::DarkBackground); }
    static QColor dropdownBackground() { return color(ColorRole::DropdownBackground); }
    static QColor rosterEditorBackground() { return color(ColorRole::RosterEditorBackground); }
    static QColor errorBackground() { return color(ColorRole::ErrorBackground); }
    static QColor errorText() { return color(ColorRole::ErrorText); }
    static QColor pointsBackground() { return color(ColorRole::PointsBackground); }
    static QColor pointsBackgroundAlt() { return color(ColorRole::PointsBackgroundAlt); }
    static QColor tooltipBorder() { return color(ColorRole::TooltipBorder); }
    static QColor shadowColor() { return color(ColorRole::ShadowColor); }
    static QColor lightShadowColor() { return color(ColorRole::LightShadowColor); }
    static QColor chipBackground() { return color(ColorRole::ChipBackground); }
    static QColor accentColor() { return color(ColorRole::AccentColor); }
    static QColor opponentTurnStratagem() { return color(ColorRole::OpponentTurnStratagem); }
    static QColor eitherPlayerStratagem() { return color(ColorRole::EitherPlayerStratagem); }
    static QColor yourTurnStratagem() { return color(ColorRole::YourTurnStratagem); }
    static QColor mutedText() { return color(ColorRole::MutedText); }
    static QColor primaryTextWithOpacity30() { return color(ColorRole::PrimaryTextWithOpacity30); }
    static QColor primaryTextWithOpacity10() { return color(ColorRole::PrimaryTextWithOpacity10); }
    static QColor secondaryTextWithOpacity30() { return color(ColorRole::SecondaryTextWithOpacity30); }

    static QColor color(ColorRole role);

    // What the screens draw text and icons with: each text role of the palette
    // on the backgrounds it is drawn on, at WCAG 2's 4.5:1 for text (icons
    // need 3:1, so they read too). A palette colour that already reads is
    // kept; one that does not moves toward white or black until it does.
    struct ContrastRule {
        ColorRole foreground;
        std::vector<ColorRole> backgrounds;
        double minimum;
    };
    static const std::vector<ContrastRule>& contrastRules();
    static QRgb readableIn(const Palette& palette, ColorRole role);
    static QColor readable(ColorRole role);
    QColor readablePrimaryText() const { return readable(ColorRole::PrimaryText); }
    QColor readableSecondaryText() const { return readable(ColorRole::SecondaryText); }
    QColor readableDarkText() const { return readable(ColorRole::DarkText); }
    QColor readableErrorText() const { return readable(ColorRole::ErrorText); }
    QColor readableMutedText() const { return readable(ColorRole::MutedText); }
    // White where it reads on the accent colour, else the nearest colour that does.
    static QColor onAccentText() { return readableOn(Qt::white, accentColor()); }
    // WCAG 2 contrast ratio of a colour drawn over a background (its alpha
    // blended onto the background first).
    static double contrastRatio(const QColor& foreground, const QColor& background);
    // The colour, or the nearest one toward white or black that reads at
    // `minimum` on the background: for text on a fixed colour of a screen's own.
    Q_INVOKABLE static QColor readableOn(const QColor& color, const QColor& background, double minimum = 4.5);
    static QString currentThemeId();
    static QString colorName(ColorRole role);

    // The colours of the shared controls' parts in a theme: each part stands
    // at 3:1 against what it is drawn on (texts at 4.5:1), so that ON tells
    // from OFF and the current entry of a list from the one under the pointer.
    struct ControlColors {
        // A switch sits on a page, a card or a dialog. ON: a filled track and
        // a knob on it; OFF: an outlined track, the surface showing through,
        // and a knob of the outline's colour.
        QColor switchOnTrack, switchOnKnob, switchOffOutline, switchOffKnob;
        // An open drop-down list on the dialog colour: its entries' text, the
        // entry under the pointer, and the current entry with its text.
        QColor dropdownItemText, dropdownHover, dropdownCurrent, dropdownCurrentText;
        // The title bands of the home and about pages, with their titles and icons.
        QColor titleBar, titleBarText;
    };
    static ControlColors controlColorsFor(const QString& themeId);
    // What a switch is drawn on.
    static std::vector<ColorRole> switchSurfaces();
    QColor switchOnTrack() const { return controls().switchOnTrack; }
    QColor switchOnKnob() const { return controls().switchOnKnob; }
    QColor switchOffOutline() const { return controls().switchOffOutline; }
    QColor switchOffKnob() const { return controls().switchOffKnob; }
    QColor dropdownItemText() const { return controls().dropdownItemText; }
    QColor dropdownHover() const { return controls().dropdownHover; }
    QColor dropdownCurrent() const { return controls().dropdownCurrent; }
    QColor dropdownCurrentText() const { return controls().dropdownCurrentText; }
    QColor titleBar() const { return controls().titleBar; }
    QColor titleBarText() const { return controls().titleBarText; }
    static ControlColors controls() { return controlColorsFor(currentThemeId()); }

    // Theme ids in the selector's order, with their labels.
    static QStringList themeIds();
    static QString themeLabel(const QString& themeId);
    // The built-in palette of a theme id; any other id gives "standard_dark".
    static const Palette& paletteFor(const QString& themeId);
    // The three preview bars of a theme's swatch; any other id previews as "standard_dark".
    static std::array<QRgb, 3> previewColors(const QString& themeId);
    // The selector's swatches: id, label and the three preview bars.
    Q_INVOKABLE static QVariantList themeSwatches();

    static void setDarkTheme();
    static void setCreamTheme();
    static void setOceanTheme();
    static void setBerryTheme();
    static void setBrickTheme();
    static void setForestTheme();
    static void setCyberpunkTheme();
    static void setMatrixTheme();

    // Applies the palette of the id and stores the id unchanged (not awaited).
    Q_INVOKABLE static void applyTheme(const QString& themeId);
    // The same, awaited: the words of a refused store, empty when it is stored.
    static QCoro::Task<QString> applyAndStoreTheme(QString themeId);
    // Applies the stored theme; stores nothing.
    static QCoro::Task<> loadSavedTheme();
    static void registerThemeChangeCallback(std::function<void()> callback);

    // Restores the untouched start state; for tests.
    static void resetForTests();

signals:
    void themeChanged();

private:
    static void applyPaletteOf(const QString& themeId);
    static void setTheme(const QString& themeId);
    static void notifyThemeChanged();
};

} // namespace varnhold
