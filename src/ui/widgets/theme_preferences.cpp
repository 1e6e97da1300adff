/*
 * Reads and writes the chosen theme id in the preference file. Both calls ask preferencesFilePath
 * first, where an empty path means that there is no data folder, and both turn exceptions from the
 * file into a logged line and an ordinary result. Neither awaits anything, so the file work is
 * over when the task is returned.
 */
#include "ui/widgets/theme_preferences.h"

#include "core/app_paths.h"
#include "core/error.h"
#include "core/preference_file.h"
#include "ui/widgets/ui_log.h"

#include <QDir>

namespace varnhold {

namespace {
const QString kSelectedTheme = QStringLiteral("selected_theme");
const QString kDefaultTheme = QStringLiteral("standard_dark");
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
    try {
        // An id that was never stored gives the default without a log line; a file that cannot be
        // read gives it with one.
        co_return PreferenceFile(path).read(kSelectedTheme).value_or(kDefaultTheme);
    } catch (const std::exception& e) {
        UiLog::error(QStringLiteral("Error getting selected theme: ") + errorText(e));
        co_return kDefaultTheme;
    }
}

QCoro::Task<QString> ThemePreferences::saveSelectedTheme(QString themeId)
{
    const QString path = preferencesFilePath();
    if (path.isEmpty()) {
        const QString why = QStringLiteral("no application data folder");
        UiLog::error(QStringLiteral("Error saving selected theme: ") + why);
        co_return why;
    }
    try {
        PreferenceFile(path).change({{kSelectedTheme, themeId}});
    } catch (const std::exception& e) {
        const QString why = errorText(e);
        UiLog::error(QStringLiteral("Error saving selected theme: ") + why);
        co_return why;
    }
    UiLog::debug(QStringLiteral("Theme saved: ") + themeId);
    // The empty string means success here, so each failure above returns words of its own.
    co_return QString();
}

} // namespace varnhold
