import QtQuick
import QtQuick.Controls
import varnhold

// The settings page until the full settings screen is built: the theme choice.
PlaceholderPage {
    id: page

    ScrollView {
        anchors.fill: parent
        anchors.margins: 16
        ThemeSelector {
            width: page.width - 32
            currentTheme: AppColors.currentThemeId
            onThemeChanged: function(themeId) {
                if (themeId !== AppColors.currentThemeId)
                    AppColors.applyTheme(themeId)
            }
        }
    }
}
