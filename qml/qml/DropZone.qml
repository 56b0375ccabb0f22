import QtQuick 2.2

// The drop target of one area of the control screen: it shows where the
// display proposes to put an item being dragged over it.
DropArea {
    id: dropZone

    // 1 the on-screen area, 2 the off-display column.
    property int dropMediaArea: 1

    anchors.fill: parent
    keys: ["osa"]

    onExited: proposal.state = ""

    Connections {
        target: vantorraLogic
        function onDropProposal(mediaArea, dropx, dropy, dropw, droph) {
            if (mediaArea !== dropZone.dropMediaArea && mediaArea !== 3)
                return
            proposal.x = Math.round(dropx)
            proposal.y = Math.round(dropy)
            proposal.width = Math.round(dropw)
            proposal.height = Math.round(droph)
            proposal.state = "DropProposal"
        }
        function onDropProposalClear(mediaArea) {
            if (mediaArea === dropZone.dropMediaArea || mediaArea === 3)
                proposal.state = ""
        }
    }

    Rectangle {
        id: proposal
        objectName: "dropProposal"
        width: 200
        height: 200
        color: Qt.rgba(Common.primary1.r, Common.primary1.g, Common.primary1.b, 0.25)
        border.color: Common.primary1Trans
        border.width: 0
        opacity: 0

        Behavior on x {
            NumberAnimation {
                duration: 80
            }
        }
        Behavior on y {
            NumberAnimation {
                duration: 80
            }
        }
        Behavior on opacity {
            NumberAnimation {
                duration: 200
                easing.type: Easing.OutQuad
            }
        }

        states: State {
            name: "DropProposal"
            PropertyChanges {
                target: proposal
                border.width: 1
                z: -1
                opacity: 1.0
            }
        }
    }
}
