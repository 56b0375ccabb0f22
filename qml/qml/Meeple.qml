import QtQuick 2.2
import QtQuick.Controls 1.2
import "PopupFit.js" as PopupFit

// One user of the session in the control screen's bottom strip: a figure in
// the user's colour, a hat over the own user, a level meter while the user's
// audio is active, and a panel with the user's name and posts that offers
// the post commands once the user is selected.
Rectangle {
    id: meepleRoot

    property string displayName2: "uninitializedName"
    property string userId: "uninitialized"
    property string userType
    property bool pIsMe: false
    property bool pIsAudioActive: false
    property int numberOfPosts: 0
    property Item highlightManager: null
    property int pTopMargin: 0
    // Where the hat and the panel are shown: an item above the user list,
    // which clips its figures (null: inside the figure's own item).
    property Item pPopupLayer: null
    // Where the own user's hat is shown while it only marks the user: a
    // layer under the pop-ups of the posts and of the strip (null: with the
    // panel).
    property Item pMarkerLayer: null
    property color meepleColor: "green"
    property bool highlightMedia: false

    readonly property bool pModerated: vantorraLogic.authenticationMode === "Moderated"
    readonly property bool pMayControl: !pModerated || vantorraLogic.myUserType === "Host"
    readonly property bool pShowPanel: figureMouse.containsMouse || highlightMedia
    readonly property int pNameFontSize: Common.gFontPixelSizeM
    readonly property alias pPanel: panel

    signal highlightMediaSignal(string highlightUserId)

    function stopHighlighting(stopHighlightUserId) {
        if (stopHighlightUserId === userId)
            highlightMedia = false
    }

    // The figure's place in a layer, read again whenever the figure, the
    // list's scrolling, the strip or the layer moves it.
    function placeIn(layer) {
        var view = meepleRoot.ListView.view
        void (meepleRoot.x + meepleRoot.y)
        void (view ? view.contentX + view.x + view.y : 0)
        void (view && view.parent ? view.parent.x + view.parent.y : 0)
        void (layer ? layer.width + layer.height : 0)
        return layer ? meepleRoot.mapToItem(layer, 0, 0) : Qt.point(0, 0)
    }

    Keys.onEscapePressed: {
        if (highlightMedia && highlightManager)
            highlightManager.stopHighlightingMedia()
        else if (highlightMedia)
            highlightMedia = false
        else
            event.accepted = false
    }

    visible: !(userType === "Display Host" && numberOfPosts < 1)
    enabled: visible
    color: "transparent"
    border.width: pIsMe ? 1 : 0
    border.color: Common.a_btnBgColor2

    Component.onCompleted: {
        meepleColor = vantorraLogic.getUserColor(userId)
        objectName = userId
        if (highlightManager) {
            highlightMediaSignal.connect(highlightManager.highlightMedia)
            highlightManager.stopHighlighting.connect(stopHighlighting)
        }
    }
    Component.onDestruction: {
        if (highlightManager) {
            highlightMediaSignal.disconnect(highlightManager.highlightMedia)
            highlightManager.stopHighlighting.disconnect(stopHighlighting)
        }
    }

    TintedImage {
        id: figure
        anchors.fill: parent
        anchors.leftMargin: Math.round(parent.height * 0.05)
        anchors.rightMargin: Math.round(parent.height * 0.05)
        source: meepleRoot.pModerated && (meepleRoot.userType === "Host" || meepleRoot.userType === "Display Host")
                ? (meepleRoot.pIsMe ? Common.meepleModeratorSelfImagePath : Common.meepleModeratorImagePath)
                : (meepleRoot.pIsMe ? Common.meepleSelfImagePath : Common.meepleImagePath)
        tintColor: meepleRoot.meepleColor

        MouseArea {
            id: figureMouse
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: {
                if (!meepleRoot.highlightMedia) {
                    meepleRoot.highlightMedia = true
                    meepleRoot.highlightMediaSignal(meepleRoot.userId)
                }
                // Escape closes the chosen user's panel.
                meepleRoot.forceActiveFocus()
            }
        }
    }

    // The level meter, on the control screen only.
    Row {
        id: levelMeter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: meepleRoot.border.width
        opacity: meepleRoot.pIsAudioActive && typeof currentEffectiveState !== "undefined"
                 && currentEffectiveState === "ConnectedControl" ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation {
                duration: 350
            }
        }

        // The bars and their animations exist only while the meter shows.
        Repeater {
            model: levelMeter.visible ? 8 : 0
            Rectangle {
                id: bar
                anchors.bottom: parent.bottom
                width: levelMeter.width / 8
                height: Math.random() * meepleRoot.height / 2
                color: Qt.rgba(meepleRoot.meepleColor.r, meepleRoot.meepleColor.g, meepleRoot.meepleColor.b, 0.35)

                SequentialAnimation {
                    running: levelMeter.visible
                    loops: Animation.Infinite
                    ScriptAction {
                        script: {
                            var target = meepleRoot.height / 4 + Math.random() * meepleRoot.height / 2.5
                            grow.duration = target > bar.height ? 100 : 400
                            grow.to = target
                        }
                    }
                    NumberAnimation {
                        id: grow
                        target: bar
                        property: "height"
                    }
                    PauseAnimation {
                        duration: 400
                    }
                }
            }
        }
    }

    // The own user's hat while the panel is hidden, as the hat above shows
    // it but in the marker layer: the posts and every pop-up lie over it.
    Item {
        objectName: "meepleMarker"
        parent: meepleRoot.pMarkerLayer ? meepleRoot.pMarkerLayer : meepleRoot
        readonly property point pPlace: meepleRoot.placeIn(meepleRoot.pMarkerLayer)
        x: pPlace.x
        y: pPlace.y
        width: meepleRoot.width
        height: meepleRoot.height
        visible: meepleRoot.pMarkerLayer !== null && meepleRoot.pIsMe && !panel.visible && popups.visible

        Image {
            objectName: "meepleMeMarker"
            x: hat.x
            y: hat.y
            width: hat.width
            height: hat.height
            source: Common.meepleHatImage
            opacity: 0.75
        }
    }

    // The hat and the panel, over the figure wherever the list puts it.
    Item {
        id: popups
        objectName: "meeplePopups"

        readonly property point pPlace: meepleRoot.placeIn(meepleRoot.pPopupLayer)
        // A figure scrolled out of the list shows neither.
        readonly property bool pInView: {
            var view = meepleRoot.ListView.view
            if (!view)
                return true
            var centre = meepleRoot.x - view.contentX + meepleRoot.width / 2
            return centre >= 0 && centre <= view.width
        }

        parent: meepleRoot.pPopupLayer ? meepleRoot.pPopupLayer : meepleRoot
        x: pPlace.x
        y: pPlace.y
        width: meepleRoot.width
        height: meepleRoot.height
        visible: meepleRoot.visible && meepleRoot.width > 0 && pInView

        Image {
            id: hat
            objectName: "meepleHat"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.top
            anchors.bottomMargin: meepleRoot.pTopMargin
            width: figure.width
            height: sourceSize.width > 0 ? Math.round(width * sourceSize.height / sourceSize.width) : 0
            visible: panel.visible || (meepleRoot.pIsMe && !meepleRoot.pMarkerLayer)
            source: Common.meepleHatImage
            opacity: meepleRoot.pIsMe && !panel.visible ? 0.75 : 1.0
        }

        Rectangle {
            id: panel
            objectName: "meeplePanel"
            anchors.bottom: hat.top
            anchors.horizontalCenter: parent.horizontalCenter
            // Moved where it shows whole, 8 pixels inside the room it may
            // use, also as the selection makes it larger.
            readonly property point pShift: {
                var layer = meepleRoot.pPopupLayer
                if (!layer)
                    return Qt.point(0, 0)
                var top = popups.y - meepleRoot.pTopMargin - hat.height - height
                return PopupFit.shiftInto(layer, Qt.rect(popups.x + (popups.width - width) / 2, top, width, height), 8)
            }
            anchors.horizontalCenterOffset: pShift.x
            anchors.bottomMargin: -pShift.y
            width: panelColumn.width + 2 * meepleRoot.pNameFontSize
            height: panelColumn.height + 2 * meepleRoot.pNameFontSize
            color: Common.dialogBg2Color
            border.width: 1
            border.color: Common.dialogBorderColor
            z: 10
            opacity: meepleRoot.pShowPanel ? 1 : 0
            visible: opacity > 0

            Behavior on opacity {
                NumberAnimation {
                    duration: 200
                    easing.type: Easing.InOutQuad
                }
            }

            // Clicks inside the panel stop here.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
            }

            Column {
                id: panelColumn
                anchors.centerIn: parent
                spacing: 1

                // The commands exist only while the user is chosen: a strip
                // of users made at a join builds no buttons nobody sees.
                Loader {
                    anchors.horizontalCenter: parent.horizontalCenter
                    active: meepleRoot.highlightMedia
                    visible: active
                    sourceComponent: Column {
                        spacing: panelColumn.spacing

                        readonly property int buttonWidth: Math.max(nameRow.width, showButton.implicitWidth,
                                                                    hideButton.implicitWidth, stackButton.implicitWidth,
                                                                    deleteButton.implicitWidth,
                                                                    makeHostButton.implicitWidth)

                        OverlayMenuButton {
                            id: showButton
                            objectName: "meepleShowPosts"
                            width: parent.buttonWidth
                            enabled: meepleRoot.numberOfPosts >= 1 && meepleRoot.pMayControl
                            text: Common.meepleShowPostsButtonText
                            onClicked: {
                                vantorraLogic.showAllUserMedia(meepleRoot.userId)
                                vantorraLogic.triggerCloseAllMenus()
                            }
                        }
                        OverlayMenuButton {
                            id: hideButton
                            objectName: "meepleHidePosts"
                            width: parent.buttonWidth
                            enabled: meepleRoot.numberOfPosts >= 1 && meepleRoot.pMayControl
                            text: Common.meepleHidePostsButtonText
                            onClicked: {
                                vantorraLogic.hideAllUserMedia(meepleRoot.userId)
                                vantorraLogic.triggerCloseAllMenus()
                            }
                        }
                        OverlayMenuButton {
                            id: stackButton
                            objectName: "meepleStackPosts"
                            width: parent.buttonWidth
                            enabled: meepleRoot.numberOfPosts >= 2 && meepleRoot.pMayControl
                            text: Common.meepleStackPostsButtonText
                            onClicked: {
                                vantorraLogic.createStackOfUserMedia(meepleRoot.userId)
                                vantorraLogic.triggerCloseAllMenus()
                            }
                        }
                        OverlayMenuButton {
                            id: deleteButton
                            objectName: "meepleDeletePosts"
                            width: parent.buttonWidth
                            enabled: meepleRoot.numberOfPosts >= 1 && (meepleRoot.pMayControl || meepleRoot.pIsMe)
                            text: Common.meepleDeletePostsButtonText
                            onClicked: {
                                vantorraLogic.deleteAllUserMedia(meepleRoot.userId)
                                vantorraLogic.triggerCloseAllMenus()
                            }
                        }
                        OverlayMenuButton {
                            id: makeHostButton
                            objectName: "meepleMakeHost"
                            width: parent.buttonWidth
                            visible: meepleRoot.userType === "Guest" && vantorraLogic.myUserType === "Host"
                            text: Common.meepleMakeHostButtonText
                            onClicked: vantorraLogic.promoteUserToModerator(meepleRoot.userId)
                        }

                        Item {
                            width: 1
                            height: Math.max(0, Math.round(0.2 * meepleRoot.pNameFontSize) - panelColumn.spacing)
                        }
                        Rectangle {
                            width: parent.buttonWidth
                            height: 1
                            color: "transparent"
                        }
                        Item {
                            width: 1
                            height: Math.max(0, Math.round(0.4 * meepleRoot.pNameFontSize) - panelColumn.spacing)
                        }
                    }
                }

                Row {
                    id: nameRow
                    anchors.horizontalCenter: parent.horizontalCenter

                    Text {
                        objectName: "meepleName"
                        textFormat: Text.PlainText
                        text: meepleRoot.displayName2 + (meepleRoot.pIsMe ? " (" + Common.meepleMeText + ") " : " ")
                        font.pixelSize: meepleRoot.pNameFontSize
                        color: Common.a_textColor1
                    }
                    Text {
                        objectName: "meeplePosts"
                        text: "// " + meepleRoot.numberOfPosts + " "
                              + (meepleRoot.numberOfPosts === 1 ? Common.meeplePostText : Common.meeplePostsText)
                        font.pixelSize: meepleRoot.pNameFontSize
                        color: Common.a_textColor1
                    }
                }
            }
        }
    }
}
