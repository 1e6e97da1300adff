import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCharts
import varnhold

// One distribution: the share of runs with exactly each value as columns on the right
// axis, the share with that value or more as a line on the left axis, and a read-out of
// the value under the pointer.
ColumnLayout {
    id: chart
    property var chartData: ({})
    property string title: ""
    readonly property var points: chartData.points || []
    property string readout: ""
    property int chartHeight: 300
    spacing: 2

    Label { visible: chart.title !== ""; text: chart.title; font.bold: true; color: AppColors.primaryText }
    RowLayout {
        Layout.fillWidth: true
        Label { text: "Cumulative %"; color: AppColors.secondaryText; font.pixelSize: 12; Layout.fillWidth: true }
        Label { text: chart.readout; color: AppColors.primaryText; font.pixelSize: 12; font.bold: true }
        Label { text: "Distribution %"; color: AppColors.secondaryText; font.pixelSize: 12; horizontalAlignment: Text.AlignRight; Layout.fillWidth: true }
    }

    Label {
        visible: chart.points.length === 0
        text: "No data available"
        color: AppColors.secondaryText
        Layout.preferredHeight: 300
        Layout.alignment: Qt.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    ChartView {
        id: view
        visible: chart.points.length > 0
        Layout.fillWidth: true
        Layout.preferredHeight: chart.chartHeight
        antialiasing: true
        legend.visible: false
        backgroundColor: "transparent"
        plotAreaColor: "transparent"
        margins.top: 4
        margins.bottom: 4
        margins.left: 4
        margins.right: 4
        animationOptions: ChartView.NoAnimation

        BarCategoryAxis {
            id: valueAxis
            labelsColor: AppColors.secondaryText
            gridVisible: false
            lineVisible: false
        }
        ValueAxis {
            id: lineX
            visible: false
            min: -0.5
            max: Math.max(0.5, chart.points.length - 0.5)
        }
        ValueAxis {
            id: cumulativeAxis
            min: 0
            max: 100
            tickCount: 6
            labelFormat: "%d%%"
            labelsColor: AppColors.secondaryText
            gridLineColor: Qt.rgba(0.5, 0.5, 0.5, 0.2)
        }
        ValueAxis {
            id: distributionAxis
            min: 0
            max: chart.chartData.maxPercent || 100
            tickCount: Math.round(max / (max > 50 ? 20 : 10)) + 1
            labelFormat: "%d%%"
            labelsColor: AppColors.secondaryText
            gridVisible: false
        }

        BarSeries {
            id: bars
            name: "Distribution"
            axisX: valueAxis
            axisYRight: distributionAxis
            barWidth: 0.8
            BarSet { id: barSet; label: "Distribution"; color: AppColors.accentColor; borderColor: AppColors.accentColor }
            onHovered: (status, index) => {
                if (status && index >= 0 && index < chart.points.length) {
                    const p = chart.points[index]
                    chart.readout = p.value + ": " + p.percent.toFixed(1) + "% exactly, " + p.atOrAbove.toFixed(1) + "% at least"
                } else {
                    chart.readout = ""
                }
            }
        }
        LineSeries {
            id: line
            name: "Cumulative"
            axisX: lineX
            axisY: cumulativeAxis
            color: AppColors.eitherPlayerStratagem
            width: 3
        }
    }

    function fill() {
        const labels = []
        const values = []
        line.clear()
        for (let i = 0; i < points.length; ++i) {
            labels.push(String(points[i].value))
            values.push(points[i].percent)
            line.append(i, points[i].atOrAbove)
        }
        valueAxis.categories = labels
        barSet.values = values
    }
    onPointsChanged: fill()
    Component.onCompleted: fill()
}
