import QtQuick 2.2
import QtQuick.Controls 1.2

// A strip that slides up from the bottom edge with a message and up to three
// answers. The root scene parks it in "HIDDEN" and shows it in "OPEN"; it
// hides itself 8 s after it opened or after the mouse left it.
Rectangle {
    id: notificationPanelRoot

    property string notificationMessage: "Notification Message Here!"
    property var onYesClicked: function () {}
    property var onNoClicked: function () {}
    property var onOKClicked: function () {}
    property bool yesEnabled: false
    property bool noEnabled: false
    property bool okEnabled: false
    readonly property bool anyButtonVisible: yesEnabled || noEnabled || okEnabled
    readonly property bool hovered: panelMouse.containsMouse || yesButton.hovered || noButton.hovered
                                    || okButton.hovered || closeButton.hovered

    signal closeSelected

    // Starts the 8 s anew while the panel is shown.
    function restartTimer() {
        if (hideTimer.running)
            hideTimer.restart()
    }

    height: contentColumn.height + Common.gFontPixelSizeL * (anyButtonVisible ? 2 : 1)
    color: Common.dialogBg1Color

    // The answers appear only once the user points at the panel.
    onHoveredChanged: {
        if (hovered) {
            yesEnabled = true
            noEnabled = true
        }
    }
    onStateChanged: {
        yesEnabled = false
        noEnabled = false
    }
    onEnabledChanged: {
        if (!enabled)
            state = "HIDDEN"
    }

    Behavior on height {
        NumberAnimation {
            duration: 250
            easing.type: Easing.Linear
        }
    }

    Timer {
        id: hideTimer
        objectName: "notificationHideTimer"
        interval: 8000
        repeat: true
        running: notificationPanelRoot.state === "OPEN" && !notificationPanelRoot.hovered
        onTriggered: notificationPanelRoot.state = "HIDDEN"
    }

    MouseArea {
        id: panelMouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
    }

    Column {
        id: contentColumn
        anchors.top: parent.top
        anchors.topMargin: Math.round(Common.gFontPixelSizeL / 2)
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        spacing: notificationPanelRoot.anyButtonVisible ? Common.gFontPixelSizeL : 0

        Text {
            objectName: "notificationMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.round(parent.width * 0.75)
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Common.dialogTxt1Color
            font.pixelSize: Common.gFontPixelSizeL
            text: notificationPanelRoot.notificationMessage
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Common.gFontPixelSizeL

            Button {
                id: yesButton
                objectName: "notificationYesButton"
                width: Math.round(notificationPanelRoot.width / 4)
                visible: notificationPanelRoot.yesEnabled
                text: Common.notificationPanelYesText
                style: Common.styles.plainButtonB
                onClicked: notificationPanelRoot.onYesClicked()
            }

            Button {
                id: noButton
                objectName: "notificationNoButton"
                width: Math.round(notificationPanelRoot.width / 4)
                visible: notificationPanelRoot.noEnabled
                text: Common.notificationPanelNoText
                style: Common.styles.plainButtonB
                onClicked: notificationPanelRoot.onNoClicked()
            }

            Button {
                id: okButton
                objectName: "notificationOkButton"
                width: Math.round(notificationPanelRoot.width / 4)
                visible: notificationPanelRoot.okEnabled
                text: Common.notificationPanelOKText
                style: Common.styles.plainButtonB
                onClicked: notificationPanelRoot.onOKClicked()
            }
        }
    }

    Button {
        id: closeButton
        objectName: "notificationCloseButton"
        anchors.top: parent.top
        anchors.right: parent.right
        visible: notificationPanelRoot.anyButtonVisible
        iconSource: Common.mainDisconnectButtonImagePath
        style: Common.styles.pcIconButton2
        onClicked: notificationPanelRoot.closeSelected()
    }
}
