import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Window 2.2

// The slide-in navigation menu with the settings, remote-view and alerts
// panels. Open, it has the keys: Escape closes it as its close button does.
FocusScope {
    id: navBarMenuRoot

    property bool pIsMenuExpanded: false
    property bool pIsVisible: false
    property int pMenuHeaderHeight: 0
    // Which panel is open; the root scene binds it to its menu state.
    property string pMenuState
    readonly property string pRemoteViewState: textLogic.popupMenuRemoteViewShortText
    readonly property int pOpenPanelWidth: pMenuState === "Settings" ? (settingsLoader.item ? settingsLoader.item.pDesiredWidth : 0)
                                         : pMenuState === "Alerts" ? alertsMenu.pDesiredWidth
                                         : pMenuState === pRemoteViewState ? remoteViewMenu.pDesiredWidth : 0
    property int pTopMenuWidth: pMenuState !== "" ? pOpenPanelWidth : pLastTopMenuWidth
    property int pLastTopMenuWidth: settingsLoader.item ? settingsLoader.item.pDesiredWidth : 0
    property alias settingsMenu: settingsLoader.item
    // What the alerts panel lists: the control screen's request count and
    // media handler.
    property int pTotalAlerts: 0
    property var pMediaHandler: null

    signal cancelSelected
    // It closed while it had the keys: the panel that was open, and the item
    // that had them when it opened.
    signal keysReleased(string aMenuState, Item aKeysBefore)

    property string pShownMenuState
    property Item pKeysBefore: null
    onPMenuStateChanged: {
        if (pMenuState !== "")
            pShownMenuState = pMenuState
    }

    // Shown only once it starts to slide in: an item out of sight cannot
    // take the keys.
    readonly property bool pOpen: visible && pIsMenuExpanded
    onPOpenChanged: {
        if (!pOpen)
            return
        pKeysBefore = Window.activeFocusItem
        forceActiveFocus()
    }
    onPIsMenuExpandedChanged: {
        if (!pIsMenuExpanded && activeFocus)
            keysReleased(pShownMenuState, pKeysBefore)
    }
    Keys.onEscapePressed: cancelSelected()

    // The box keeps its width while it slides out.
    onPTopMenuWidthChanged: {
        if (pMenuState !== "")
            pLastTopMenuWidth = pTopMenuWidth
    }

    visible: pIsVisible

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        onClicked: navBarMenuRoot.cancelSelected()
    }

    Rectangle {
        id: contentBox
        objectName: "navMenuContentBox"
        height: parent.height
        width: navBarMenuRoot.pTopMenuWidth
        x: navBarMenuRoot.pIsMenuExpanded ? 0 : -(width + 10)
        color: Common.b_bgColor1
        border.color: "#000000"
        border.width: 1

        Behavior on x {
            NumberAnimation {
                id: slideAnimation
                duration: 150
                easing.type: Easing.OutQuad
                onRunningChanged: {
                    if (running && navBarMenuRoot.pIsMenuExpanded)
                        navBarMenuRoot.pIsVisible = true
                    else if (!running && !navBarMenuRoot.pIsMenuExpanded)
                        navBarMenuRoot.pIsVisible = false
                }
            }
        }

        Behavior on width {
            enabled: !slideAnimation.running
            NumberAnimation {
                duration: 150
            }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
        }

        Rectangle {
            id: menuHeader
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: navBarMenuRoot.pMenuHeaderHeight
            color: "#203b5d6d"

            Rectangle {
                anchors.left: parent.left
                width: 1
                height: parent.height
                color: contentBox.color
            }

            Text {
                objectName: "navMenuTitle"
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: closeButton.visible ? -closeButton.width / 2 : 0
                color: Common.lightText1
                font.pixelSize: Common.gFontPixelSizeL
                text: navBarMenuRoot.pMenuState === navBarMenuRoot.pRemoteViewState
                      ? Common.navHeaderLookIn
                      : (navBarMenuRoot.pMenuState === "Alerts" ? Common.navHeaderAlerts : Common.navHeaderSettings)
            }

            Button {
                id: closeButton
                objectName: "navMenuCloseButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: navBarMenuRoot.pIsMenuExpanded
                // A dark "x": the header's orange one beside it disconnects.
                iconSource: Common.mediaItemCancelButtonImagePath
                style: Common.styles.pcIconButton
                onClicked: navBarMenuRoot.cancelSelected()
            }
        }

        Loader {
            id: settingsLoader
            anchors.top: menuHeader.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            source: "qrc:/qml/qml/vantorra/SettingsMenu.qml"
            visible: navBarMenuRoot.pMenuState === "Settings"
            enabled: visible
        }

        RemoteViewMenu {
            id: remoteViewMenu
            anchors.top: menuHeader.bottom
            anchors.topMargin: Common.gFontPixelSizeS
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: navBarMenuRoot.pMenuState === navBarMenuRoot.pRemoteViewState
            enabled: visible
        }

        AlertsMenu {
            id: alertsMenu
            anchors.top: menuHeader.bottom
            anchors.topMargin: Common.gFontPixelSizeS
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: navBarMenuRoot.pMenuState === "Alerts"
            enabled: visible
            pTotalAlerts: navBarMenuRoot.pTotalAlerts
            pMediaHandler: navBarMenuRoot.pMediaHandler
            onCancelSelected: navBarMenuRoot.cancelSelected()
        }
    }
}
