import QtQuick
import QtQuick.Controls
import varnhold

// The base of every page that a navigator shows.
Page {
    id: framePage
    property var routeProperties: ({})
    property QtObject pageState: null
    property string routeName: ""
    property string screenTitle: ""
    property QtObject navigator: null

    background: Rectangle { color: AppColors.primaryBackground }
}
