#pragma once

// What the streaming overlay's pages are given: their appearance settings and
// the state of the game being played, each with its JSON. The state only
// leaves the system; the settings are also read back from the device store.

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace varnhold {

enum class OverlayResolution { Res1080p, Res4k };

double overlayScaleFactor(OverlayResolution resolution);

struct OverlaySettings {
    bool useSeparateSources = false;
    OverlayResolution resolution = OverlayResolution::Res1080p;
    QString player1BackgroundColor = QStringLiteral("rgba(0, 0, 0, 0.95)");
    QString player1TextColor = QStringLiteral("#FFFFFF");
    QString player2BackgroundColor = QStringLiteral("rgba(0, 0, 0, 0.95)");
    QString player2TextColor = QStringLiteral("#FFFFFF");
    QString fontFamily = QStringLiteral("Roboto");
    double baseFontSize = 1.0;
    bool showTitle = true;
    bool showStratagems = true;
    bool showRules = true;
    bool showAliveUnits = true;
    bool showKilledUnits = true;

    struct Changes {
        std::optional<bool> useSeparateSources{};
        std::optional<OverlayResolution> resolution{};
        std::optional<QString> player1BackgroundColor{};
        std::optional<QString> player1TextColor{};
        std::optional<QString> player2BackgroundColor{};
        std::optional<QString> player2TextColor{};
        std::optional<QString> fontFamily{};
        std::optional<double> baseFontSize{};
        std::optional<bool> showTitle{};
        std::optional<bool> showStratagems{};
        std::optional<bool> showRules{};
        std::optional<bool> showAliveUnits{};
        std::optional<bool> showKilledUnits{};
    };
    OverlaySettings copyWith(const Changes& changes) const;
    OverlaySettings copyWith() const { return *this; }

    Json toJson() const;
    // Missing or null keys take their defaults; a value of the wrong type
    // throws std::runtime_error and yields nothing.
    static OverlaySettings fromJson(const Json& object);

    // The same settings with every colour that is not a CSS colour, and a font
    // family that is not a plain name, replaced by its default: these texts
    // are written into the pages' style and script.
    OverlaySettings forPages() const;

    bool operator==(const OverlaySettings&) const = default;
};

bool isCssColour(const QString& text);
bool isPlainFontName(const QString& text);

struct OverlayRule {
    QString id;
    QString name;
    QString description;
    Json toJson() const;
    bool operator==(const OverlayRule&) const = default;
};

struct OverlayStratagem {
    QString id;
    QString name;
    int cpCost = 0;
    std::optional<QString> whenRules;
    std::optional<QString> targetRules;
    std::optional<QString> effectRules;
    std::optional<QString> restrictionRules;
    Json toJson() const;
    bool operator==(const OverlayStratagem&) const = default;
};

struct OverlayCharacteristic {
    QString name;
    QString value;
    Json toJson() const;
};

struct OverlayProfile {
    QString name;
    QString typeName;
    QList<OverlayCharacteristic> characteristics;
    std::optional<qint64> count;
    Json toJson() const;
};

struct OverlaySubSelection {
    QString name;
    qint64 number = 0;
    bool hasUsedWeapons = false;
    bool hasUsedAbilities = false;
    std::optional<int> weaponUsedCount;
    Json toJson() const;
};

struct OverlayUnit {
    QString id;
    QString name;
    bool expanded = false;
    QStringList usedWeapons;
    QStringList usedAbilities;
    QList<OverlayProfile> unitProfiles;
    QList<OverlayProfile> weaponProfiles;
    QList<OverlayProfile> otherProfiles;
    QList<OverlaySubSelection> subSelections;
    std::optional<QString> notes;
    std::optional<QList<std::pair<QString, qint64>>> counters;
    qint64 selectionModelCount = 0;
    QStringList abilities;
    QStringList keywords;
    Json toJson() const;
};

struct OverlayListData {
    QString name;
    std::optional<QString> detachmentName;
    QList<OverlayUnit> units;
    QList<OverlayUnit> killedUnits;
    QList<OverlayStratagem> stratagems;
    QList<OverlayRule> armyRules;
    bool armyRulesExpanded = false;
    QList<OverlayRule> detachmentRules;
    bool detachmentRulesExpanded = false;
    Json toJson() const;
};

struct OverlayState {
    std::optional<OverlayListData> playerList;
    std::optional<OverlayListData> opponentList;
    Json toJson() const;
};

} // namespace varnhold
