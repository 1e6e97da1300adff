#include "ui/widgets/theme_preferences.h"

#include "ui/widgets/ui_log.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace varnhold {

namespace {
const QString kSelectedTheme = QStringLiteral("selected_theme");
const QString kDefaultTheme = QStringLiteral("standard_dark");

QString statusText(QSettings::Status status)
{
    return status == QSettings::AccessError ? QStringLiteral("the preference file cannot be accessed")
                                            : QStringLiteral("the preference file is malformed");
}
} // namespace

QString ThemePreferences::preferencesFilePath()
{
    QString dir = qEnvironmentVariable("VARNHOLD_DATA_DIR");
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    return QDir(dir).filePath(QStringLiteral("preferences.ini"));
}

QCoro::Task<QString> ThemePreferences::getSelectedTheme()
{
    QSettings settings(preferencesFilePath(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        UiLog::error(QStringLiteral("Error getting selected theme: ") + statusText(settings.status()));
        co_return kDefaultTheme;
    }
    co_return settings.value(kSelectedTheme, kDefaultTheme).toString();
}

QCoro::Task<> ThemePreferences::saveSelectedTheme(QString themeId)
{
    QSettings settings(preferencesFilePath(), QSettings::IniFormat);
    settings.setValue(kSelectedTheme, themeId);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        UiLog::error(QStringLiteral("Error saving selected theme: ") + statusText(settings.status()));
        co_return;
    }
    UiLog::debug(QStringLiteral("Theme saved: ") + themeId);
}

} // namespace varnhold
