import QtQuick
import QtQuick.Controls
import "../shell"

// The settings page until the full settings screen is built: the theme choice.
PlaceholderPage {
    id: page

    ScrollView {
        anchors.fill: parent
        anchors.margins: 16
        ThemeSelector {
            width: page.width - 32
            currentTheme: appColors.currentThemeId
            onThemeChanged: function(themeId) {
                if (themeId !== appColors.currentThemeId)
                    appColors.applyTheme(themeId)
            }
        }
    }
}
