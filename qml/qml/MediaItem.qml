import QtQuick 2.2
import QtQuick.Controls 1.1
import VantorraQml 1.0
import "."
import "DragSteps.js" as DragSteps
import "ItemFit.js" as ItemFit

// One posted element on the connected screen: its thumbnail in a tile framed
// in the owner's colour, placed where the display placed the element. The
// user drags it between the on-screen area and the bucket, scales it with
// the wheel, opens the quick view, the menu and, for videos, the playback
// bar. The session logic creates it and the registry parents it.
Item {
    id: mediaItem

    property string stackParentId: ""
    property int thumbNailDummy: 0
    property int inMediaArea: 1
    property color userColor: "#b6f8fb"
    property alias thumbSource: thumbnail.source
    property bool pIsDragging: false
    property bool pIsPinching: false
    property real hotX: 0.5
    property real hotY: 0.5
    property real hotXNorm: 0.5
    property real hotYNorm: 0.5
    property int mediaType: 0
    property bool isMyMedia: false
    property bool isMyAppWindow: false
    property string ownerUserId: ""
    // The density the root scene reads from the window's one Screen and
    // keeps in Common: a Screen of each item's own would connect to the
    // window and its screen per item, and every removal would search those
    // connections, so that a session's end took time with the square of its
    // items. The root also copies the screen's metrics into Common.
    property real pPixelDensity: Common.gPixelDensity
    property alias pVideoMenu: videoLoader.item
    property string currentState: "None"
    property string oldState: "None"

    readonly property bool pIsGuest: vantorraLogic.myUserType === "Guest"
    readonly property bool pIsVideo: mediaType === 2
    readonly property bool pAnimating: xAnimation.running || yAnimation.running
    // The z the layout gives the item in the base state.
    property real pBaseZ: 0.0
    property bool pScaleAnimated: true
    // How the menu lays out its buttons, set as it opens.
    property int pMenuFlow: Flow.LeftToRight

    width: 50
    height: 50
    z: pIsDragging ? 1.5 : pBaseZ

    Behavior on x {
        enabled: !pIsDragging && !mouseArea.drag.active
        NumberAnimation {
            id: xAnimation
            duration: 300
            easing.type: Easing.OutQuad
        }
    }
    Behavior on y {
        enabled: !pIsDragging && !mouseArea.drag.active
        NumberAnimation {
            id: yAnimation
            duration: 300
            easing.type: Easing.OutQuad
        }
    }
    Behavior on width {
        NumberAnimation {
            id: widthAnimation
            duration: 400
            easing.type: Easing.OutQuad
        }
    }
    Behavior on height {
        NumberAnimation {
            duration: 400
            easing.type: Easing.OutQuad
        }
    }
    Behavior on scale {
        enabled: pScaleAnimated
        NumberAnimation {
            duration: 250
        }
    }
    Behavior on opacity {
        NumberAnimation {
            duration: 20
        }
    }

    onStateChanged: {
        oldState = currentState
        currentState = state
        if (state === "quickview") {
            quickviewLoader.active = true
            quickviewLoader.visible = true
        }
    }

    onInMediaAreaChanged: {
        pScaleAnimated = false
        scale = 1.0
        if (inMediaArea === 1 || inMediaArea === 2) {
            tile.color = Qt.rgba(Common.a_bgColor1.r, Common.a_bgColor1.g, Common.a_bgColor1.b,
                                 inMediaArea === 1 ? 0.05 : 0.75)
            thumbnail.anchors.margins = inMediaArea === 1 ? 3 : 2
            anchors.fill = undefined
        }
        if (opacity < 0.1)
            opacity = 1.0
        state = ""
        pScaleAnimated = true
    }

    function updateThumbnail() {
        thumbNailDummy = (thumbNailDummy + 1) % 10
        thumbnail.source = "image://thumbnails/" + mediaItem.objectName + thumbNailDummy
    }

    // The item's place in its parent: the layout's rectangle, or in the
    // quick view the largest fit of its shape in 90 % of the parent.
    function animateToPosition() {
        // Asked by the item, not its id: see getItemDestPos.
        var box = vantorraLogic.getItemDestPos(mediaItem)
        var newZ = 0
        if (stackParentId !== "") {
            inMediaArea = 4
            return
        }
        var list = vantorraLogic.getItemDestArea(mediaItem)
        inMediaArea = list[0]
        if (inMediaArea === 1)
            newZ = 0.7 - list[1]
        if (state === "")
            pBaseZ = newZ
        if (inMediaArea !== 1 && inMediaArea !== 2)
            return
        x = Math.round(box.x)
        y = Math.round(box.y)
        width = Math.round(box.width)
        height = Math.round(box.height)
        opacity = 1.0
        if (inMediaArea === 1 && state === "quickview" && parent !== null && height > 0)
            setRect(ItemFit.quickviewRect(mediaItem))
    }

    function setRect(r) {
        x = r.x
        y = r.y
        width = r.width
        height = r.height
    }

    function openMenu() {
        pMenuFlow = inMediaArea === 2 ? Flow.TopToBottom : Flow.LeftToRight
        vantorraLogic.userOpenedMediaMenu(mediaItem.objectName)
    }

    // Grows the item about its centre until a menu bar of the given width
    // and margin fits, keeping it inside its parent.
    function fitMenu(menuBarWidth, extra) {
        if (menuBarWidth + extra <= width || parent === null)
            return
        var r = ItemFit.rectForMenu(mediaItem, menuBarWidth + extra)
        if (r !== null)
            setRect(r)
    }

    Keys.onEscapePressed: {
        if (state === "quickview")
            itemEvent("closeAllMenus")
        else
            event.accepted = false
    }

    // The session logic's events for the items, and the user list's
    // highlighting, come through the relay as calls of this one function:
    // each function an item declares is made anew for each of thousands of
    // items, and every collection of the script heap goes through them all.
    ItemEventRelay {
        target: vantorraLogic
    }

    function itemEvent(event, id, newMediaArea) {
        switch (event) {
        case "allPositionsChanged":
            if (pIsDragging)
                vantorraLogic.showDropProposal(mediaItem.objectName)
            else if (state === "showMenu")
                vantorraLogic.triggerCloseAllMenus()
            else if (!pIsPinching)
                animateToPosition()
            break
        case "mediaMenuOpen":
            if (id === mediaItem.objectName) {
                if (state !== "showMenu") {
                    menuLoader.active = true
                    menuLoader.visible = true
                    state = "showMenu"
                }
            } else if (id !== stackParentId) {
                state = "lowLight"
            }
            break
        case "closeAllMenus":
            if (state === "showMenu" || state === "lowLight" || state === "showNativeControls") {
                state = (state === "showMenu" && oldState === "quickview") ? "quickview" : ""
                animateToPosition()
            } else if (state === "quickview") {
                vantorraLogic.hideQuickview()
                state = ""
                animateToPosition()
            }
            break
        case "mediaWillChangeContainer":
            // Crossing into the other area while held: take the new size,
            // but never shrink so far that the grab point leaves the item.
            if (id === mediaItem.objectName) {
                var box = vantorraLogic.getMediaDestPos(mediaItem.objectName)
                var area = vantorraLogic.getDestArea(mediaItem.objectName)[0]
                if (area === 1 || area === 2) {
                    var size = ItemFit.sizeKeepingGrab(width, height, box.width, box.height, hotXNorm, hotYNorm)
                    width = size.width
                    height = size.height
                }
            }
            break
        case "enterFullScreenPreview":
            if (id === mediaItem.objectName && inMediaArea === 1)
                state = "quickview"
            break
        case "disableFullScreenPreview":
            if (state === "quickview" && inMediaArea === 1)
                state = ""
            break
        case "startHighlighting":
            state = id !== ownerUserId ? "lowLight" : ""
            break
        case "stopHighlighting":
            state = ""
            break
        }
    }

    Rectangle {
        id: tile
        objectName: "tile"
        anchors.fill: parent
        anchors.margins: 1
        color: Common.a_bgColor1
        border.color: userColor
        border.width: (mouseArea.containsMouse && inMediaArea === 1 && mediaItem.state === "")
                      || mediaItem.state === "showMenu" ? 2 : 1
        radius: stackParentId !== "" ? 0 : 2
        opacity: pIsDragging || pIsPinching ? 0.5 : 1.0

        Behavior on scale {
            NumberAnimation {
                duration: 150
                easing.type: Easing.OutQuad
            }
        }
        Behavior on border.width {
            NumberAnimation {
                duration: 50
                easing.type: Easing.OutQuad
            }
        }

        Image {
            id: thumbnail
            anchors.fill: parent
            anchors.margins: stackParentId !== "" ? 0 : 3
            fillMode: Image.PreserveAspectFit
            cache: false
            asynchronous: true
            // Its first address comes with the item (thumbSource): made by a
            // binding here it was a script string for each post.
        }
    }

    MediaDragArea {
        id: mouseArea
        objectName: "mediaMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: mediaItem.state === "" && !pIsGuest ? mediaItem : null
        pEnabled: !pIsGuest && !pIsPinching
        pBusy: pAnimating

        onClicked: {
            if (pAnimating || widthAnimation.running)
                return
            if (mouse.button === Qt.RightButton) {
                openMenu()
            } else if (mediaItem.state === "" || mediaItem.state === "showMenu" || mediaItem.state === "lowLight") {
                vantorraLogic.triggerCloseAllMenus()
            }
        }

        onPressAndHold: {
            if (!pIsDragging && !pAnimating)
                openMenu()
        }

        onDoubleClicked: {
            if (pAnimating || widthAnimation.running)
                return
            if (mediaItem.state !== "" || pIsGuest || inMediaArea !== 1)
                return
            mediaItem.state = "quickview"
            vantorraLogic.showQuickview(mediaItem.objectName)
            animateToPosition()
            DragSteps.forgetStart(mouseArea)
            // Escape ends it, as its Back button does.
            mediaItem.forceActiveFocus()
        }

        onWheel: {
            var delta = wheel.angleDelta.y
            if (delta === 0)
                return
            var r = 1.0 + Math.abs(delta / 120 * 0.05)
            vantorraLogic.scaleMediaRelative(mediaItem.objectName, delta > 0 ? r : 1 / r)
        }
    }

    // The menu, the quick-view bar and the video button are styled controls
    // of many objects each, which every collection of the script heap marks
    // for every live item: they are made when first shown, and kept.
    // Until then each loader is hidden: an item shown has its node in the
    // window's tree and takes part in every hide, show and removal of the
    // posts, four times each post for nothing.
    Loader {
        id: quickviewLoader
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 3
        active: false
        visible: false
        sourceComponent: Rectangle {
            objectName: "quickviewBar"
            visible: mediaItem.state === "quickview"
            width: quickviewButtons.width + 16
            height: quickviewButtons.height + 4
            color: "white"
            border.width: 1
            border.color: Common.gColorDarkGrey2

            Row {
                id: quickviewButtons
                anchors.centerIn: parent
                spacing: goBackButton.height / 3
                MediaItemMenuButton {
                    id: goBackButton
                    objectName: "goBackButton"
                    text: Common.mediaItemCancelButtonText
                    pImage: Common.mediaItemCancelButtonImagePath
                    pHoverImage: Common.mediaItemCancelButtonHoverImagePath
                    onClicked: {
                        vantorraLogic.hideQuickview()
                        mediaItem.state = ""
                        animateToPosition()
                    }
                }
                MediaItemMenuButton {
                    objectName: "presentButton"
                    text: Common.mediaItemPresentButtonText
                    pImage: Common.mediaItemPresentButtonImagePath
                    pHoverImage: Common.mediaItemPresentButtonHoverImagePath
                    onClicked: {
                        vantorraLogic.hideQuickview()
                        mediaItem.state = ""
                        vantorraLogic.presentMediaItem(mediaItem.objectName)
                        animateToPosition()
                    }
                }
            }
        }
    }

    Loader {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 3
        active: pIsVideo
        visible: pIsVideo
        sourceComponent: Button {
            objectName: "videoButton"
            visible: mediaItem.state === "" && inMediaArea === 1
            iconSource: Common.mediaItemVideoButtonImagePath
            style: Common.styles.mediaItemIconButton
            onClicked: mediaItem.state = mediaItem.state === "showNativeControls" ? "" : "showNativeControls"
        }
    }

    Loader {
        id: videoLoader
        anchors.fill: parent
        anchors.margins: 5
        source: pIsVideo ? "qrc:/qml/qml/VideoControls.qml" : ""
        visible: pIsVideo
        onLoaded: {
            item.visible = false
            item.opacity = 0.0
            item.mediaId = Qt.binding(function () {
                return mediaItem.objectName
            })
            console.log("video controls loaded, media id: " + item.mediaId + " " + mediaItem.objectName)
            // Connected here, for videos only: a Connections object would be
            // made for every item.
            item.visibleChanged.connect(function () {
                fitMenu(videoLoader.item.theMenu.width, 3)
            })
        }
    }

    Loader {
        id: menuLoader
        anchors.fill: parent
        active: false
        visible: false
        sourceComponent: MediaItemMenu {
            objectName: "itemMenu"
            visible: false
            flowDirection: pMenuFlow
            isMyMedia: mediaItem.isMyMedia
            isMyAppWindow: mediaItem.isMyAppWindow
            onVisibleChanged: {
                if (visible && inMediaArea === 1)
                    fitMenu(theMenu.width, 3)
            }
            onDeleteSelected: {
                vantorraLogic.triggerCloseAllMenus()
                vantorraLogic.deleteMedia(mediaItem.objectName)
            }
            onInfoSelected: vantorraLogic.flipInfo(mediaItem.objectName)
            onPresentSelected: {
                vantorraLogic.triggerCloseAllMenus()
                mediaItem.state = ""
                vantorraLogic.presentMediaItem(mediaItem.objectName)
                animateToPosition()
            }
            onStackSelected: {
                vantorraLogic.createStack(mediaItem.objectName)
                vantorraLogic.triggerCloseAllMenus()
            }
            onAlternateScrapeSelected: {
                vantorraLogic.triggerCloseAllMenus()
                vantorraLogic.requestAlternateScrapingWindow(mediaItem.objectName)
            }
        }
    }

    states: [
        State {
            name: "showMenu"
            PropertyChanges {
                target: tile
                opacity: 1.0
            }
            PropertyChanges {
                target: mediaItem
                z: 1.5
            }
            PropertyChanges {
                target: menuLoader.item
                visible: true
                opacity: 1.0
            }
        },
        State {
            name: "showNativeControls"
            PropertyChanges {
                target: videoLoader.item
                visible: true
                opacity: 1.0
            }
            PropertyChanges {
                target: tile
                opacity: 1.0
            }
            PropertyChanges {
                target: mediaItem
                z: 1.5
            }
        },
        State {
            name: "lowLight"
            PropertyChanges {
                target: mediaItem
                scale: inMediaArea === 1 ? 0.7 : 1.0
            }
            PropertyChanges {
                target: tile
                opacity: 0.25
            }
        },
        State {
            name: "quickview"
            PropertyChanges {
                target: mediaItem
                z: 2.0
            }
        }
    ]

    transitions: Transition {
        NumberAnimation {
            properties: "x,y,width,height"
            duration: 20
        }
        NumberAnimation {
            properties: "opacity"
            duration: 30
        }
        ColorAnimation {
            duration: 30
        }
    }
}
