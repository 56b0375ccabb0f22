import QtQuick 2.2
import QtQuick.Controls.Private 1.0

// Shows `text` in a tooltip once the pointer has rested on `area` for a
// second, as the buttons' tooltips do; nothing while the text is empty.
// The text is shown as it is: tooltips take markup, and names come from
// the network.
Item {
    id: tip

    property MouseArea area
    property string text

    visible: false

    Timer {
        interval: 1000
        running: tip.area !== null && tip.area.containsMouse && tip.text !== ""
        onTriggered: Tooltip.showText(tip.area, Qt.point(tip.area.mouseX, tip.area.mouseY),
                                      "<p style='white-space:pre'>" + Common.escapeHtml(tip.text) + "</p>")
    }

    Connections {
        target: tip.area
        function onContainsMouseChanged() {
            if (!tip.area.containsMouse)
                Tooltip.hideText()
        }
    }
}
