import QtQuick
import QtQuick.Controls
import varnhold

// The "Video Overlay" card: the loopback server for streaming software, its
// port, the page addresses and the overlay's looks.
Rectangle {
    id: card
    implicitHeight: content.implicitHeight + 32
    radius: 8
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder

    readonly property int textSize: Math.round(14 * AppFrame.textScale)

    OverlaySectionState {
        id: overlay
        objectName: "overlay-state"
        onNotify: function(title, message, durationMs) {
            if (durationMs > 0)
                Notifier.show(title, message, durationMs)
            else
                Notifier.show(title, message)
        }
        onNotifyError: function(title, message) { Notifier.showError(title, message) }
    }

    component Label14: Text {
        color: AppColors.primaryText
        textFormat: Text.PlainText
        font.pixelSize: card.textSize
        wrapMode: Text.WordWrap
    }

    component SmallButton: Button {
        id: smallButton
        flat: true
        hoverEnabled: true
        implicitWidth: 36
        implicitHeight: 36
        property string tip: ""
        HoverTip {
            text: smallButton.tip
        }
        contentItem: Text {
            text: smallButton.text
            color: smallButton.hovered ? AppColors.accentColor : AppColors.primaryText
            font.pixelSize: smallButton.font.pixelSize > 0 ? smallButton.font.pixelSize : Math.round(16 * AppFrame.textScale)
            font.bold: smallButton.text.length > 1
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: smallButton.hovered ? AppColors.primaryTextWithOpacity10 : "transparent"
        }
    }

    // An address with its copy button.
    component UrlRow: Column {
        id: urlRow
        property string label: ""
        property string size: ""
        property string url: ""
        spacing: 2
        Row {
            spacing: 6
            visible: urlRow.label !== ""
            Label14 { text: urlRow.label; font.bold: true; wrapMode: Text.NoWrap }
            Label14 {
                text: "(" + urlRow.size + ")"
                font.italic: true
                font.pixelSize: Math.round(12 * AppFrame.textScale)
                color: AppColors.mutedText
                wrapMode: Text.NoWrap
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            width: urlRow.width
            spacing: 4
            TextEdit {
                width: parent.width - copyButton.width - 4
                anchors.verticalCenter: parent.verticalCenter
                text: urlRow.url
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: Math.round(12 * AppFrame.textScale)
                color: AppColors.primaryText
            }
            SmallButton {
                id: copyButton
                objectName: "overlay-copy"
                implicitWidth: 56
                text: "Copy"
                font.pixelSize: Math.round(13 * AppFrame.textScale)
                tip: "Copy URL"
                onClicked: overlay.copyUrl(urlRow.url)
            }
        }
    }

    // One colour with its swatch; the whole row opens the picker.
    component ColourRow: Rectangle {
        id: colourRow
        property string label: ""
        property string field: ""
        property string value: ""
        width: parent ? parent.width : 200
        height: 52
        radius: 6
        color: rowArea.containsMouse ? AppColors.primaryTextWithOpacity10 : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: colourRow.label + " color " + colourRow.value
        Accessible.onPressAction: colourDialog.pick(colourRow.label, colourRow.field, colourRow.value)
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 4
            spacing: 12
            Rectangle {
                width: 40
                height: 40
                radius: 6
                color: overlay.parseColor(colourRow.value)
                border.color: AppColors.cardBorder
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Label14 { text: colourRow.label; wrapMode: Text.NoWrap }
                Label14 {
                    text: colourRow.value
                    font.family: "monospace"
                    font.pixelSize: Math.round(11 * AppFrame.textScale)
                    color: AppColors.mutedText
                    wrapMode: Text.NoWrap
                }
            }
        }
        AppIcon {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron-right"
            font.pixelSize: Math.round(20 * AppFrame.textScale)
        }
        MouseArea {
            id: rowArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: colourDialog.pick(colourRow.label, colourRow.field, colourRow.value)
        }
    }

    Column {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Text {
            text: "Video Overlay"
            font.bold: true
            color: AppColors.primaryText
            font.pixelSize: Math.round(20 * AppFrame.textScale)
        }
        Label14 {
            width: parent.width
            text: "Enable HTTP server for OBS Browser Source overlays. Shows current roster state for streaming."
            color: AppColors.mutedText
        }
        Item {
            width: parent.width
            height: enableSwitch.implicitHeight
            Label14 {
                anchors.verticalCenter: parent.verticalCenter
                text: "Enable Overlay Server"
                font.bold: true
            }
            AppSwitch {
                id: enableSwitch
                objectName: "overlay-enable"
                Accessible.name: "Enable Overlay Server"
                anchors.right: parent.right
                hoverEnabled: true
                checked: overlay.overlayEnabled
                onToggled: overlay.toggleOverlay(checked)
                // A click undoes the binding; the section's next change draws
                // the switch as the server's state again.
                Connections {
                    target: overlay
                    function onChanged() {
                        enableSwitch.checked = Qt.binding(() => overlay.overlayEnabled)
                    }
                }
            }
        }

        Column {
            objectName: "overlay-details"
            visible: overlay.overlayEnabled
            width: parent.width
            spacing: 10

            Row {
                spacing: 8
                AppIcon {
                    objectName: "overlay-status-icon"
                    name: overlay.running ? "check" : "close"
                    color: overlay.running ? "#4caf50" : "#f44336"
                    font.bold: true
                    font.pixelSize: Math.round(18 * AppFrame.textScale)
                }
                Label14 {
                    objectName: "overlay-status"
                    anchors.verticalCenter: parent.verticalCenter
                    text: overlay.running ? "Server Running" : "Server Not Running"
                    color: overlay.running ? "#4caf50" : "#f44336"
                    font.bold: true
                    wrapMode: Text.NoWrap
                }
            }

            Row {
                spacing: 12
                height: 40
                Label14 { text: "Port"; font.bold: true; anchors.verticalCenter: parent.verticalCenter; wrapMode: Text.NoWrap }
                Label14 {
                    visible: !overlay.editingPort
                    objectName: "overlay-port"
                    anchors.verticalCenter: parent.verticalCenter
                    text: String(overlay.port)
                    wrapMode: Text.NoWrap
                }
                IconButton {
                    visible: !overlay.editingPort
                    objectName: "overlay-port-edit"
                    iconName: "pencil"
                    tip: "Edit port"
                    onClicked: {
                        overlay.editPort()
                        portField.forceActiveFocus()
                    }
                }
                TextField {
                    id: portField
                    objectName: "overlay-port-field"
                    Accessible.name: "Port"
                    visible: overlay.editingPort
                    width: 90
                    text: overlay.portText
                    inputMethodHints: Qt.ImhDigitsOnly
                    color: AppColors.primaryText
                    onTextEdited: overlay.setPortText(text)
                    onAccepted: overlay.changePort()
                    Keys.onEscapePressed: overlay.cancelPortEdit()
                }
                IconButton {
                    visible: overlay.editingPort
                    objectName: "overlay-port-confirm"
                    iconName: "check"
                    tip: "Confirm"
                    onClicked: overlay.changePort()
                }
                IconButton {
                    visible: overlay.editingPort
                    objectName: "overlay-port-cancel"
                    iconName: "close"
                    tip: "Cancel"
                    onClicked: overlay.cancelPortEdit()
                }
            }

            Item {
                width: parent.width
                height: separateSwitch.implicitHeight
                Label14 {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Use Separate Browser Sources"
                    font.bold: true
                }
                AppSwitch {
                    id: separateSwitch
                    objectName: "overlay-separate"
                    Accessible.name: "Use Separate Browser Sources"
                    anchors.right: parent.right
                    hoverEnabled: true
                    checked: overlay.useSeparateSources
                    onToggled: overlay.setUseSeparateSources(checked)
                }
            }
            Label14 {
                width: parent.width
                color: AppColors.mutedText
                text: overlay.useSeparateSources
                      ? "Each section will be a separate Browser Source that you can position independently in OBS."
                      : "Single Browser Source shows all sections together."
            }
            Label14 {
                width: parent.width
                font.bold: true
                text: overlay.useSeparateSources ? "Overlay URLs (add each as a separate Browser Source):" : "Overlay URL:"
            }

            Column {
                visible: !overlay.useSeparateSources
                width: parent.width
                spacing: 4
                UrlRow { width: parent.width; url: overlay.singleUrl }
                Label14 {
                    width: parent.width
                    color: AppColors.mutedText
                    font.pixelSize: Math.round(12 * AppFrame.textScale)
                    text: "Recommended Browser Source dimensions: " + overlay.recommendedSize
                }
            }

            Column {
                visible: overlay.useSeparateSources
                width: parent.width
                spacing: 6
                Label14 {
                    width: parent.width
                    color: AppColors.mutedText
                    font.pixelSize: Math.round(12 * AppFrame.textScale)
                    text: "Recommended dimensions for each Browser Source:\n" + overlay.separateSizes
                }
                Row {
                    width: parent.width
                    spacing: 16
                    Repeater {
                        model: [{ title: "Player 1 (Left Side)", urls: overlay.player1Urls },
                                { title: "Player 2 (Right Side)", urls: overlay.player2Urls }]
                        delegate: Column {
                            required property var modelData
                            width: (parent.width - 16) / 2
                            spacing: 6
                            Label14 { width: parent.width; text: modelData.title; font.bold: true }
                            Repeater {
                                model: modelData.urls
                                delegate: UrlRow {
                                    required property var modelData
                                    width: parent.width
                                    label: modelData.label
                                    size: modelData.size
                                    url: modelData.url
                                }
                            }
                        }
                    }
                }
            }

            // Customization
            Text {
                text: "Customization"
                font.bold: true
                color: AppColors.primaryText
                font.pixelSize: Math.round(18 * AppFrame.textScale)
            }
            Label14 { text: "Resolution"; font.bold: true }
            Column {
                width: parent.width
                spacing: 2
                Label14 { text: "Overlay Resolution"; color: AppColors.mutedText; font.pixelSize: Math.round(12 * AppFrame.textScale) }
                AppComboBox {
                    objectName: "overlay-resolution"
                    Accessible.name: "Overlay Resolution"
                    width: Math.min(parent.width, 320)
                    model: ["1080p (1920x1080)", "4K (3840x2160)"]
                    currentIndex: overlay.resolutionIndex
                    onActivated: function(index) { overlay.setResolutionIndex(index) }
                }
                Label14 {
                    width: parent.width
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppColors.mutedText
                    font.pixelSize: Math.round(12 * AppFrame.textScale)
                    text: "Select the resolution for your streaming canvas. Separate sources will scale accordingly."
                }
            }
            Label14 { text: "Player 1 (Left Side) Colors"; font.bold: true }
            ColourRow { objectName: "overlay-p1-bg"; label: "Background"; field: "player1BackgroundColor"; value: overlay.player1BackgroundColor }
            ColourRow { objectName: "overlay-p1-text"; label: "Text"; field: "player1TextColor"; value: overlay.player1TextColor }
            Label14 { text: "Player 2 (Right Side) Colors"; font.bold: true }
            ColourRow { objectName: "overlay-p2-bg"; label: "Background"; field: "player2BackgroundColor"; value: overlay.player2BackgroundColor }
            ColourRow { objectName: "overlay-p2-text"; label: "Text"; field: "player2TextColor"; value: overlay.player2TextColor }
            Label14 { text: "Typography"; font.bold: true }
            Column {
                width: parent.width
                spacing: 2
                Label14 { text: "Font Family"; color: AppColors.mutedText; font.pixelSize: Math.round(12 * AppFrame.textScale) }
                AppComboBox {
                    objectName: "overlay-font"
                    Accessible.name: "Font Family"
                    width: Math.min(parent.width, 320)
                    model: overlay.fontFamilies
                    currentIndex: overlay.fontFamilies.indexOf(overlay.fontFamily)
                    onActivated: function(index) { overlay.setFontFamily(overlay.fontFamilies[index]) }
                }
            }
            Row {
                width: parent.width
                spacing: 12
                Label14 {
                    id: sizeLabel
                    objectName: "overlay-font-size"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(parent.width / 3, 160)
                    text: "Font Size: " + overlay.fontSizeText
                    wrapMode: Text.NoWrap
                }
                AppSlider {
                    objectName: "overlay-font-slider"
                    Accessible.name: "Font Size"
                    width: Math.min(sizeLabel.width * 2, parent.width - sizeLabel.width - 12)
                    from: 0.5
                    to: 2.0
                    stepSize: 0.05
                    snapMode: Slider.SnapAlways
                    hoverEnabled: true
                    value: overlay.baseFontSize
                    onMoved: overlay.setBaseFontSize(value)
                    ToolTip.visible: pressed
                    ToolTip.text: overlay.fontSizeText
                }
            }
        }
    }

    // A round swatch of the picker; the chosen one ringed.
    component ColourSwatch: Rectangle {
        id: swatch
        property bool chosen: false
        signal picked()
        width: 30
        height: 30
        radius: 15
        border.width: chosen ? 3 : 1
        border.color: chosen ? AppColors.primaryText : swatchArea.containsMouse ? AppColors.accentColor : AppColors.cardBorder
        Accessible.role: Accessible.Button
        Accessible.name: "Color " + String(swatch.color).toUpperCase()
        Accessible.checkable: true
        Accessible.checked: swatch.chosen
        Accessible.onPressAction: swatch.picked()
        MouseArea {
            id: swatchArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: swatch.picked()
        }
    }

    // The colour picker: the primary, accent and custom colours or the wheel,
    // each with its shades, and the opacity. The choices are the picker state's.
    AppDialog {
        id: colourDialog
        objectName: "overlay-colour-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 420, 420)
        property string field: ""
        property string initial: ""
        property alias pending: picker.color
        title: ""
        header: Label14 {
            text: colourDialog.title
            font.bold: true
            font.pixelSize: Math.round(18 * AppFrame.textScale)
            padding: 20
        }

        ColourPickerState {
            id: picker
            objectName: "overlay-colour-picker"
        }

        function pick(label, field, value) {
            colourDialog.title = "Pick " + label + " Color"
            colourDialog.field = field
            colourDialog.initial = value
            picker.start(overlay.parseColor(value))
            open()
        }
        function accept() {
            const text = overlay.colorToRgbaString(picker.color)
            if (text !== overlay.colorToRgbaString(overlay.parseColor(colourDialog.initial)))
                overlay.setColour(colourDialog.field, text)
            close()
        }

        contentItem: Column {
            spacing: 10

            // Primary, Accent, Custom, Wheel.
            Row {
                spacing: 4
                Repeater {
                    model: picker.kinds
                    delegate: Button {
                        id: kindButton
                        required property int index
                        required property string modelData
                        objectName: "overlay-colour-kind-" + index
                        readonly property bool current: picker.kind === index
                        text: modelData
                        Accessible.name: modelData
                        Accessible.role: Accessible.PageTab
                        Accessible.selected: current
                        flat: true
                        hoverEnabled: true
                        implicitWidth: 86
                        implicitHeight: 32
                        contentItem: Text {
                            text: kindButton.text
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.bold: kindButton.current
                            font.pixelSize: Math.round(13 * AppFrame.textScale)
                            color: kindButton.current ? AppColors.onAccentText : AppColors.primaryText
                        }
                        background: Rectangle {
                            radius: 6
                            color: kindButton.current ? AppColors.accentColor
                                 : kindButton.hovered ? AppColors.primaryTextWithOpacity10 : "transparent"
                            border.color: kindButton.current ? AppColors.accentColor : AppColors.cardBorder
                        }
                        onClicked: picker.kind = index
                    }
                }
            }

            Label14 { text: "Select color"; font.bold: true }

            // The swatches of the kind, or the wheel, in a place of one size:
            // the dialog keeps still as the kinds change, under the pointer
            // that changes them.
            Item {
                objectName: "overlay-colour-choices"
                width: parent.width
                height: wheel.height
                Grid {
                    visible: picker.kind !== ColourPickerState.Wheel
                    columns: 9
                    spacing: 6
                    Repeater {
                        model: picker.swatches
                        delegate: ColourSwatch {
                            required property int index
                            required property color modelData
                            objectName: "overlay-colour-swatch-" + index
                            color: modelData
                            chosen: picker.swatchIndex === index
                            onPicked: picker.chooseSwatch(index)
                        }
                    }
                }

                // The wheel: hue round it, saturation out from the middle, and the brightness below.
                Row {
                    visible: picker.kind === ColourPickerState.Wheel
                    spacing: 16
                    Item {
                        id: wheel
                        objectName: "overlay-colour-wheel"
                        Accessible.role: Accessible.ColorChooser
                        Accessible.name: "Color wheel"
                        width: 180
                        height: 180
                        readonly property real radius: width / 2
                        Canvas {
                            id: wheelCanvas
                            anchors.fill: parent
                            onVisibleChanged: if (visible) requestPaint()
                            onPaint: {
                                const ctx = getContext("2d")
                                const r = wheel.radius
                                ctx.reset()
                                const hues = ctx.createConicalGradient(r, r, 0)
                                for (let i = 0; i <= 6; ++i)
                                    hues.addColorStop(i / 6, Qt.hsva(i / 6, 1, 1, 1))
                                ctx.beginPath()
                                ctx.arc(r, r, r, 0, 2 * Math.PI)
                                ctx.fillStyle = hues
                                ctx.fill()
                                const whites = ctx.createRadialGradient(r, r, 0, r, r, r)
                                whites.addColorStop(0, "white")
                                whites.addColorStop(1, Qt.rgba(1, 1, 1, 0))
                                ctx.fillStyle = whites
                                ctx.fill()
                            }
                        }
                        // Darkened as the brightness goes down.
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: "black"
                            opacity: 1 - picker.value
                        }
                        Rectangle {
                            objectName: "overlay-colour-wheel-mark"
                            readonly property real angle: picker.hue * Math.PI / 180
                            x: wheel.radius + Math.cos(angle) * picker.saturation * wheel.radius - width / 2
                            y: wheel.radius - Math.sin(angle) * picker.saturation * wheel.radius - height / 2
                            width: 14
                            height: 14
                            radius: 7
                            color: Qt.rgba(picker.color.r, picker.color.g, picker.color.b, 1)
                            border.width: 2
                            border.color: picker.value > 0.5 ? "black" : "white"
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.CrossCursor
                            function choose(mouse) {
                                const dx = mouse.x - wheel.radius
                                const dy = wheel.radius - mouse.y
                                const hue = (Math.atan2(dy, dx) * 180 / Math.PI + 360) % 360
                                const saturation = Math.min(Math.sqrt(dx * dx + dy * dy) / wheel.radius, 1)
                                picker.setWheel(hue, saturation, picker.value)
                            }
                            onPressed: (mouse) => choose(mouse)
                            onPositionChanged: (mouse) => { if (pressed) choose(mouse) }
                        }
                    }
                    Column {
                        spacing: 6
                        anchors.verticalCenter: parent.verticalCenter
                        Label14 { text: "Brightness" }
                        AppSlider {
                            objectName: "overlay-colour-brightness"
                            Accessible.name: "Brightness"
                            width: 150
                            from: 0
                            to: 1
                            value: picker.value
                            onMoved: picker.setWheel(picker.hue, picker.saturation, value)
                        }
                    }
                }
            }

            Label14 { text: picker.shadesHeading; font.bold: true }

            // The shades of the chosen colour; their place kept while there are none.
            Row {
                width: parent.width
                height: 30
                spacing: 6
                Repeater {
                    model: picker.shades
                    delegate: ColourSwatch {
                        required property int index
                        required property color modelData
                        objectName: "overlay-colour-shade-" + index
                        color: modelData
                        radius: 4
                        chosen: picker.shadeIndex === index
                        onPicked: picker.chooseShade(index)
                    }
                }
            }

            Row {
                spacing: 12
                Label14 { text: "Opacity"; anchors.verticalCenter: parent.verticalCenter; wrapMode: Text.NoWrap }
                AppSlider {
                    id: opacitySlider
                    objectName: "overlay-colour-opacity"
                    Accessible.name: "Opacity"
                    width: 200
                    from: 0
                    to: 1
                    value: picker.opacity
                    onMoved: picker.opacity = value
                }
            }
            Rectangle {
                objectName: "overlay-colour-pending"
                width: 120
                height: 32
                radius: 6
                color: picker.color
                border.color: AppColors.cardBorder
            }
        }
        // Enter presses the last button, OK; Esc closes, as in every AppDialog.
        footer: DialogButtonBox {
            DialogButton { objectName: "overlay-colour-cancel"; text: "Cancel"; onClicked: colourDialog.close() }
            DialogButton { objectName: "overlay-colour-ok"; text: "OK"; onClicked: colourDialog.accept() }
        }
    }
}
