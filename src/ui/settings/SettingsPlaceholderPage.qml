import QtQuick
import QtQuick.Controls
import varnhold

// The settings page until the full settings screen is built: the account card, the theme choice and the video overlay.
PlaceholderPage {
    id: page

    ScrollView {
        anchors.fill: parent
        anchors.margins: 16
        Column {
            width: page.width - 32
            spacing: 16
            AccountSection {
                id: accountCard
                width: parent.width
            }
            SyncStatusSection {
                width: parent.width
                loggedIn: accountCard.loggedIn
            }
            ThemeSelector {
                width: parent.width
                currentTheme: AppColors.currentThemeId
                onThemeChanged: function(themeId) {
                    if (themeId !== AppColors.currentThemeId)
                        AppColors.applyTheme(themeId)
                }
            }
            OverlaySection {
                width: parent.width
            }
        }
    }
}
