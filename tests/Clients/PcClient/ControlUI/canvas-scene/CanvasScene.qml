import QtQuick 2.2

// The connected screen's frame as the canvas measures it: an 800 x 450
// on-screen area, the bucket's drop zone beside it and the drag layer over
// both.
Rectangle {
    width: 1000
    height: 600
    color: "white"

    Item {
        objectName: "osaObject"
        x: 20
        y: 30
        width: 800
        height: 450
    }

    Item {
        objectName: "odcDropZone"
        x: 860
        y: 0
        width: 100
        height: 600

        Item {
            objectName: "odcContentArea"
            anchors.fill: parent
        }
    }

    Item {
        objectName: "topLevelDragContainer"
        anchors.fill: parent
    }
}
