import QtQuick 2.2
import QtQuick.Controls 1.2

// The share screen: who the user is in the session and what they share, and
// the buttons that start and stop sharing.
Rectangle {
    id: shareRoot
    objectName: "shareRoot"

    property string pConnectedDisplayName
    property int pNumItemsSharing: vantorraLogic.myPostCount
    property bool pIsSharingDesktop: vantorraLogic.isPublishingDesktop
    property color pUserColor: vantorraLogic.myUserColor
    property int pPreviewVertOffset: Math.ceil(header.height * 0.5)
    property bool pIsMobile: vantorraLogic.getIsMobile()
    property bool pIsPublicFileEnabled: false
    property bool pIsKestrin: Common.gProductCode === Common.gProductCodeKestrin
    property bool pShowControlPreview: true
    property bool pMirror: false
    readonly property bool pModerated: vantorraLogic.authenticationMode === "Moderated"
    readonly property bool pStacked: Common.gDeviceAspect > 1.4
    readonly property int pMargin: Math.round(6 * Common.gSizeMult)

    signal goToControlSelected
    signal sharePublicFileSelected
    signal shareWebviewSelected
    signal stopSharingWebviewSelected

    function roleText(type) {
        if (type === "Host")
            return Common.authHost
        if (type === "Guest")
            return Common.authGuest
        if (type === "Display Host")
            return Common.authDisplayHost
        return Common.authUnknown
    }

    function shareFiles() {
        var images = vantorraLogic.imageFilePublishingEnabled
        var videos = vantorraLogic.videoFilePublishingEnabled
        if (images && videos)
            vantorraMediaShare.shareMediaFile()
        else if (images)
            vantorraMediaShare.shareMediaFile(0, 0, 1)
        else
            vantorraMediaShare.shareMediaFile(0, 0, 2)
    }

    function syncAudioToggle() {
        audioOn.checked = vantorraLogic.sharingSystemAudio
        audioOff.checked = !vantorraLogic.sharingSystemAudio
    }

    color: "transparent"

    Connections {
        target: vantorraLogic
        function onSharingSystemAudioChanged() {
            shareRoot.syncAudioToggle()
        }
    }

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Math.round(Math.max(infoColumn.height + (shareRoot.pStacked ? meepleFrame.height + shareRoot.pMargin : 0)
                                    + 2.5 * shareRoot.pMargin,
                                    1.05 * meepleFrame.height + 2 * shareRoot.pMargin))
        color: Common.a_bgColor1

        Rectangle {
            id: meepleFrame
            objectName: "shareMeepleFrame"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: shareRoot.pMargin
            anchors.leftMargin: shareRoot.pStacked
                                ? Math.round(Math.max(shareRoot.pMargin, roleMeasure.paintedWidth / 2 - width / 2))
                                : shareRoot.pMargin
            height: Math.round(4.5 * Common.gFontPixelSizeM)
            width: height
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: shareRoot.pUserColor

            TintedImage {
                anchors.centerIn: parent
                height: Math.round(parent.height * 0.7)
                width: height
                source: Common.shareOrControlMeepleImageCircleImagePath
                tintColor: shareRoot.pUserColor
            }
        }

        Column {
            id: infoColumn
            anchors.left: shareRoot.pStacked ? parent.left : meepleFrame.right
            anchors.leftMargin: shareRoot.pMargin
            anchors.right: parent.right
            anchors.rightMargin: Math.round(1.6 * header.height)
            anchors.top: shareRoot.pStacked ? meepleFrame.bottom : undefined
            anchors.topMargin: shareRoot.pStacked ? shareRoot.pMargin : 0
            anchors.verticalCenter: shareRoot.pStacked ? undefined : meepleFrame.verticalCenter

            Text {
                objectName: "shareNameRow"
                width: parent.width
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: Common.shareOrControlNameText + ": " + settingsLogic.displayName
                font.pixelSize: Common.gFontPixelSizeM
                color: Common.a_textColor1
            }
            Text {
                id: roleMeasure
                objectName: "shareRoleRow"
                visible: shareRoot.pModerated
                text: Common.shareOrControlRoleText + ": " + shareRoot.roleText(vantorraLogic.myUserType)
                font.pixelSize: Common.gFontPixelSizeM
                color: Common.a_textColor1
            }
            Text {
                objectName: "shareSharingRow"
                text: Common.shareOrControlSharingText + ": " + shareRoot.pNumItemsSharing + " "
                      + (shareRoot.pNumItemsSharing === 1 ? Common.shareOrControlItemText
                                                          : Common.shareOrControlItemsText)
                font.pixelSize: Common.gFontPixelSizeM
                color: Common.a_textColor1
            }
        }
    }

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.topMargin: Common.gFontPixelSizeM
        anchors.bottom: parent.bottom

        readonly property int visibleButtons: (desktopButton.visible ? 1 : 0) + (appWindowButton.visible ? 1 : 0)
                                              + (mediaFileButton.visible ? 1 : 0) + (publicFileButton.visible ? 1 : 0)
        readonly property int columns: visibleButtons <= 3 ? Math.max(2, visibleButtons)
                                                           : (visibleButtons === 4 ? 2 : 3)
        readonly property int rows: Math.ceil(visibleButtons / columns)
        readonly property int buttonWidth: Math.round((buttonGrid.width - buttonGrid.spacing * (columns - 1)) / columns)
        // The buttons' own height follows the height they are given, so
        // their least height is the type size's.
        readonly property int buttonHeight: Math.min(3 * Common.gFontPixelSizeL,
                                                     Math.round((height - heading.height - buttonGrid.anchors.topMargin
                                                                 - (stopAllButton.height + buttonGrid.anchors.topMargin)
                                                                 - (rows + 1) * buttonGrid.spacing) / (rows + 1)))

        onWidthChanged: {
            var full = audioLabelMeasure.width + audioRow.spacing + audioToggle.width + stopAllButton.width
            audioLabel.text = full > body.width ? Common.desktopAudioShortText : Common.desktopAudioText
        }

        Text {
            id: heading
            objectName: "shareHeading"
            anchors.top: parent.top
            anchors.topMargin: Math.max(Math.round(Common.gFontPixelSizeXS / 2),
                                        Math.round(0.3 * (body.height - buttonGrid.height - buttonGrid.anchors.topMargin
                                                          - stopAllButton.height - stopAllButton.anchors.bottomMargin)))
            anchors.left: buttonGrid.left
            text: (shareRoot.pNumItemsSharing > 0 ? Common.shareOrControlShareSomethingElseText
                                                  : Common.shareOrControlShareSomethingText) + ":"
            font.pixelSize: Common.gFontPixelSizeL
            color: Common.a_textColor1
        }

        Grid {
            id: buttonGrid
            objectName: "shareButtonGrid"
            anchors.top: heading.bottom
            anchors.topMargin: Math.round(heading.font.pixelSize / 2)
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: spacing
            anchors.rightMargin: spacing
            columns: body.columns
            spacing: Common.gFontPixelSizeM

            Button {
                id: desktopButton
                objectName: "shareDesktopButton"
                property bool pIsActive: shareRoot.pIsSharingDesktop
                width: body.buttonWidth
                height: body.buttonHeight
                visible: !shareRoot.pIsMobile && vantorraLogic.desktopPublishingEnabled
                text: shareRoot.pIsSharingDesktop ? Common.shareOrControlStopSharingDesktopText
                                                  : Common.shareOrControlDesktopText
                iconSource: Common.shareDesktopIconPath
                style: Common.styles.vertIconButtonA
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    if (shareRoot.pIsSharingDesktop)
                        vantorraLogic.stopPublishingDesktop()
                    else
                        vantorraMediaShare.shareDesktop()
                }
            }
            Button {
                id: appWindowButton
                objectName: "shareAppWindowButton"
                width: body.buttonWidth
                height: body.buttonHeight
                visible: !shareRoot.pIsMobile && vantorraLogic.windowPublishingEnabled
                text: Common.shareOrControlAppWindowText
                iconSource: Common.shareAppWindowIconPath
                style: Common.styles.vertIconButtonA
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: vantorraMediaShare.shareAppWindow()
            }
            Button {
                id: mediaFileButton
                objectName: "shareMediaFileButton"
                width: body.buttonWidth
                height: body.buttonHeight
                visible: vantorraLogic.imageFilePublishingEnabled || vantorraLogic.videoFilePublishingEnabled
                text: Common.shareOrControlMediaFileText
                iconSource: Common.shareFileIconPath
                style: Common.styles.vertIconButtonA
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: shareRoot.shareFiles()
            }
            Button {
                id: publicFileButton
                objectName: "sharePublicFileButton"
                width: body.buttonWidth
                height: body.buttonHeight
                visible: shareRoot.pIsPublicFileEnabled && vantorraLogic.videoFilePublishingEnabled
                text: Common.shareOrControlPublicFileText
                iconSource: Common.generalStaticMediaIconPath
                style: Common.styles.vertIconButtonA
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: vantorraMediaShare.sharePublicMediaFile()
            }
        }

        Row {
            id: audioRow
            anchors.left: buttonGrid.left
            anchors.verticalCenter: stopAllButton.verticalCenter
            spacing: Common.gFontPixelSizeM

            Text {
                id: audioLabelMeasure
                visible: false
                text: Common.desktopAudioText
                font.pixelSize: Common.gFontPixelSizeM
            }
            Text {
                id: audioLabel
                anchors.verticalCenter: parent.verticalCenter
                visible: audioToggle.visible
                text: Common.desktopAudioText
                font.pixelSize: Common.gFontPixelSizeM
                color: Common.gColorDarkGrey2
            }
            Row {
                id: audioToggle
                objectName: "shareAudioToggle"
                visible: !shareRoot.pIsMobile && vantorraLogic.desktopPublishingEnabled
                         && vantorraLogic.desktopAudioEnabled && shareRoot.pIsSharingDesktop

                ExclusiveGroup {
                    id: audioGroup
                }
                RadioButton {
                    id: audioOn
                    objectName: "shareAudioOn"
                    text: Common.shareOrControlShareAudioToggleOn
                    exclusiveGroup: audioGroup
                    style: Common.styles.horzRadioButtonA
                    onClicked: {
                        if (!vantorraLogic.sharingSystemAudio)
                            vantorraLogic.setSystemAudioEnabled(true)
                    }
                }
                RadioButton {
                    id: audioOff
                    objectName: "shareAudioOff"
                    text: Common.shareOrControlShareAudioToggleOff
                    checked: true
                    exclusiveGroup: audioGroup
                    style: Common.styles.horzRadioButtonA
                    onClicked: {
                        if (vantorraLogic.sharingSystemAudio)
                            vantorraLogic.setSystemAudioEnabled(false)
                    }
                }
            }
        }

        Button {
            id: stopAllButton
            objectName: "stopSharingAllButton"
            anchors.right: buttonGrid.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Math.round(1.5 * buttonGrid.spacing)
            width: Math.round((buttonGrid.width - buttonGrid.spacing) / 2)
            enabled: shareRoot.pNumItemsSharing > 0
            text: Common.shareOrControlStopSharingAllText + " (" + shareRoot.pNumItemsSharing + ")"
            style: Common.styles.plainButtonA
            onClicked: vantorraLogic.deleteAllMyMedia()
        }
    }
}
