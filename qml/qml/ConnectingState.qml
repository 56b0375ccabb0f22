import QtQuick 2.2
import QtQuick.Controls 1.2
import QtQuick.Window 2.2

// The screen shown while not connected: the displays around the user and the
// recently used ones, an address entry, the tags panel and the two overlays
// of a connection attempt.
Rectangle {
    id: connectingStateComponent

    property real pPixelDensity: Screen.pixelDensity
    property int pScreenWidth: Screen.width
    property int pInternalMargin: Common.gFontPixelSizeL * 2
    property bool pTagsEnabled: connectingLogic.tagsEnabled
    // What the root scene's search field holds.
    property string pSearchText

    function updateCommon() {
        Common.gIsTouchDevice = connectingLogic.getIsMobile()
        Common.gPixelDensity = pPixelDensity
        Common.gScreenW = Screen.width
        Common.gScreenH = Screen.height
        Common.gIsLandscape = Screen.primaryOrientation === Qt.LandscapeOrientation
                || Screen.primaryOrientation === Qt.InvertedLandscapeOrientation
                || (typeof topLevelRec !== "undefined" && topLevelRec.rotation !== 0)
        Common.updateGlobals()
    }

    // The address goes as typed: the logic refuses one that is no address,
    // and the field keeps it, to be mended after the attempt's message.
    function connectToTypedAddress() {
        if (ipField.text === "") {
            state = "IP Closed"
        } else {
            Qt.inputMethod.hide()
            connectingLogic.connectToIpAddress(ipField.text)
        }
        takeFocus()
    }

    // The keyboard goes to the list, or to the address while that is open,
    // unless a dialog of the attempt has it.
    function takeFocus() {
        if (connectingDialog.visible || authenticationDialog.visible)
            return
        if (state === "IP Opened")
            ipField.forceActiveFocus()
        else
            displayListView.forceActiveFocus()
    }

    // From the search field: the list takes the keys on its first row.
    function enterList() {
        if (state !== "IP Closed" || displayListView.count === 0)
            return
        displayListView.currentIndex = 0
        displayListView.move(0)
        displayListView.forceActiveFocus()
    }

    // From the search field: the one display left is connected to.
    function connectToOnlyMatch() {
        if (state !== "IP Closed" || displayListView.count !== 1)
            return
        displayListView.currentIndex = 0
        displayListView.connectToCurrent()
    }

    onPPixelDensityChanged: updateCommon()
    onPScreenWidthChanged: updateCommon()
    // Back from a session, the list has the keyboard again.
    onEnabledChanged: {
        if (enabled)
            takeFocus()
    }

    color: "transparent"
    state: "IP Closed"

    states: [
        State {
            name: "IP Closed"
            PropertyChanges {
                target: ipEntryArea
                visible: false
                enabled: false
                anchors.margins: 0
            }
            PropertyChanges {
                target: listArea
                visible: true
                enabled: true
            }
        },
        State {
            name: "IP Opened"
            PropertyChanges {
                target: ipEntryArea
                visible: true
                enabled: true
                anchors.margins: 1
            }
            PropertyChanges {
                target: listArea
                visible: false
                enabled: false
            }
        }
    ]

    Connections {
        target: connectingLogic
        function onAuthDataNeeded(sessionKey, podiumMode, globalPassword) {
            authenticationDialog.isAnonymousAuth = !podiumMode
            authenticationDialog.needSessionKey = sessionKey
            authenticationDialog.needGlobalPassword = globalPassword
            authenticationDialog.visible = true
            authenticationDialog.enabled = true
            connectingDialog.visible = false
            connectingDialog.enabled = false
        }
        function onConnectionInProgress(aConnectionMessage) {
            connectingDialog.connectionMessage = aConnectionMessage
            connectingDialog.buttonText = Common.connectingDialogCancel
            connectingDialog.pShowActivity = true
            connectingDialog.visible = true
            connectingDialog.enabled = true
        }
        function onConnectionAttemptCanceled(cancelSource) {
            connectingDialog.pShowActivity = false
            if (cancelSource === "Self") {
                connectingDialog.visible = false
                connectingDialog.enabled = false
            } else {
                connectingDialog.connectionMessage = Common.connectingCanceledByModerator
                connectingDialog.buttonText = Common.connectingDialogOK
            }
        }
        function onConnectedToDisplay(connectedDisplayName) {
            connectingDialog.visible = false
            connectingDialog.enabled = false
            connectingDialog.pShowActivity = false
            connectingStateComponent.state = "IP Closed"
            ipField.text = ""
        }
        function onErrorOccured(errorType, errorMessage) {
            console.log("Error occurred: " + errorMessage)
            connectingDialog.connectionMessage = errorType + "\n\n" + errorMessage
            connectingDialog.buttonText = Common.connectingDialogOK
            connectingDialog.visible = true
            connectingDialog.enabled = true
        }
        function onAutoConnectRequest(ipAddress, port) {
            connectingLogic.connectToIpAddress(ipAddress + ":" + port)
        }
    }

    Item {
        id: header
        anchors.top: parent.top
        anchors.topMargin: Common.gFontPixelSizeM
        anchors.left: parent.left
        anchors.right: parent.right
        height: addressTab.height + 3

        Button {
            id: discoveredTab
            objectName: "discoveredTab"
            property bool pActive: connectingStateComponent.state === "IP Closed"
            anchors.left: parent.left
            anchors.top: parent.top
            text: Common.discoveredDisplays
            style: Common.styles.tabHeaderButtonA
            onClicked: {
                if (!pActive) {
                    connectingStateComponent.state = "IP Closed"
                    Qt.inputMethod.hide()
                    connectingStateComponent.takeFocus()
                }
            }

            Rectangle {
                anchors.top: parent.bottom
                width: parent.width
                height: 3
                visible: parent.pActive
                color: Common.a_bgColor1
            }
        }

        Button {
            id: addressTab
            objectName: "addressTab"
            property bool pActive: connectingStateComponent.state === "IP Opened"
            anchors.left: discoveredTab.right
            anchors.leftMargin: 4
            anchors.top: parent.top
            text: Common.enterIp
            style: Common.styles.tabHeaderButtonA
            onClicked: {
                connectingStateComponent.state = "IP Opened"
                connectingStateComponent.takeFocus()
            }

            Rectangle {
                anchors.top: parent.bottom
                width: parent.width
                height: 3
                visible: parent.pActive
                color: Common.a_bgColor1
            }
        }

        Button {
            id: tagsTab
            objectName: "tagsTab"
            property bool pActive: tagsPanel.pIsExpanded
            anchors.right: parent.right
            anchors.top: parent.top
            visible: discoveredTab.pActive && connectingStateComponent.pTagsEnabled
            text: Common.tagsTabText + (tagsPanel.pAppliedCount > 0 ? " [" + tagsPanel.pAppliedCount + "]" : "")
            style: Common.styles.tabHeaderButtonA
            onClicked: tagsPanel.pIsExpanded = !tagsPanel.pIsExpanded

            Rectangle {
                id: tagsUnderline
                anchors.top: parent.bottom
                width: parent.width
                height: 3
                visible: parent.visible
                color: Common.a_bgColor1
            }
        }
    }

    Item {
        id: ipEntryArea
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        TextField {
            id: ipField
            objectName: "ipAddressField"
            anchors.top: parent.top
            anchors.topMargin: height
            anchors.left: parent.left
            anchors.leftMargin: Common.gFontPixelSizeL
            width: 16 * Common.gFontPixelSizeM
            height: goButton.height
            style: Common.styles.plainTextFieldA
            font.pixelSize: Common.gFontPixelSizeM
            placeholderText: Common.ipAddress
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhFormattedNumbersOnly
            focus: ipEntryArea.visible
            // One comma per change; the change this makes replaces the next.
            onTextChanged: {
                var comma = text.indexOf(",")
                if (comma >= 0)
                    text = text.substring(0, comma) + "." + text.substring(comma + 1)
            }
            Keys.onReturnPressed: goButton.connectToVantorra()
            Keys.onEnterPressed: goButton.connectToVantorra()
        }

        Button {
            id: goButton
            objectName: "goButton"
            signal connectToVantorra

            anchors.left: ipField.right
            anchors.leftMargin: Common.gFontPixelSizeS
            anchors.verticalCenter: ipField.verticalCenter
            text: " " + Common.ipEntryButtonText + " "
            enabled: ipField.text !== ""
            style: Common.styles.plainButtonB
            onClicked: connectToVantorra()
            Keys.onReturnPressed: connectToVantorra()
            Keys.onEnterPressed: connectToVantorra()
            onConnectToVantorra: connectingStateComponent.connectToTypedAddress()
        }
    }

    Item {
        id: listArea
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Item {
            id: appliedTagsLine
            objectName: "appliedTagsLine"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: connectingStateComponent.pInternalMargin
            anchors.rightMargin: connectingStateComponent.pInternalMargin
            visible: connectingLogic.appliedTags.length > 0
            height: visible ? 2 * Common.gFontPixelSizeM : 0

            Text {
                id: filteredCountText
                objectName: "filteredCountText"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: connectingLogic.filteredDisplaysCount + " filtered / " + connectingLogic.allDisplaysCount
                      + " total"
                color: Common.a_textColor1
                font.pixelSize: Common.gFontPixelSizeM
            }

            Flickable {
                anchors.left: filteredCountText.right
                anchors.leftMargin: Common.gFontPixelSizeM
                anchors.right: parent.right
                height: parent.height
                clip: true
                contentWidth: appliedTagsRow.width
                flickableDirection: Flickable.HorizontalFlick

                Row {
                    id: appliedTagsRow
                    height: parent.height
                    spacing: Common.gFontPixelSizeS / 2

                    Repeater {
                        model: connectingLogic.appliedTags

                        Row {
                            height: appliedTagsRow.height

                            Triangle {
                                height: parent.height
                                width: height / 3
                                fillStyle: modelData.tagColor
                                onClicked: tagsPanel.pIsExpanded = true
                            }

                            Rectangle {
                                height: parent.height
                                width: tagLabel.implicitWidth + Common.gFontPixelSizeM
                                color: Common.a_bgColor1
                                opacity: tagArea.containsMouse || tagArea.pressed ? 1.0 : 0.65

                                Text {
                                    id: tagLabel
                                    anchors.centerIn: parent
                                    text: modelData.tagString
                                    textFormat: Text.PlainText
                                    color: Common.a_textColor1Dim
                                    font.pixelSize: Common.gFontPixelSizeM
                                }

                                MouseArea {
                                    id: tagArea
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onClicked: tagsPanel.pIsExpanded = true
                                }
                            }
                        }
                    }
                }
            }
        }

        ListView {
            id: displayListView
            objectName: "displayListView"
            anchors.top: appliedTagsLine.bottom
            anchors.topMargin: Common.gFontPixelSizeM
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Math.round(Common.gFontPixelSizeM / 2)
            clip: true
            spacing: Math.round(Common.gFontPixelSizeM / 2)
            model: connectingLogic.discoveredList
            activeFocusOnTab: true
            // The display the arrows were last moved to: a rebuilt list,
            // which starts again at its first row, goes back to it.
            property string pChosenDisplayId

            function move(step) {
                currentIndex = Math.max(0, Math.min(count - 1, currentIndex + step))
                pChosenDisplayId = currentItem ? currentItem.delegateDisplayId : ""
            }
            function keepChosenDisplay() {
                for (var i = 0; i < count && pChosenDisplayId !== ""; ++i) {
                    if (model[i] && model[i].displayId === pChosenDisplayId) {
                        currentIndex = i
                        return
                    }
                }
            }
            function connectToCurrent() {
                if (currentItem)
                    connectingLogic.connectToDisplay(currentItem.delegateDisplayId)
            }

            onModelChanged: Qt.callLater(keepChosenDisplay)
            Keys.onUpPressed: move(-1)
            Keys.onDownPressed: move(1)
            Keys.onReturnPressed: connectToCurrent()
            Keys.onEnterPressed: connectToCurrent()

            delegate: ConnectingItemDelegate {
                width: displayListView.width
                pKeyboardCurrent: ListView.isCurrentItem && displayListView.activeFocus
                pInternalMargin: connectingStateComponent.pInternalMargin
                delegateDisplayName: modelData.displayName
                delegateDisplayId: modelData.displayId
                delegateDisplayType: modelData.displayType
                delegateDisplayLocked: modelData.displayLocked
                delegateDisplayUserCount: modelData.displayUserCount
                delegateDisplayOnline: modelData.displayOnline
            }

            section.property: "displayType"
            section.criteria: ViewSection.FullString
            section.delegate: Item {
                width: displayListView.width
                height: Math.round(2.5 * Common.gFontPixelSizeL)

                Image {
                    id: sectionIcon
                    anchors.left: parent.left
                    anchors.leftMargin: connectingStateComponent.pInternalMargin
                    anchors.verticalCenter: parent.verticalCenter
                    height: sectionText.height * 0.8
                    width: height
                    fillMode: Image.PreserveAspectFit
                    source: section === Common.recentlyUsedText ? "qrc:/images/images/recent-displays.png"
                                                                : "qrc:/images/images/displays-around-you.png"
                }

                Text {
                    id: sectionText
                    anchors.left: sectionIcon.right
                    anchors.leftMargin: Common.gFontPixelSizeS
                    anchors.verticalCenter: parent.verticalCenter
                    text: section.toUpperCase()
                    textFormat: Text.PlainText
                    font.pixelSize: Common.gFontPixelSizeL
                    color: Common.a_textColor1
                }

                Button {
                    objectName: "clearRecentsButton"
                    anchors.right: parent.right
                    anchors.rightMargin: connectingStateComponent.pInternalMargin
                    anchors.verticalCenter: parent.verticalCenter
                    visible: section === Common.recentlyUsedText
                    text: Common.clearRecentsText
                    style: Common.styles.pcIconButton
                    // Left by Tab, it lets go of the list's focus too: else
                    // the list, a focus scope, would hand the keys back to it
                    // instead of taking the arrows itself.
                    onActiveFocusChanged: {
                        if (!activeFocus)
                            focus = false
                    }
                    // Return on it clears, rather than reach the list and
                    // connect.
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: {
                        confirmDialog.visible = true
                        confirmDialog.enabled = true
                    }
                }
            }
        }

        MyScrollBar {
            flickable: displayListView
            width: Common.gFontPixelSizeXS
            visible: displayListView.contentHeight > displayListView.height
        }

        // A search that leaves nothing says so instead of an empty list.
        Text {
            objectName: "noSearchMatchText"
            anchors.centerIn: displayListView
            width: displayListView.width - 2 * connectingStateComponent.pInternalMargin
            visible: connectingStateComponent.pSearchText !== "" && displayListView.count === 0
                     && !noMatchNotice.visible
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Common.noDisplaysMatchSearchText
            color: Common.a_textColor1
            font.pixelSize: Common.gFontPixelSizeL
        }

        Rectangle {
            id: noMatchNotice
            objectName: "noMatchNotice"
            anchors.fill: displayListView
            visible: connectingLogic.filteredDisplaysCount <= 0 && connectingLogic.allDisplaysCount > 0
            color: Common.mainBgColor

            Column {
                anchors.centerIn: parent
                width: parent.width - 2 * connectingStateComponent.pInternalMargin
                spacing: Common.gFontPixelSizeL

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: Common.tagsNoMatchesText1 + connectingLogic.allDisplaysCount + Common.tagsNoMatchesText2
                    color: Common.a_textColor1
                    font.pixelSize: Common.gFontPixelSizeL
                }

                Button {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Common.clearAllTagsBtnText
                    enabled: connectingLogic.appliedTags.length > 0
                    style: Common.styles.plainButtonA
                    onClicked: connectingLogic.unApplyAllTags()
                }
            }
        }
    }

    ConfirmDialog {
        id: confirmDialog
        objectName: "clearRecentsConfirmDialog"
        pMessage: Common.clearRecentsConfirmText
        onOkClicked: {
            settingsLogic.requestMruListClear()
            connectingLogic.refreshDiscovery()
            visible = false
            enabled = false
        }
        onCancelClicked: {
            visible = false
            enabled = false
        }
    }

    TagsPanel {
        id: tagsPanel
        anchors.fill: parent
        pTopMargin: tagsTab.height + 3 + Common.gFontPixelSizeM
        onCancelSelected: pIsExpanded = false
        onKeysReleased: connectingStateComponent.takeFocus()
    }

    ConnectingDialog {
        id: connectingDialog
        objectName: "connectingDialog"
        anchors.fill: parent
        z: 5
        visible: false
        enabled: false
        onDismissed: connectingStateComponent.takeFocus()
    }

    AuthenticationDialog {
        id: authenticationDialog
        objectName: "authenticationDialog"
        anchors.fill: parent
        z: 5
        visible: false
        enabled: false
        onDismissed: connectingStateComponent.takeFocus()
    }
}
