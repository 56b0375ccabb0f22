import QtQuick 2.2
import QtQuick.Controls 1.2
import VantorraQml 1.0

// The control screen: a live picture of the display with the posts hidden
// from it in the left column, the users, the publish button and the media
// placement menu in the bottom strip.
Rectangle {
    id: topwindow
    objectName: "ConnectingState"

    property int pTotalMediaItems: 0
    property int pPlatformFlag: 0
    property int pTotalModeratorRequests: controlObject.pendingMediaRequestsCount
                                          + vantorraLogic.pendingConnectionRequests
    property alias pControlObject: controlObject
    property string currentlyHighlightedUser: ""
    property bool pIsKestrin: Common.gProductCode === Common.gProductCodeKestrin
    readonly property bool pModerated: vantorraLogic.authenticationMode === "Moderated"
    readonly property int pScrollBarWidth: odcScrollBar.visible ? 8 : 0
    // Is the share menu of the root scene open (it owns the menu).
    property bool pPublishMenuOpen: false
    // What opens that menu, and has the keys back when it closes with them.
    property alias pPublishButton: publishButton

    signal startHighlighting(var startHighlightUserId)
    signal stopHighlighting(var stopHighlightUserId)
    signal showPublishMenu(var aClickX, var aClickY)

    function backgroundPressed() {
        vantorraLogic.triggerCloseAllMenus()
    }

    function highlightMedia(highlightUserId) {
        if (currentlyHighlightedUser !== "")
            stopHighlighting(currentlyHighlightedUser)
        currentlyHighlightedUser = highlightUserId
        startHighlighting(highlightUserId)
    }

    function stopHighlightingMedia() {
        if (currentlyHighlightedUser !== "")
            stopHighlighting(currentlyHighlightedUser)
        currentlyHighlightedUser = ""
    }

    function refreshMediaCount() {
        pTotalMediaItems = controlObject.getTotalMediaCount()
    }

    function openSettingsMenu() {
        vantorraLogic.triggerCloseAllMenus()
        var corner = settingsButton.mapToItem(topwindow, settingsButton.width, -settingsHat.height)
        settingsMenu.pMenuContentRec.anchors.rightMargin = Math.round(topwindow.width - corner.x)
        settingsMenu.pMenuContentRec.anchors.bottomMargin = Math.round(topwindow.height - corner.y)
        settingsMenu.pUsableHeight = Math.round(corner.y)
        settingsMenu.visible = true
    }

    color: "transparent"

    Component.onCompleted: pPlatformFlag = vantorraLogic.getPlatformFlag()

    onPTotalMediaItemsChanged: {
        if (pTotalMediaItems > 0) {
            noMediaMessage.visible = false
            noMediaTimer.stop()
        } else {
            noMediaTimer.restart()
        }
    }

    Connections {
        target: vantorraLogic
        // The count is read again at each session's start and cleared at its
        // end: neither sends the media events that keep it current.
        function onDisplayConnect() {
            noMediaMessage.visible = false
            topwindow.refreshMediaCount()
            noMediaTimer.restart()
        }
        function onDisplayDisconnect() {
            topwindow.pTotalMediaItems = 0
            noMediaTimer.stop()
            noMediaMessage.visible = false
        }
        function onMediaMenuOpen(aMediaId) {
            osaMaxRect.state = "lowLightMedia"
        }
        function onCloseAllMenus() {
            osaMaxRect.state = ""
            topwindow.stopHighlightingMedia()
            topwindow.state = ""
            settingsMenu.visible = false
        }
        function onMediaCountChanged() {
            topwindow.refreshMediaCount()
        }
    }

    Timer {
        id: noMediaTimer
        interval: 2500
        repeat: false
        onTriggered: {
            if (topwindow.pTotalMediaItems <= 0)
                noMediaMessage.visible = true
        }
    }

    MouseArea {
        anchors.fill: parent
        onPressed: vantorraLogic.triggerCloseAllMenus()
        onClicked: topwindow.stopHighlightingMedia()
    }

    // The posts hidden from the display.
    Rectangle {
        id: odcRect
        objectName: "odcRect"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: topwindow.pScrollBarWidth + Math.round(Math.max(58 * Common.gSizeMultScaled, Common.gScreenW * 0.085))
        color: Common.connectedStateComponentBg
        border.width: 1
        border.color: Common.connectedStateBorderColor

        Behavior on width {
            NumberAnimation {
                duration: 150
                easing.type: Easing.OutQuad
            }
        }

        MouseArea {
            anchors.fill: parent
            onPressed: vantorraLogic.triggerCloseAllMenus()
            onClicked: topwindow.stopHighlightingMedia()
        }

        Text {
            anchors.centerIn: parent
            width: Math.round(0.9 * parent.height)
            height: parent.width
            rotation: 270
            visible: odcContentArea.height < odcContentFlickable.width / 2
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            fontSizeMode: Text.Fit
            minimumPixelSize: 4
            font.pixelSize: Common.gFontPixelSizeM
            color: Common.a_textColor1Dim
            text: Common.odcInstructionsText
        }

        DropZone {
            id: odcDropZone
            objectName: "odcDropZone"
            anchors.fill: undefined
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.rightMargin: topwindow.pScrollBarWidth
            height: Math.max(parent.height, odcContentArea.height)
            dropMediaArea: 2
            onWidthChanged: vantorraLogic.onResize()
        }

        Flickable {
            id: odcContentFlickable
            objectName: "odcContentFlickable"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            contentHeight: odcContentArea.height + Math.round(0.2 * odcContentArea.width)
            onMovementStarted: topwindow.stopHighlightingMedia()

            Item {
                id: odcContentArea
                objectName: "odcContentArea"
                width: odcContentFlickable.width - topwindow.pScrollBarWidth
                height: childrenRect.height
            }
        }

        MyScrollBar {
            id: odcScrollBar
            flickable: odcContentFlickable
            width: 8
        }
    }

    // The display's screen.
    Item {
        id: osaMaxRect
        anchors.left: odcRect.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: presenceRect.top
        anchors.bottomMargin: 8

        states: State {
            name: "lowLightMedia"
        }

        Rectangle {
            id: osaRect
            objectName: "osaRect"
            anchors.fill: parent
            color: Common.connectedStateComponentBg
            border.width: 1
            border.color: Common.connectedStateBorderColor
            clip: true

            // The own user's hat above the strip: over the screen's
            // background, under the posts, all they open and the strip's
            // pop-ups (the crowd's list).
            Item {
                id: stripMarkers
                objectName: "stripMarkers"
                anchors.fill: parent
            }

            OnScreenArea {
                id: osaObject
                objectName: "osaObject"
                anchors.fill: parent
                anchors.margins: 2
                onWidthChanged: vantorraLogic.onResize()
                onHeightChanged: vantorraLogic.onResize()

                MouseArea {
                    anchors.fill: parent
                    onPressed: vantorraLogic.closeAllMenus()
                    onClicked: topwindow.stopHighlightingMedia()
                }

                DropZone {
                    id: osaDropZone
                    dropMediaArea: 1
                }
            }

            // Shown while nothing is posted.
            Item {
                id: noMediaMessage
                objectName: "noMediaMessage"
                anchors.centerIn: parent
                width: parent.width * 0.8
                height: parent.height * 0.7
                visible: false
                opacity: visible ? 1.0 : 0.0

                Behavior on opacity {
                    NumberAnimation {
                        duration: 1000
                        easing.type: Easing.OutQuart
                    }
                }

                // One line when it fits, else wrapped: translations run longer.
                Flow {
                    id: waitingFlow
                    readonly property real pOneLineWidth: waitingText1.implicitWidth + waitingIconBox.width
                                                          + waitingSpacer.width + waitingText2.implicitWidth
                                                          + waitingText3.implicitWidth
                    anchors.centerIn: parent
                    width: Math.min(Math.ceil(pOneLineWidth), parent.width)

                    Text {
                        id: waitingText1
                        width: Math.min(implicitWidth, waitingFlow.width)
                        wrapMode: Text.WordWrap
                        text: Common.waitingInstructionsText1
                        font.pixelSize: Common.gFontPixelSizeXL
                        color: Common.a_textColor1
                    }
                    // A line's height, so the icon sits centred on the text.
                    Item {
                        id: waitingIconBox
                        width: waitingIcon.width
                        height: waitingText1.paintedHeight / Math.max(1, waitingText1.lineCount)
                        Image {
                            id: waitingIcon
                            objectName: "waitingIcon"
                            anchors.centerIn: parent
                            height: Math.round(0.8 * parent.height)
                            width: height
                            fillMode: Image.PreserveAspectFit
                            source: Common.mainPublishButtonImagePath
                        }
                    }
                    Item {
                        id: waitingSpacer
                        width: waitingText2.text.length > 1 ? Math.round(0.28 * waitingIcon.paintedHeight) : 0
                        height: 1
                    }
                    Text {
                        id: waitingText2
                        width: Math.min(implicitWidth, waitingFlow.width)
                        wrapMode: Text.WordWrap
                        text: Common.waitingInstructionsText2
                        font.pixelSize: Common.gFontPixelSizeXL
                        color: Common.a_textColor1
                    }
                    Text {
                        id: waitingText3
                        width: Math.min(implicitWidth, waitingFlow.width)
                        wrapMode: Text.WordWrap
                        text: Common.waitingInstructionsText3
                        font.pixelSize: Common.gFontPixelSizeXL
                        color: Common.a_textColor1
                    }
                }
            }

            // Shown, and after the posts' area: the scene takes a hidden
            // child's nodes out of the window's tree only when a child
            // shown follows it. Left in, the area hidden at a session's end
            // kept every post's nodes in the tree, and each frame of the
            // control panel's fade walked them all again.
            Item {
            }
        }

        // Holds an item while it is dragged.
        Item {
            id: topLevelDragContainer
            objectName: "topLevelDragContainer"
            anchors.fill: parent
            z: 1
        }
    }

    // Users, the publish button and the media placement.
    Rectangle {
        id: presenceRect
        anchors.left: osaMaxRect.left
        anchors.right: osaMaxRect.right
        anchors.bottom: parent.bottom
        height: Math.round(Math.max(42 * Common.gSizeMultScaled, Common.gScreenH * 0.09))
        color: Common.connectedStateComponentBg
        border.width: 1
        border.color: Common.connectedStateBorderColor

        // The users and the crowd keep left of the buttons, which would
        // otherwise lie over them and take their clicks.
        readonly property real pButtonsLeft: publishButton.visible ? publishButton.x
                                                                   : (settingsButton.visible ? settingsButton.x : width)

        MouseArea {
            anchors.fill: parent
            propagateComposedEvents: true
            onPressed: {
                vantorraLogic.triggerCloseAllMenus()
                mouse.accepted = false
            }
        }

        ListView {
            id: meepleListView
            objectName: "meepleListView"

            // Left of the crowd icon and the buttons.
            readonly property real pRoom: Math.max(0, Math.min(Math.round(0.7 * presenceRect.width),
                                                                presenceRect.pButtonsLeft - anchors.leftMargin
                                                                - crowdLoader.width))
            // Narrower than its height asks only where one would not fit.
            readonly property int pFigureWidth: Math.min(Math.round(0.8 * height),
                                                         Math.max(Math.round(0.4 * height), Math.floor(pRoom)))
            readonly property bool pOverflow: contentWidth > pRoom + 0.5
            // The figures out of view, counted in whole figures.
            readonly property int pHiddenCount: pOverflow ? Math.round((contentWidth - width) / pFigureWidth) : 0

            // The next figure out of view comes in at the right; after the
            // last, the first ones come back.
            function showMore() {
                topwindow.stopHighlightingMedia()
                if (contentX + width >= originX + contentWidth - 0.5)
                    contentX = originX
                else
                    contentX = Math.min(contentX + pFigureWidth, originX + contentWidth - width)
            }

            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 5
            anchors.leftMargin: 10
            // Whole figures only: one cut at the edge would look like all
            // there is, with the rest out of sight behind the crowd icon.
            width: pOverflow ? Math.max(pFigureWidth, Math.floor(pRoom / pFigureWidth) * pFigureWidth) : contentWidth
            orientation: ListView.Horizontal
            clip: true
            model: vantorraLogic.meepleModel
            onMovementStarted: topwindow.stopHighlightingMedia()

            delegate: Meeple {
                height: meepleListView.height
                width: hidden ? 0 : meepleListView.pFigureWidth
                readonly property bool hidden: (model.meepleUserType === "Display Host"
                                                && model.meeplePostCount < 1)
                                               || (topwindow.pModerated && model.meepleUserType === "Guest"
                                                   && !model.meepleIsMe && model.meeplePostCount < 1)
                displayName2: model.meepleUserName
                userId: model.meepleUserId
                userType: model.meepleUserType
                pIsMe: model.meepleIsMe
                pIsAudioActive: model.meepleActiveAudio
                numberOfPosts: model.meeplePostCount
                highlightManager: topwindow
                pTopMargin: meepleListView.anchors.topMargin + 1
                pPopupLayer: stripPopups
                pMarkerLayer: stripMarkers
            }
        }

        Loader {
            id: crowdLoader
            objectName: "crowdLoader"
            anchors.left: meepleListView.right
            // Narrowed before the users' room is.
            anchors.leftMargin: active ? Math.max(0, Math.min(Math.round(height / 2),
                                                              presenceRect.pButtonsLeft - meepleListView.x
                                                              - meepleListView.width - width)) : 0
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: active && item ? item.implicitWidth : 0
            active: topwindow.pModerated
            source: "qrc:/qml/qml/vantorra/CrowdMeeple.qml"
            onLoaded: item.pMaxHeight = Qt.binding(function () {
                return Math.round(0.7 * osaRect.height)
            })
        }

        // While not every figure fits: how many more there are, on the last
        // one shown; a click brings them in one at a time.
        Rectangle {
            id: stripMore
            objectName: "stripMoreButton"
            anchors.right: meepleListView.right
            anchors.top: meepleListView.top
            height: Math.round(1.5 * Common.gFontPixelSizeM)
            width: Math.max(height, stripMoreCount.implicitWidth + Common.gFontPixelSizeXS)
            radius: Math.round(height / 2)
            visible: meepleListView.pOverflow
            // Dark on the bar's light ground, as its other texts.
            color: Common.b_textColor1

            Text {
                id: stripMoreCount
                objectName: "stripMoreCount"
                anchors.centerIn: parent
                text: "+" + meepleListView.pHiddenCount
                font.pixelSize: Common.gFontPixelSizeS
                color: Common.connectedStateComponentBg
            }
            MouseArea {
                anchors.fill: parent
                onClicked: meepleListView.showMore()
            }
        }

        Button {
            id: publishButton
            objectName: "publishButton"
            anchors.right: settingsButton.visible ? settingsButton.left : parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            visible: !topwindow.pIsKestrin
            iconSource: "qrc:/images/images/IconNavSharingDark_dpi" + Common.gDpi + ".png"
            tooltip: Common.mainShareContentText
            style: Common.styles.transparentIconButton
            // With the keys (the frame shows it), Return and Enter press it
            // as Space does.
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: {
                var corner = publishButton.mapToItem(null, publishButton.width, -5)
                topwindow.showPublishMenu(corner.x, corner.y)
            }

            Rectangle {
                anchors.fill: parent
                color: "#33191919"
                visible: topwindow.pPublishMenuOpen && !publishButton.hovered
            }
            Image {
                anchors.bottom: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                height: 5
                width: 15
                visible: topwindow.pPublishMenuOpen
                source: Common.meepleHatImage
            }
        }

        Button {
            id: settingsButton
            objectName: "settingsButton"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            visible: !topwindow.pIsKestrin && (!topwindow.pModerated || vantorraLogic.myUserType === "Host")
            enabled: visible
            iconSource: Common.sessionSettingsButtonImagePath
            tooltip: Common.popupMenuSessionSettingsText
            style: Common.styles.transparentIconButton
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: {
                if (!settingsMenu.visible)
                    topwindow.openSettingsMenu()
            }

            Rectangle {
                anchors.fill: parent
                color: "#33191919"
                visible: settingsMenu.visible && !settingsButton.hovered && !Common.gIsTouchDevice
            }
            Image {
                id: settingsHat
                anchors.bottom: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                height: 5
                width: 15
                visible: settingsMenu.visible
                source: Common.meepleHatImage
            }
        }

        // The media item registry, in a zero-sized corner.
        Rectangle {
            anchors.right: parent.right
            anchors.top: parent.top
            width: 0
            height: 0
            color: "transparent"

            VantorraMediaHandler {
                id: controlObject
                objectName: "controlObject"
            }
        }
    }

    // The users' hats and panels: above the display's screen and out of
    // the user list, which clips its figures.
    Item {
        id: stripPopups
        objectName: "stripPopups"
        anchors.fill: parent
    }

    PopupMenu {
        id: settingsMenu
        objectName: "settingsMenu"
        anchors.fill: parent
        visible: false
        pOpener: settingsButton
        pMenuContentRec.anchors.right: settingsMenu.right
        pMenuContentRec.anchors.bottom: settingsMenu.bottom
        onOptionSelected: {
            if (optionId === "MEDIA_LAYOUT")
                vantorraLogic.setOsaLayoutMode(!vantorraLogic.inGridLayout)
            else if (optionId === "LAYOUT_GRID")
                vantorraLogic.setOsaLayoutMode(true)
            else if (optionId === "LAYOUT_FREEFORM")
                vantorraLogic.setOsaLayoutMode(false)
            else if (optionId === "HIDE_ALL_MEDIA")
                vantorraLogic.moveAllOffScreen()
            else if (optionId === "SHOW_ALL_MEDIA")
                vantorraLogic.moveAllOnScreen()
            settingsMenu.visible = false
        }
        onCancelSelected: settingsMenu.visible = false
    }
}
