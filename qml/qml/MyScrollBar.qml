import QtQuick 2.2

// A scroll bar for any Flickable; its user sets the width and shows it
// while the content is taller than the view.
Item {
    id: scrollBar

    property Flickable flickable: null
    property int radiusSize: 0
    property color pHandleColor: "#88191919"
    property color pTrackColor: "#11FFFFFF"
    property real pContentHeight: flickable ? flickable.contentHeight : 0
    property int handleSize: width

    readonly property real heightRatio: flickable ? flickable.visibleArea.heightRatio : 1.0

    function scrollDown() {
        flickable.contentY = Math.min(flickable.contentY + flickable.height / 4, pContentHeight - flickable.height)
    }

    function scrollUp() {
        flickable.contentY = Math.max(flickable.contentY - flickable.height / 4, 0)
    }

    visible: heightRatio < 1.0
    anchors.top: flickable ? flickable.top : undefined
    anchors.right: flickable ? flickable.right : undefined
    anchors.bottom: flickable ? flickable.bottom : undefined
    anchors.topMargin: 1
    anchors.bottomMargin: 1
    anchors.rightMargin: 4

    Rectangle {
        id: track
        anchors.fill: parent
        radius: scrollBar.radiusSize
        color: scrollBar.pTrackColor
        antialiasing: true

        // Swallows clicks beside the handle.
        MouseArea {
            anchors.fill: parent
        }
    }

    Rectangle {
        id: handle
        objectName: "scrollBarHandle"
        width: parent.width
        height: Math.max(20, scrollBar.heightRatio * (scrollBar.flickable ? scrollBar.flickable.height : 0))
        radius: scrollBar.radiusSize
        color: scrollBar.pHandleColor
        opacity: scrollBar.flickable && scrollBar.flickable.moving ? 1.0 : 0.5

        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }

        Binding {
            target: handle
            property: "y"
            value: scrollBar.flickable ? scrollBar.flickable.visibleArea.yPosition * scrollBar.height : 0
            when: !dragArea.drag.active
        }

        MouseArea {
            id: dragArea
            anchors.fill: parent
            drag.target: handle
            drag.axis: Drag.YAxis
            drag.minimumY: 0
            drag.maximumY: scrollBar.height - handle.height
            onPositionChanged: {
                if (!drag.active || !scrollBar.flickable)
                    return
                var travel = scrollBar.height - handle.height
                if (travel > 0)
                    scrollBar.flickable.contentY = handle.y * (scrollBar.pContentHeight - scrollBar.flickable.height)
                            / travel
                scrollBar.flickable.returnToBounds()
            }
        }
    }
}
