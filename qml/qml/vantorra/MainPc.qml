import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Window 2.2
import ".."
import "../KeysBack.js" as KeysBack

// The whole user interface: navigation bar, header, the three screens side by
// side in the body, the navigation menu, the share menu and the dialogs. It
// owns the main state machine, which follows the connecting logic's session
// signals and the user's navigation.
Rectangle {
    id: topLevelRec

    property string currentEffectiveState: "NotConnected"
    property string pNavMenuState: ""
    property bool pShowOverlayMenu: false
    property string pDisplayName: ""
    property real pPixelDensity: Screen.pixelDensity
    property real pDisplayAspect: 1.75
    property alias overlayMenu: overlayMenuLoader.item
    property alias confirmDisconnectDialog: leaveDialogLoader.item
    property alias upgradeDialog: upgradeDialogLoader.item

    readonly property bool pConnected: currentEffectiveState === "ConnectedShare"
                                       || currentEffectiveState === "ConnectedControl"
    // A session has ended and its screens have still to give way.
    property bool pLeaving: false
    readonly property int pHeaderHeight: Math.round(Common.gFontPixelSizeL * 2.8)
    // The share panel's insets inside the body.
    readonly property real pShareSideInset: body.width * 0.05
    readonly property real pShareTopInset: body.height * 0.025
    readonly property int pPreviewVertOffset: shareLoader.item ? shareLoader.item.pPreviewVertOffset : 0
    readonly property int pPreviewHeight: Math.round(pPreviewVertOffset * 2.0)
    readonly property real pPreviewWidth: Math.max(pPreviewHeight,
                                                   goToDisplayMeasure.width + 6 * goToDisplayMeasure.height)
    // The control screen's scale in the share screen's preview corner.
    readonly property real pModScale: controlRect.width > 0 && controlRect.height > 0
                                      ? Math.min((pPreviewWidth - 8 * Common.gSizeMult) / controlRect.width,
                                                 (pPreviewHeight - 8 * Common.gSizeMult) / controlRect.height)
                                      : 1.0
    // The share option that posts files: 0 images and videos, 1 images only,
    // 2 videos only.
    readonly property int pFileShareType: vantorraLogic.imageFilePublishingEnabled
                                          ? (vantorraLogic.videoFilePublishingEnabled ? 0 : 1) : 2

    function adjustAspect() {
        var w = controlPanel.width
        var h = controlPanel.height
        var a = pDisplayAspect
        console.log("adjusting aspect, " + w + ", " + h)
        var usableW = w - Math.max(68, 0.09 * w) - 10
        var usableH = h - Math.max(50, 0.09 * h) - 10
        var newW
        var newH
        if (a > usableW / usableH) {
            newW = w
            newH = (w - Math.max(68, 0.09 * w) - 10) / a
            newH = newH + Math.max(50, 0.09 * newH)
            newH = newH + 10
        } else {
            newH = h
            newW = (h - Math.max(50, 0.09 * h) - 10) * a
            newW = newW + Math.max(68, 0.09 * newW)
            newW = newW + 10
        }
        controlRect.width = Math.round(newW)
        controlRect.height = Math.round(newH)
    }

    function applyDisplayAspect(newAspect) {
        var aspect = newAspect
        if (aspect > 2.1) {
            console.log("Display aspect ratio is " + aspect + ". Clamping.")
            aspect = 2.1
        } else if (aspect < 0.75) {
            console.log("Display aspect ratio is " + aspect + ". Clamping.")
            aspect = 0.75
        }
        pDisplayAspect = aspect
        Common.gDisplayAspect = aspect
        console.log("New client aspect ratio: " + aspect)
        adjustAspect()
    }

    function addShareOption(text, id, icon, enabled) {
        var option = overlayMenuItemComponent.createObject(null, {
                                                               "optionText": text,
                                                               "optionId": id,
                                                               "optionIconSrc": icon,
                                                               "optionEnabled": enabled
                                                           })
        if (id === "DESKTOP") {
            option.subButtonOptionId = "SYSTEMAUDIO"
            option.subButtonActiveIconSrc = Common.videoControlMuteImagePath
        }
        overlayMenu.addOption(option)
    }

    function showPublishMenuClicked(clickX, clickY) {
        console.log("show publish menu at " + clickX + ", " + clickY)
        vantorraLogic.triggerCloseAllMenus()
        if (!overlayMenu)
            return
        if (pShowOverlayMenu) {
            pShowOverlayMenu = false
            return
        }
        var d = vantorraLogic.desktopPublishingEnabled
        var wn = vantorraLogic.windowPublishingEnabled
        var i = vantorraLogic.imageFilePublishingEnabled
        var v = vantorraLogic.videoFilePublishingEnabled
        var r = vantorraLogic.isShareRemoteFileEnabled()
        overlayMenu.pClickX = clickX
        overlayMenu.pClickY = clickY
        if (d && !wn && !i && !v) {
            overlayMenu.optionSelected("DESKTOP")
            return
        }
        if (wn && !d && !i && !v) {
            overlayMenu.optionSelected("APPWINDOW")
            return
        }
        if (!d && !wn && (i || (v && !r))) {
            overlayMenu.optionSelected("IMAGE")
            return
        }
        overlayMenu.clearOptions()
        overlayMenu.pTitleText = Common.mainShareContentText
        overlayMenu.pHeaderImgSrc = ""
        if (d)
            addShareOption(Common.mainDesktopText, "DESKTOP", Common.shareDesktopIconPath,
                           !vantorraLogic.isPublishingDesktop)
        if (wn)
            addShareOption(Common.mainAppWindowText, "APPWINDOW", Common.shareAppWindowIconPath, true)
        if (i || v)
            addShareOption(Common.mainMediaShareText, "IMAGE", Common.shareFileIconPath, true)
        if (r && v)
            addShareOption(Common.mainPublicMediaShareText, "PUBLIC", Common.generalStaticMediaIconPath, true)
        overlayMenu.pMenuContentRec.anchors.right = overlayMenu.right
        overlayMenu.pMenuContentRec.anchors.bottom = overlayMenu.bottom
        overlayMenu.pMenuContentRec.anchors.rightMargin = Math.round(width - clickX)
        overlayMenu.pMenuContentRec.anchors.bottomMargin = Math.round(height - clickY)
        overlayMenu.pUsableHeight = Math.round(clickY)
        overlayMenu.color = "transparent"
        pShowOverlayMenu = true
    }

    function shareOptionSelected(optionId) {
        if (optionId === "IMAGE")
            vantorraMediaShare.shareMediaFile(overlayMenu.pClickX, overlayMenu.pClickY, pFileShareType)
        else if (optionId === "DESKTOP")
            vantorraMediaShare.shareDesktop()
        else if (optionId === "APPWINDOW")
            vantorraMediaShare.shareAppWindow()
        else if (optionId === "PUBLIC")
            vantorraMediaShare.sharePublicMediaFile()
        if (optionId !== "DESKTOP")
            pShowOverlayMenu = false
    }

    // Once a panel over the screens closes with the keys: without a session
    // the connecting screen has them again, else the control that had them
    // before it opened or the one that opened it (KeysBack.js).
    function giveKeysBack(before, opener) {
        if (currentEffectiveState === "NotConnected")
            connectingScreen.takeFocus()
        else
            KeysBack.giveBack(before, opener)
    }

    function applyScreenMetrics() {
        Common.gIsTouchDevice = vantorraLogic.getIsMobile()
        Common.gPixelDensity = pPixelDensity
        Common.gScreenW = Screen.width
        Common.gScreenH = Screen.height
        console.log("screen: " + Common.gScreenW + " x " + Common.gScreenH + ", density " + Common.gPixelDensity
                    + ", touch " + Common.gIsTouchDevice)
        Common.updateGlobals()
    }

    width: 1920
    height: 1080
    color: Common.mainBgColor
    state: currentEffectiveState

    onWidthChanged: adjustAspect()
    onHeightChanged: adjustAspect()
    onPPixelDensityChanged: applyScreenMetrics()
    onPModScaleChanged: {
        if (currentEffectiveState === "ConnectedShare")
            vantorraLogic.setIgnoreResize(true, pModScale)
    }
    onCurrentEffectiveStateChanged: {
        vantorraLogic.triggerCloseAllMenus()
        if (currentEffectiveState === "ConnectedShare")
            vantorraLogic.setIgnoreResize(true, pModScale)
        else
            vantorraLogic.setIgnoreResize(false)
        pNavMenuState = ""
        navBar.pCurrentEffectiveState = currentEffectiveState
    }

    Component.onCompleted: {
        navBar.pCurrentEffectiveState = currentEffectiveState
        navBar.pIsExpanded = true
        if (settingsLogic.getIsFirstRun()) {
            firstRunDialog.visible = true
            firstRunDialog.enabled = true
        } else {
            connectingScreen.takeFocus()
        }
    }

    // Unless a session has started again meanwhile.
    function showConnectingScreen() {
        if (!pLeaving)
            return
        pLeaving = false
        currentEffectiveState = "NotConnected"
    }

    Component {
        id: overlayMenuItemComponent
        OverlayMenuItemDelegate {
        }
    }

    Connections {
        target: connectingLogic
        function onConnectedToDisplay(connectedDisplayName) {
            pDisplayName = connectedDisplayName
            pLeaving = false
            currentEffectiveState = "ConnectedShare"
            if (shareLoader.item) {
                shareLoader.item.pConnectedDisplayName = connectedDisplayName
                shareLoader.item.pIsPublicFileEnabled = vantorraLogic.isShareRemoteFileEnabled()
            }
        }
        function onDisconnectedFromDisplay() {
            // Out of sight first: this may come before the session's own
            // end, and the change of screens hides and shows again every
            // item still shown (thousands after a busy session).
            vantorraLogic.hideSessionItems()
            // The change of screens in a turn of its own: after thousands of
            // posts the hide and the change each hold the window for a while,
            // and together they held it too long.
            pLeaving = true
            Qt.callLater(showConnectingScreen)
            if (shareLoader.item)
                shareLoader.item.pIsPublicFileEnabled = false
            pShowOverlayMenu = false
            if (confirmDisconnectDialog)
                confirmDisconnectDialog.close()
            if (upgradeDialog && upgradeDialog.pErrorString === "")
                upgradeDialog.close()
        }
        function onDisconnectPushed() {
            if (confirmDisconnectDialog)
                confirmDisconnectDialog.open()
        }
        function onUpgradeAvailable(connectedDisplayName) {
            upgradeDialog.pUpgradeRequired = false
            upgradeDialog.pDisplayName = connectedDisplayName
            upgradeDialog.open()
        }
        function onUpgradeRequired(connectedDisplayName) {
            upgradeDialog.pUpgradeRequired = true
            upgradeDialog.pDisplayName = connectedDisplayName
            upgradeDialog.open()
        }
        function onUpgradeProgress(aProgress) {
            upgradeDialog.pInstallProgress = aProgress
        }
        function onUpgradeError(aErrorString) {
            upgradeDialog.pErrorString = "Error occurred during upgrade: " + aErrorString
        }
        function onUpgradeCanceled() {
            upgradeDialog.close()
        }
    }

    Connections {
        target: vantorraLogic
        function onDisplayAspectRatioChanged(newAspect) {
            applyDisplayAspect(newAspect)
        }
        function onCloseAllMenus() {
            pShowOverlayMenu = false
        }
        function onRequestSystemAudioInstall() {
            installSystemAudioLoader.item.open()
        }
        function onShareRemoteFileEnabledChanged(enabled) {
            if (shareLoader.item && pConnected)
                shareLoader.item.pIsPublicFileEnabled = enabled
        }
        function onPublishingError(errorMessage) {
            errorDialog.open(errorMessage)
        }
        function onBuiltInAudioChanged(isHeadphones) {
            builtInAudioDialog.open(isHeadphones)
        }
        // A newly shared window not yet on the robust-capture list: ask
        // whether it looks right.
        function onMyAppWindowPublished(qStrMediaId) {
            if (vantorraLogic.getMediaOnScrapingWhiteList(qStrMediaId))
                return
            notificationPanel.notificationMessage = Common.notificationPanelMessageText
            alternativeScrapingDialog.appWindowMediaId = qStrMediaId
            notificationPanel.onYesClicked = function () {
                notificationPanel.state = "HIDDEN"
            }
            notificationPanel.onNoClicked = function () {
                alternativeScrapingDialog.open()
                notificationPanel.state = "HIDDEN"
            }
            notificationPanel.restartTimer()
            notificationPanel.state = "OPEN"
        }
        function onRequestAlternateScrapingWindow(qStrMediaId) {
            alternativeScrapingDialog.appWindowMediaId = qStrMediaId
            alternativeScrapingDialog.open()
        }
    }

    // A click on the background takes the keyboard focus from text fields.
    MouseArea {
        anchors.fill: parent
        onClicked: topLevelRec.forceActiveFocus()
    }

    Rectangle {
        id: header
        objectName: "header"
        anchors.top: parent.top
        anchors.right: parent.right
        width: parent.width - navBar.width
        height: topLevelRec.pHeaderHeight
        color: topLevelRec.currentEffectiveState === "ConnectedControl"
               ? Common.header3 : (topLevelRec.currentEffectiveState === "ConnectedShare" ? Common.header2
                                                                                          : Common.header1)

        Button {
            id: disconnectButton
            objectName: "disconnectButton"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            visible: topLevelRec.pConnected
            enabled: visible
            text: Common.mainDisconnectButtonText
            iconSource: Common.mainDisconnectButtonImagePath
            style: Common.styles.pcIconButton2
            // With the keys (the frame shows it), Return and Enter press it
            // as Space does.
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: confirmDisconnectDialog.open()

            Rectangle {
                anchors.right: parent.left
                width: 1
                height: parent.height
                color: "#aae1e5e8"
            }
        }

        Item {
            id: searchRow
            anchors.fill: parent
            visible: !topLevelRec.pConnected

            Text {
                id: connectToText
                anchors.centerIn: parent
                text: Common.mainConnectToADisplay
                color: Common.a_textColor1
                font.pixelSize: Math.round(0.5 * header.height)
            }

            TextField {
                id: searchField
                objectName: "displaySearchField"
                readonly property bool pExpanded: activeFocus || text.length > 0
                anchors.left: connectToText.right
                anchors.leftMargin: Common.gFontPixelSizeL
                anchors.verticalCenter: parent.verticalCenter
                height: 2 * Common.gFontPixelSizeL
                width: 4 * Common.gFontPixelSizeM
                font.pixelSize: Common.gFontPixelSizeL
                style: Common.styles.plainTextFieldA2
                onVisibleChanged: {
                    if (visible)
                        text = ""
                }
                onTextChanged: connectingLogic.setDiscSearchStr(text)
                Keys.onDownPressed: connectingScreen.enterList()
                Keys.onReturnPressed: connectingScreen.connectToOnlyMatch()
                Keys.onEnterPressed: connectingScreen.connectToOnlyMatch()

                states: State {
                    name: "expanded"
                    when: searchField.pExpanded
                    AnchorChanges {
                        target: searchField
                        anchors.right: searchRow.right
                    }
                    PropertyChanges {
                        target: searchField
                        anchors.rightMargin: Common.gFontPixelSizeL
                    }
                }
                transitions: Transition {
                    AnchorAnimation {
                        duration: 200
                    }
                }

                Image {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.margins: parent.height / 6
                    width: height
                    visible: searchField.text.length === 0
                    fillMode: Image.PreserveAspectFit
                    source: Common.mainSearchIconPath
                }

                Image {
                    objectName: "searchClearIcon"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.margins: parent.height / 4
                    width: height
                    visible: searchField.text.length > 0
                    fillMode: Image.PreserveAspectFit
                    source: Common.mainDisconnectButtonImagePath

                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            searchField.text = ""
                            searchField.forceActiveFocus()
                        }
                    }
                }
            }
        }

        Item {
            id: connectedToRow
            anchors.fill: parent
            anchors.rightMargin: disconnectButton.width
            visible: topLevelRec.pConnected
            clip: true
            readonly property int pCentreOffset: Math.round(header.height / 2 - disconnectButton.width / 2)

            Row {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: connectedToRow.pCentreOffset

                Text {
                    id: connectedToLabel
                    anchors.bottom: displayNameText.baseline
                    text: Common.mainConnectedToText
                    color: Common.a_textColor1
                    font.pixelSize: Math.round(0.3 * header.height)
                }

                // A long name is cut short: shrunk to fit it would become
                // unreadable, and the pair is kept inside the header.
                Text {
                    id: displayNameText
                    objectName: "connectedDisplayName"
                    readonly property real pRoom: connectedToRow.width - 10 - connectedToLabel.width
                                                  - 2 * Math.abs(connectedToRow.pCentreOffset)
                    width: Math.max(0, Math.min(implicitWidth, pRoom))
                    height: header.height
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    text: topLevelRec.pDisplayName
                    textFormat: Text.PlainText
                    color: Common.a_textColor1
                    font.bold: true
                    font.pixelSize: Math.round(0.5 * header.height)

                    MouseArea {
                        id: displayNameArea
                        anchors.fill: parent
                        acceptedButtons: Qt.NoButton
                        hoverEnabled: true
                    }
                    // The whole name when the header cuts it short.
                    HoverTip {
                        area: displayNameArea
                        text: displayNameText.truncated ? topLevelRec.pDisplayName : ""
                    }
                }
            }
        }
    }

    Item {
        id: body
        objectName: "body"
        anchors.top: header.bottom
        anchors.left: navBar.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        Item {
            id: sharePanel
            objectName: "sharePanel"
            width: body.width
            height: body.height
            anchors.horizontalCenter: body.horizontalCenter
            anchors.verticalCenter: body.verticalCenter
            anchors.horizontalCenterOffset: topLevelRec.width + 10
            opacity: 0
            visible: opacity > 0
            enabled: opacity === 1

            Loader {
                id: shareLoader
                anchors.fill: parent
                anchors.topMargin: topLevelRec.pShareTopInset + 1
                anchors.bottomMargin: topLevelRec.pShareTopInset + 1
                anchors.leftMargin: topLevelRec.pShareSideInset + 1
                anchors.rightMargin: topLevelRec.pShareSideInset + 1
                asynchronous: true
                source: "qrc:/qml/qml/ShareOrControl.qml"
                // Built in the background, the page may come after the
                // session is up: it takes the session's state as it is now.
                onLoaded: {
                    if (!topLevelRec.pConnected)
                        return
                    item.pConnectedDisplayName = topLevelRec.pDisplayName
                    item.pIsPublicFileEnabled = vantorraLogic.isShareRemoteFileEnabled()
                }
            }

            Connections {
                target: shareLoader.item
                ignoreUnknownSignals: true
                function onGoToControlSelected() {
                    topLevelRec.currentEffectiveState = "ConnectedControl"
                }
            }

            // The go-to-display corner that the shrunk control screen sits in.
            Rectangle {
                id: previewArea
                objectName: "previewArea"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.topMargin: topLevelRec.pShareTopInset
                anchors.rightMargin: topLevelRec.pShareSideInset + 1
                height: topLevelRec.pPreviewHeight
                width: topLevelRec.pPreviewWidth
                color: previewMouse.containsMouse ? Common.a_btnBgColor1Hover : "transparent"

                Text {
                    id: goToDisplayMeasure
                    visible: false
                    text: Common.mainGoToDisplayText
                }

                MouseArea {
                    id: previewMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    enabled: topLevelRec.currentEffectiveState === "ConnectedShare"
                    onClicked: topLevelRec.currentEffectiveState = "ConnectedControl"
                }
            }
        }

        Item {
            id: controlPanel
            objectName: "controlPanel"
            width: body.width
            height: body.height
            anchors.horizontalCenter: body.horizontalCenter
            anchors.verticalCenter: body.verticalCenter
            anchors.horizontalCenterOffset: topLevelRec.width + 10
            opacity: 0
            visible: opacity > 0
            enabled: opacity === 1

            onWidthChanged: topLevelRec.adjustAspect()
            onHeightChanged: topLevelRec.adjustAspect()

            MouseArea {
                anchors.fill: parent
                enabled: topLevelRec.currentEffectiveState === "ConnectedControl"
                onPressed: controlScreen.backgroundPressed()
            }

            Item {
                id: controlRect
                objectName: "controlRect"
                anchors.centerIn: parent

                ConnectedState {
                    id: controlScreen
                    anchors.fill: parent
                    anchors.margins: 15
                    enabled: topLevelRec.currentEffectiveState === "ConnectedControl" && controlPanel.scale === 1.0
                    pPublishMenuOpen: topLevelRec.pShowOverlayMenu
                    onShowPublishMenu: topLevelRec.showPublishMenuClicked(aClickX, aClickY)
                }
            }
        }

        // Last of the three: a panel shown again is put back into the
        // window's tree before the panels drawn after it, and the scene
        // takes each of those out and puts it back whole; the control
        // panel holds every post of the session that has just ended.
        // The panels never overlap while both are seen.
        Item {
            id: connectingPanel
            objectName: "connectingPanel"
            width: body.width
            height: body.height
            anchors.horizontalCenter: body.horizontalCenter
            anchors.verticalCenter: body.verticalCenter
            visible: opacity > 0
            enabled: opacity === 1

            ConnectingState {
                id: connectingScreen
                anchors.fill: parent
                pSearchText: searchField.text
            }
        }
    }

    states: [
        State {
            name: "NotConnected"
            PropertyChanges {
                target: connectingPanel
                anchors.horizontalCenterOffset: 0
                opacity: 1
            }
            PropertyChanges {
                target: sharePanel
                anchors.horizontalCenterOffset: topLevelRec.width + 10
                opacity: 0
            }
            PropertyChanges {
                target: controlPanel
                anchors.horizontalCenterOffset: topLevelRec.width + 10
                scale: 1
                opacity: 0
            }
        },
        State {
            name: "ConnectedShare"
            PropertyChanges {
                target: connectingPanel
                anchors.horizontalCenterOffset: -topLevelRec.width - 10
                opacity: 0
            }
            PropertyChanges {
                target: sharePanel
                anchors.horizontalCenterOffset: 0
                opacity: 1
            }
            AnchorChanges {
                target: controlPanel
                anchors.horizontalCenter: body.right
                anchors.verticalCenter: body.top
            }
            PropertyChanges {
                target: controlPanel
                anchors.horizontalCenterOffset: -(topLevelRec.pShareSideInset + 1 + topLevelRec.pPreviewWidth / 2)
                anchors.verticalCenterOffset: topLevelRec.pShareTopInset + topLevelRec.pPreviewVertOffset
                scale: topLevelRec.pModScale
                opacity: 1
            }
        },
        State {
            name: "ConnectedControl"
            PropertyChanges {
                target: connectingPanel
                anchors.horizontalCenterOffset: -topLevelRec.width - 10
                opacity: 0
            }
            PropertyChanges {
                target: sharePanel
                anchors.horizontalCenterOffset: -topLevelRec.width - 10
                opacity: 0
            }
            PropertyChanges {
                target: controlPanel
                anchors.horizontalCenterOffset: 0
                scale: 1
                opacity: 1
            }
        }
    ]

    transitions: [
        Transition {
            to: "ConnectedShare,ConnectedControl"
            ParallelAnimation {
                NumberAnimation {
                    properties: "anchors.horizontalCenterOffset,anchors.verticalCenterOffset"
                    duration: 350
                    easing.type: Easing.InQuad
                }
                NumberAnimation {
                    properties: "scale,opacity"
                    duration: 350
                    easing.type: Easing.OutQuad
                }
                AnchorAnimation {
                    duration: 350
                    easing.type: Easing.OutQuad
                }
            }
            onRunningChanged: {
                if (!running && topLevelRec.pConnected)
                    vantorraLogic.onResize()
            }
        },
        Transition {
            to: "NotConnected"
            SequentialAnimation {
                NumberAnimation {
                    properties: "opacity"
                    duration: 200
                    easing.type: Easing.OutQuad
                }
                ParallelAnimation {
                    NumberAnimation {
                        properties: "anchors.horizontalCenterOffset,anchors.verticalCenterOffset"
                        duration: 200
                        easing.type: Easing.InQuad
                    }
                    NumberAnimation {
                        properties: "scale"
                        duration: 50
                    }
                    AnchorAnimation {
                        duration: 50
                    }
                }
            }
        }
    ]

    Loader {
        id: overlayMenuLoader
        anchors.fill: parent
        asynchronous: true
        source: "qrc:/qml/qml/OverlayMenu.qml"
        onLoaded: {
            item.pOpener = controlScreen.pPublishButton
            item.visible = Qt.binding(function () {
                return topLevelRec.pShowOverlayMenu
            })
        }
    }

    Connections {
        target: overlayMenuLoader.item
        ignoreUnknownSignals: true
        function onOptionSelected(optionId) {
            topLevelRec.shareOptionSelected(optionId)
        }
        function onCancelSelected() {
            topLevelRec.pShowOverlayMenu = false
        }
    }

    NavBarMenu {
        id: navBarMenu
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: navBar.right
        anchors.right: parent.right
        pMenuHeaderHeight: topLevelRec.pHeaderHeight
        pMenuState: topLevelRec.pNavMenuState
        pIsMenuExpanded: topLevelRec.pNavMenuState !== ""
        pTotalAlerts: controlScreen.pTotalModeratorRequests
        pMediaHandler: controlScreen.pControlObject || null
        onCancelSelected: topLevelRec.pNavMenuState = ""
        onKeysReleased: topLevelRec.giveKeysBack(aKeysBefore, navBar.buttonFor(aMenuState))
    }

    NavBar {
        id: navBar
        objectName: "navBar"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: pDesiredWidth
        pNavHeader.height: topLevelRec.pHeaderHeight
        pNavMenuState: topLevelRec.pNavMenuState
        pAlertCount: controlScreen.pTotalModeratorRequests
        onNavStateChange: topLevelRec.currentEffectiveState = aNewState
        onShowNavMenu: topLevelRec.pNavMenuState = topLevelRec.pNavMenuState === aMenuState ? "" : aMenuState

        Behavior on width {
            NumberAnimation {
                duration: 80
                easing.type: Easing.OutQuad
                onRunningChanged: {
                    if (!running)
                        topLevelRec.adjustAspect()
                }
            }
        }
    }

    Loader {
        id: leaveDialogLoader
        anchors.fill: parent
        asynchronous: true
        source: "qrc:/qml/qml/LeaveDialog.qml"
        onLoaded: {
            item.pOpener = disconnectButton
            item.close()
        }
    }

    Loader {
        id: installSystemAudioLoader
        anchors.fill: parent
        source: "qrc:/qml/qml/InstallSystemAudioDialog.qml"
        onLoaded: item.close()
    }

    Loader {
        id: upgradeDialogLoader
        anchors.fill: parent
        source: "qrc:/qml/qml/UpgradeDialog.qml"
        onLoaded: item.close()
    }

    Connections {
        target: upgradeDialogLoader.item
        ignoreUnknownSignals: true
        function onCancelClicked() {
            upgradeDialog.close()
        }
    }

    AlternativeScrapingDialogue {
        id: alternativeScrapingDialog
        objectName: "alternativeScrapingDialog"
        anchors.fill: parent
    }

    NotificationPanel {
        id: notificationPanel
        objectName: "notificationPanel"
        anchors.left: body.left
        anchors.right: body.right
        anchors.top: parent.bottom
        enabled: topLevelRec.pConnected
        visible: enabled
        onCloseSelected: state = "HIDDEN"

        states: [
            State {
                name: "HIDDEN"
                AnchorChanges {
                    target: notificationPanel
                    anchors.top: topLevelRec.bottom
                    anchors.bottom: undefined
                }
            },
            State {
                name: "OPEN"
                AnchorChanges {
                    target: notificationPanel
                    anchors.top: undefined
                    anchors.bottom: topLevelRec.bottom
                }
            }
        ]
        transitions: Transition {
            AnchorAnimation {
                duration: 200
            }
        }
    }

    ErrorDialog {
        id: errorDialog
        objectName: "errorDialog"
        Component.onCompleted: close()
    }

    // A share refused before it began (too few open files) is told here, in
    // the window, as a connect refused is on the connect screen.
    Connections {
        target: vantorraMediaShare
        function onShareRefused(message) {
            errorDialog.open(message, Common.sharingErrorTitleText)
        }
    }

    BuiltInAudioChangeWarningDialog {
        id: builtInAudioDialog
        anchors.fill: parent
        Component.onCompleted: close()
    }

    FirstRunDialog {
        id: firstRunDialog
        objectName: "firstRunDialog"
        anchors.fill: parent
        z: 20
        visible: false
        enabled: false
        onVisibleChanged: {
            if (!visible)
                connectingScreen.takeFocus()
        }
    }
}
