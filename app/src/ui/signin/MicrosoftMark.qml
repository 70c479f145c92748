import QtQuick

// The Microsoft mark: four coloured squares.
Grid {
    columns: 2
    spacing: 1
    Repeater {
        model: ["#F25022", "#7FBA00", "#00A4EF", "#FFB900"]
        Rectangle {
            required property string modelData
            width: 8.5
            height: 8.5
            color: modelData
        }
    }
}
