import QtQuick 2.2
import QtQuick.Controls 1.1
import "."

// The menu of a media item and of a stack item: a bar of buttons at the
// item's top. In the bucket (top-to-bottom flow) only Delete shows.
Rectangle {
    id: itemMenu

    signal infoSelected
    signal presentSelected
    signal stackSelected
    signal deleteSelected
    signal alternateScrapeSelected

    property bool isMyMedia: false
    property bool isMyAppWindow: false
    property int flowDirection: Flow.LeftToRight
    property alias theMenu: bar
    property alias paInfoBtn: infoButton
    property alias paPreviewBtn: previewButton
    property alias paStackBtn: stackButton
    property alias paDeleteBtn: deleteButton

    readonly property bool pLeftToRight: flowDirection === Flow.LeftToRight
    readonly property bool pIsGuest: vantorraLogic.myUserType === "Guest"
    readonly property bool pCommandsEnabled: visible && !pIsGuest

    color: "transparent"
    opacity: 0.0

    Behavior on opacity {
        NumberAnimation {
            duration: 750
            easing.type: Easing.InQuad
        }
    }

    Rectangle {
        id: bar
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.max(buttons.width + 20, itemMenu.width)
        height: buttons.height
        color: "white"

        Rectangle {
            anchors.top: parent.bottom
            width: parent.width
            height: 1
            color: Common.gColorDarkGrey2
        }

        Flow {
            id: buttons
            anchors.centerIn: parent
            flow: itemMenu.flowDirection
            spacing: pLeftToRight ? 2 * Common.gSizeMult : 0
            // In the bucket's column every button is as wide as Delete.
            readonly property real pColumnWidth: pLeftToRight ? 0 : deleteButton.implicitWidth

            MediaItemMenuButton {
                id: previewButton
                objectName: "fullscreenButton"
                text: Common.mediaItemMenuFullscreenButtonText
                pImage: Common.mediaItemMenuFullscreenButtonImagePath
                pHoverImage: Common.mediaItemMenuFullscreenButtonHoverImagePath
                visible: pLeftToRight
                pFixedWidth: buttons.pColumnWidth
                enabled: pCommandsEnabled
                onClicked: itemMenu.presentSelected()
            }
            MediaItemMenuButton {
                id: infoButton
                objectName: "aboutButton"
                text: Common.mediaItemMenuInfoButtonText
                pImage: Common.mediaItemMenuInfoButtonImagePath
                pHoverImage: Common.mediaItemMenuInfoButtonHoverImagePath
                visible: pLeftToRight
                pFixedWidth: buttons.pColumnWidth
                enabled: pCommandsEnabled
                onClicked: itemMenu.infoSelected()
            }
            MediaItemMenuButton {
                id: stackButton
                objectName: "stackButton"
                text: Common.mediaItemMenuStackButtonText
                pImage: Common.mediaItemMenuStackButtonImagePath
                pHoverImage: Common.mediaItemMenuStackButtonHoverImagePath
                visible: pLeftToRight
                pFixedWidth: buttons.pColumnWidth
                enabled: pCommandsEnabled
                onClicked: itemMenu.stackSelected()
            }
            MediaItemMenuButton {
                id: deleteButton
                objectName: "deleteButton"
                text: Common.mediaItemMenuDeleteButtonText
                pImage: Common.mediaItemMenuDeleteButtonImagePath
                pHoverImage: Common.mediaItemMenuDeleteButtonHoverImagePath
                pFixedWidth: buttons.pColumnWidth
                // A guest may delete its own posts only.
                enabled: itemMenu.visible && (!pIsGuest || isMyMedia)
                onClicked: itemMenu.deleteSelected()
            }
            MediaItemMenuButton {
                id: helpButton
                objectName: "helpButton"
                text: Common.mediaItemMenuHelpButtonText
                pImage: Common.mediaItemMenuHelpImagePath
                pHoverImage: Common.mediaItemMenuHelpHoverImagePath
                visible: pLeftToRight && isMyAppWindow
                pFixedWidth: buttons.pColumnWidth
                enabled: itemMenu.visible && isMyAppWindow
                onClicked: itemMenu.alternateScrapeSelected()
            }
        }
    }
}
