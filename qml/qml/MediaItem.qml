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
    // The scale "lowLight" replaces, given back when it ends.
    property real pScaleOutsideLowLight: 1.0

    width: 50
    height: 50
    // The states' changes are bindings and handlers of the item, not State
    // objects: each State and PropertyChanges is a few script objects more
    // for every item, which every collection of the script heap marks.
    z: state === "quickview" ? 2.0
        : pIsDragging || state === "showMenu" || state === "showNativeControls" ? 1.5 : pBaseZ

    // The behaviours are switched by the item's handlers, not bindings of
    // their own: a binding in an object is a script context more for every
    // item.
    readonly property bool pPlaceAnimated: !pIsDragging && !mouseArea.drag.active
    onPPlaceAnimatedChanged: {
        xBehavior.enabled = pPlaceAnimated
        yBehavior.enabled = pPlaceAnimated
    }
    onPScaleAnimatedChanged: scaleBehavior.enabled = pScaleAnimated

    Behavior on x {
        id: xBehavior
        NumberAnimation {
            id: xAnimation
            duration: 300
            easing.type: Easing.OutQuad
        }
    }
    Behavior on y {
        id: yBehavior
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
        id: scaleBehavior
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
        if (state === "lowLight") {
            if (oldState !== "lowLight")
                pScaleOutsideLowLight = scale
            scale = inMediaArea === 1 ? 0.7 : 1.0
        } else if (oldState === "lowLight") {
            scale = pScaleOutsideLowLight
        }
        if (state === "quickview") {
            quickviewLoader.active = true
            quickviewLoader.visible = true
        }
    }

    onStackParentIdChanged: thumbnail.anchors.margins = stackParentId !== "" ? 0 : 3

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

    // Only the functions called from outside are declared here: each is a
    // few script objects more for every item (see ItemEventRelay). The
    // rest is in the libraries or inline.
    function updateThumbnail() {
        thumbNailDummy = (thumbNailDummy + 1) % 10
        thumbnail.source = "image://thumbnails/" + mediaItem.objectName + thumbNailDummy
    }

    // The item's place in its parent: the layout's rectangle, or in the
    // quick view the largest fit of its shape in 90 % of the parent. The
    // logic places it, so that a placement leaves no script objects behind.
    function animateToPosition() {
        if (vantorraLogic.placeItem(mediaItem) && state === "quickview" && parent !== null && height > 0)
            ItemFit.place(mediaItem, ItemFit.quickviewRect(mediaItem))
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
    // Its target is given by the item: a binding in the relay would be a
    // script context more for every item.
    ItemEventRelay {
        id: eventRelay
    }
    Component.onCompleted: eventRelay.target = vantorraLogic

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
        opacity: mediaItem.state === "showMenu" || mediaItem.state === "showNativeControls" ? 1.0
            : mediaItem.state === "lowLight" ? 0.25
            : pIsDragging || pIsPinching ? 0.5 : 1.0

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
            // Set by the item's handlers: a binding here would be a script
            // context more for every item.
            anchors.margins: 3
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
                vantorraLogic.userOpenedMediaMenu(mediaItem.objectName)
            } else if (mediaItem.state === "" || mediaItem.state === "showMenu" || mediaItem.state === "lowLight") {
                vantorraLogic.triggerCloseAllMenus()
            }
        }

        onPressAndHold: {
            if (!pIsDragging && !pAnimating)
                vantorraLogic.userOpenedMediaMenu(mediaItem.objectName)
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
    // The loaders have no bindings of their own (each would be a script
    // context more for every item): what is shown places itself, and the
    // item's handlers switch them.
    Loader {
        id: quickviewLoader
        active: false
        visible: false
        sourceComponent: Rectangle {
            objectName: "quickviewBar"
            visible: mediaItem.state === "quickview"
            x: Math.round((mediaItem.width - width) / 2)
            y: 3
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
        id: videoButtonLoader
        active: false
        visible: false
        sourceComponent: Button {
            objectName: "videoButton"
            visible: mediaItem.state === "" && inMediaArea === 1
            x: mediaItem.width - width - 3
            y: mediaItem.height - height - 3
            iconSource: Common.mediaItemVideoButtonImagePath
            style: Common.styles.mediaItemIconButton
            onClicked: mediaItem.state = mediaItem.state === "showNativeControls" ? "" : "showNativeControls"
        }
    }

    Loader {
        id: videoLoader
        anchors.margins: 5
        visible: false
    }

    // Videos only, the type given at creation. The controls are set up as
    // they load: a handler in the loader would be a script context more for
    // every item.
    onPIsVideoChanged: {
        videoButtonLoader.active = pIsVideo
        videoButtonLoader.visible = pIsVideo
        videoLoader.anchors.fill = pIsVideo ? mediaItem : undefined
        videoLoader.visible = pIsVideo
        if (pIsVideo && videoLoader.source == "")
            videoLoader.loaded.connect(function () {
                var item = videoLoader.item
                item.visible = Qt.binding(function () {
                    return mediaItem.state === "showNativeControls"
                })
                item.opacity = Qt.binding(function () {
                    return mediaItem.state === "showNativeControls" ? 1.0 : 0.0
                })
                item.mediaId = Qt.binding(function () {
                    return mediaItem.objectName
                })
                console.log("video controls loaded, media id: " + item.mediaId + " " + mediaItem.objectName)
                item.visibleChanged.connect(function () {
                    ItemFit.growForMenu(mediaItem, item.theMenu.width + 3)
                })
            })
        videoLoader.source = pIsVideo ? "qrc:/qml/qml/VideoControls.qml" : ""
    }

    Loader {
        id: menuLoader
        active: false
        visible: false
        sourceComponent: MediaItemMenu {
            objectName: "itemMenu"
            width: mediaItem.width
            height: mediaItem.height
            visible: mediaItem.state === "showMenu"
            opacity: visible ? 1.0 : 0.0
            // Top to bottom in the bucket; an area change closes the menu.
            flowDirection: inMediaArea === 2 ? Flow.TopToBottom : Flow.LeftToRight
            isMyMedia: mediaItem.isMyMedia
            isMyAppWindow: mediaItem.isMyAppWindow
            onVisibleChanged: {
                if (visible && inMediaArea === 1)
                    ItemFit.growForMenu(mediaItem, theMenu.width + 3)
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
}
