import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Controls.Styles 1.2
import "vantorra"

// The navigation bar down the left edge: the share and control screens
// above, the alerts, remote-view and settings panels below.
Rectangle {
    id: navRoot

    property bool pIsExpanded: false
    property int pWidthSmall: navHeader.height
    property int pWidthLarge: Math.round(pWidthSmall * 2.65)
    property string pCurrentEffectiveState: "NotConnected"
    property int pDesiredWidth: pIsExpanded ? pWidthLarge : pWidthSmall
    property alias pNavHeader: navHeader
    // Which navigation menu panel is open, and the moderator's pending
    // requests; the root scene binds both.
    property string pNavMenuState
    property int pAlertCount: 0

    readonly property bool pConnected: pCurrentEffectiveState === "ConnectedShare"
                                       || pCurrentEffectiveState === "ConnectedControl"

    signal navStateChange(string aNewState)
    signal showNavMenu(string aMenuState)

    // The button that opens a navigation menu panel; for one whose button is
    // gone (the alerts, once none is left), the button of the screen shown.
    function buttonFor(aMenuState) {
        var button = aMenuState === "Alerts" ? alertsButton
                   : aMenuState === "Settings" ? settingsButton
                   : aMenuState === textLogic.popupMenuRemoteViewShortText ? remoteViewButton : null
        if (button && button.visible)
            return button
        return pCurrentEffectiveState === "ConnectedShare" ? shareButton : controlButton
    }

    color: Common.gColorDarkGrey2
    clip: true

    Rectangle {
        id: navHeader
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        color: Common.gColorDarkGrey1

        Button {
            objectName: "navExpandButton"
            anchors.fill: parent
            tooltip: navRoot.pIsExpanded ? "Click to contract menu" : "Click to expand menu"
            onClicked: navRoot.pIsExpanded = !navRoot.pIsExpanded
            style: ButtonStyle {
                panel: Rectangle {
                    color: control.pressed || (control.enabled && control.hovered) ? "#1fFFFFFF" : "transparent"
                    KeyFocusFrame {
                        watched: control
                        border.color: Common.b_textColor2
                    }
                }
            }
        }

        Image {
            anchors.fill: parent
            anchors.margins: navHeader.height / 4
            fillMode: Image.PreserveAspectFit
            source: navRoot.pIsExpanded ? "qrc:/images/images/vantorraLogoName.png"
                                        : "qrc:/images/images/vantorra-logo_dpi" + Common.gDpi + ".png"
        }
    }

    Column {
        id: upperGroup
        anchors.top: navHeader.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        visible: navRoot.pConnected
        spacing: 1

        Text {
            visible: navRoot.pIsExpanded
            x: Common.gFontPixelSizeXS
            width: parent.width - 2 * x
            elide: Text.ElideRight
            text: Common.navBarNavText
            color: Common.b_textColor2
            font.pixelSize: Common.gFontPixelSizeS
        }

        NavBarButton {
            id: shareButton
            objectName: "navShareButton"
            width: parent.width
            pCollapsedWidth: navRoot.pWidthSmall
            pExpanded: navRoot.pIsExpanded
            pUpperGroup: true
            pColor: Common.header2
            pActiveFill: Common.gColorDarkGrey1
            pIsActive: navRoot.pCurrentEffectiveState === "ConnectedShare"
            pCount: vantorraLogic.myPostCount
            iconSource: "qrc:/images/images/IconNavSharing_dpi" + Common.gDpi + (pIsActive ? "_active" : "") + ".png"
            text: Common.navMenuShareText
            tooltip: Common.mainShareContentText
            onClicked: navRoot.navStateChange("ConnectedShare")
        }

        NavBarButton {
            id: controlButton
            objectName: "navControlButton"
            width: parent.width
            pCollapsedWidth: navRoot.pWidthSmall
            pExpanded: navRoot.pIsExpanded
            pUpperGroup: true
            pColor: Common.header3
            pActiveFill: Common.gColorDarkGrey1
            pIsActive: navRoot.pCurrentEffectiveState === "ConnectedControl"
            iconSource: "qrc:/images/images/IconNavDisplay_dpi" + Common.gDpi + (pIsActive ? "_active" : "") + ".png"
            text: Common.navMenuControlText
            tooltip: Common.mainManageDisplayText
            onClicked: navRoot.navStateChange("ConnectedControl")
        }
    }

    Column {
        id: lowerGroup
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 1

        Text {
            visible: navRoot.pIsExpanded
            x: Common.gFontPixelSizeXS
            width: parent.width - 2 * x
            elide: Text.ElideRight
            text: Common.navBarMenuOptionsText
            color: Common.b_textColor2
            font.pixelSize: Common.gFontPixelSizeS
        }

        NavBarButton {
            id: alertsButton
            objectName: "navAlertsButton"
            width: parent.width
            visible: navRoot.pAlertCount > 0
            pCollapsedWidth: navRoot.pWidthSmall
            pExpanded: navRoot.pIsExpanded
            pColor: Common.primary5
            pIsActive: navRoot.pNavMenuState === "Alerts"
            pCount: navRoot.pAlertCount
            iconSource: "qrc:/images/images/IconNavAlert_dpi" + Common.gDpi + ".png"
            text: Common.navMenuAlertsText
            tooltip: "View alerts requiring attention from the display host."
            onClicked: navRoot.showNavMenu("Alerts")
        }

        NavBarButton {
            id: remoteViewButton
            objectName: "navRemoteViewButton"
            width: parent.width
            visible: navRoot.pConnected
            pCollapsedWidth: navRoot.pWidthSmall
            pExpanded: navRoot.pIsExpanded
            pIsActive: navRoot.pNavMenuState === textLogic.popupMenuRemoteViewShortText
            iconSource: "qrc:/images/images/IconNavRemote_dpi" + Common.gDpi
                        + (vantorraLogic.isRemoteViewEnabled ? "_active" : "") + ".png"
            text: textLogic.popupMenuRemoteViewShortText
            tooltip: vantorraLogic.isRemoteViewEnabled ? textLogic.lookinAccessIsEnabledText
                                                       : textLogic.lookinAccessIsDisabledText
            onClicked: navRoot.showNavMenu(textLogic.popupMenuRemoteViewShortText)
        }

        NavBarButton {
            id: settingsButton
            objectName: "navSettingsButton"
            width: parent.width
            pCollapsedWidth: navRoot.pWidthSmall
            pExpanded: navRoot.pIsExpanded
            pIsActive: navRoot.pNavMenuState === "Settings"
            iconSource: "qrc:/images/images/IconNavSettings_dpi" + Common.gDpi + ".png"
            text: Common.navMenuSettingsText
            tooltip: Common.mainSettingsAndConfigOptionsText
            onClicked: navRoot.showNavMenu("Settings")
        }
    }
}
