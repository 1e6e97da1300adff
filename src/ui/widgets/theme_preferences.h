#pragma once

#include <QString>
#include <QCoroTask>

namespace varnhold {

// The small preference store (an INI file in the application data folder)
// and the stored colour theme.
class ThemePreferences {
public:
    static QString preferencesFilePath();

    // The stored theme id, or "standard_dark" when none is stored or the store fails.
    static QCoro::Task<QString> getSelectedTheme();
    // Stores the id; a failure is logged and not passed on: its words are the
    // result, empty when the id is stored.
    static QCoro::Task<QString> saveSelectedTheme(QString themeId);
};

} // namespace varnhold
