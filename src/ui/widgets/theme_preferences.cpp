#include "ui/widgets/theme_preferences.h"

#include "core/app_paths.h"
#include "ui/widgets/ui_log.h"

#include <QDir>
#include <QSettings>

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
    try {
        return QDir(requestAppDataDirectory()).filePath(QStringLiteral("preferences.ini"));
    } catch (const std::exception&) {
        // No data folder: the store then fails and the defaults apply.
        return {};
    }
}

QCoro::Task<QString> ThemePreferences::getSelectedTheme()
{
    const QString path = preferencesFilePath();
    if (path.isEmpty()) {
        UiLog::error(QStringLiteral("Error getting selected theme: no application data folder"));
        co_return kDefaultTheme;
    }
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        UiLog::error(QStringLiteral("Error getting selected theme: ") + statusText(settings.status()));
        co_return kDefaultTheme;
    }
    co_return settings.value(kSelectedTheme, kDefaultTheme).toString();
}

QCoro::Task<> ThemePreferences::saveSelectedTheme(QString themeId)
{
    const QString path = preferencesFilePath();
    if (path.isEmpty()) {
        UiLog::error(QStringLiteral("Error saving selected theme: no application data folder"));
        co_return;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(kSelectedTheme, themeId);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        UiLog::error(QStringLiteral("Error saving selected theme: ") + statusText(settings.status()));
        co_return;
    }
    UiLog::debug(QStringLiteral("Theme saved: ") + themeId);
}

} // namespace varnhold
