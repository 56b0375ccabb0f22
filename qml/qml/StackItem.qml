import QtQuick 2.2
import QtQuick.Controls 1.1
import "."
import "ItemFit.js" as ItemFit
import "StackOrder.js" as StackOrder

// A stack on the connected screen: a single view of its focus member with a
// stack icon counting the members, a flip view to choose the focus, and an
// editor whose grid reorders the members and takes media items in and out.
// Dragged, menued and quick-viewed like a media item. The session logic
// creates it; the registry moves the member media items into
// "mediaItemContainer".
Item {
    id: stackItem

    property int inMediaArea: 1
    property string focusMediaId: ""
    property color userColor: Common.stackItemUserColor
    property bool hasReceivedValidPos: false
    property color pBorderColor: Common.stackItemBorderColor
    readonly property bool pIsGuest: vantorraLogic.myUserType === "Guest"
    property bool pIsPinching: false
    property int pFocusMediaType: 0
    property real hotX: 0.5
    property real hotY: 0.5
    property real hotXNorm: 0.5
    property real hotYNorm: 0.5
    property bool pIsDragging: false
    property bool pScaleAnimated: true
    property string currentState: "None"
    property string oldState: "None"
    property real pBaseZ: 0.0
    property alias memberModel: members
    readonly property int pMemberCount: members.count

    width: 200
    height: 200
    z: singleDragArea.drag.active ? 1.0 : pBaseZ
    opacity: singleDragArea.drag.active ? 0.4 : 1.0

    Behavior on x {
        enabled: !singleDragArea.drag.active && !editorDragArea.drag.active
        NumberAnimation {
            id: xAnimation
            duration: 300
            easing.type: Easing.OutQuad
        }
    }
    Behavior on y {
        enabled: !singleDragArea.drag.active && !editorDragArea.drag.active
        NumberAnimation {
            id: yAnimation
            duration: 300
            easing.type: Easing.OutQuad
        }
    }
    Behavior on width {
        NumberAnimation {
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
    Behavior on opacity {
        NumberAnimation {
            duration: 250
            easing.type: Easing.OutQuad
        }
    }
    Behavior on scale {
        enabled: pScaleAnimated
        NumberAnimation {
            duration: 300
            easing.type: Easing.OutQuad
        }
    }

    ListModel {
        id: members
    }

    onStateChanged: {
        oldState = currentState
        currentState = state
        if (state === "stackEdit")
            repositionStackItemRoot()
        animateToPosition()
    }

    onXChanged: paintLink()
    onYChanged: paintLink()
    onWidthChanged: paintLink()
    onHeightChanged: paintLink()

    // The connected screen draws a line from the open editor to the stack's
    // place on the display.
    function paintLink() {
        if (state === "stackEdit")
            vantorraLogic.emitRequestPaintStack2dCanvas()
    }

    function memberIds() {
        var ids = []
        for (var i = 0; i < members.count; ++i)
            ids.push(members.get(i).delMediaId)
        return ids
    }

    function repositionStackItemRoot() {
        if (state === "stackEdit" && vantorraLogic.isUserCurrentlyDragging())
            return
        var box = vantorraLogic.getMediaDestPos(stackItem.objectName, state === "stackFlip")
        var list = vantorraLogic.getDestArea(stackItem.objectName)
        inMediaArea = list[0]
        if (inMediaArea === 1 && state === "")
            pBaseZ = 0.7 - list[1]
        if (parent === null)
            return
        if (inMediaArea === 2) {
            ItemFit.place(stackItem, Qt.rect(Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height)))
            // A stack in the bucket shows neither the flip view nor the editor.
            state = ""
        } else if (inMediaArea === 1) {
            ItemFit.place(stackItem, Qt.rect(Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height)))
            if (state === "quickview" && height > 0)
                ItemFit.place(stackItem, ItemFit.quickviewRect(stackItem))
            else if (state === "stackEdit")
                enhanceSize(box.x, box.y, Math.max(162, box.width), box.height)
        }
        if (box.width > 0 && box.height > 0)
            hasReceivedValidPos = true
    }

    // The editor grows to show its whole grid, centred on the stack's place
    // and kept inside the parent.
    function enhanceSize(aX, aY, aW, aH) {
        if (!hasReceivedValidPos || parent === null)
            return
        var newW = aW
        var newH = Math.min(Math.max(aH, grid.contentHeight + 50), parent.height)
        var newX = Math.max(0, aX + (aW - newW) / 2)
        var newY = Math.max(0, aY + (aH - newH) / 2)
        if (newX + newW > parent.width)
            newX = Math.max(0, parent.width - newW)
        if (newY + newH > parent.height)
            newY = Math.max(0, parent.height - newH)
        ItemFit.place(stackItem, Qt.rect(Math.round(newX), Math.round(newY), Math.round(newW), Math.round(newH)))
    }

    function animateToPosition() {
        if (pIsDragging)
            vantorraLogic.showDropProposal(stackItem.objectName)
        if (!hasReceivedValidPos || (!pIsDragging && state !== "showMenu"))
            repositionStackItemRoot()
        repositionStackMediaItems()
    }

    function animateToNewSize() {
        var box = vantorraLogic.getMediaDestPos(stackItem.objectName)
        var area = vantorraLogic.getDestArea(stackItem.objectName)[0]
        if (area !== 1 && area !== 2)
            return
        var size = ItemFit.sizeKeepingGrab(width, height, box.width, box.height, hotXNorm, hotYNorm)
        width = size.width
        height = size.height
    }

    function sizeToMenu(aMenuW) {
        ItemFit.growForMenu(stackItem, aMenuW)
    }

    // The cell rectangle of member `index` in the container's coordinates.
    function cellRect(index) {
        var columns = Math.max(1, Math.floor(grid.width / grid.cellWidth))
        var cellX = (index % columns) * grid.cellWidth - grid.contentX
        var cellY = Math.floor(index / columns) * grid.cellHeight - grid.contentY
        var p = grid.mapToItem(container, cellX, cellY)
        return Qt.rect(p.x, p.y, grid.pCellSize, grid.pCellSize)
    }

    function repositionStackMediaItems() {
        var ids = memberIds()
        var kids = container.children
        for (var i = 0; i < kids.length; ++i) {
            var member = kids[i]
            var isFocus = member.objectName === focusMediaId
            member.anchors.fill = undefined
            if (state === "stackEdit") {
                var index = StackOrder.lastIndexOf(ids, member.objectName)
                if (index < 0 || member.pIsDragging)
                    continue
                var cell = cellRect(index)
                member.x = cell.x
                member.y = cell.y
                member.width = cell.width
                member.height = cell.height
                member.opacity = 1.0
            } else if (isFocus) {
                member.x = 0
                member.y = 0
                member.width = container.width
                member.height = container.height
                member.opacity = 1.0
                if (state !== "stackFlip") {
                    pFocusMediaType = member.mediaType
                    var video = member.pVideoMenu
                    if (member.mediaType === 2 && video)
                        stackVideoControls.setVideoState(video.pVideoLengthSeconds, video.pVideoCurrentTime,
                                                         video.pIsMuted, video.pVolumeLevel, video.pIsLoopEnabled,
                                                         video.pIsPlaying)
                }
            } else if (state !== "stackFlip") {
                member.opacity = 0.0
            }
        }
    }

    function updateStackItemOrder(idArray) {
        var moves = StackOrder.orderMoves(memberIds(), idArray)
        for (var i = 0; i < moves.length; ++i)
            members.move(moves[i][0], moves[i][1], 1)
        if (moves.length > 0)
            repositionStackMediaItems()
    }

    function stackFocusElementChange(newIndex) {
        if (newIndex < 0 || newIndex >= members.count)
            return
        focusMediaId = members.get(newIndex).delMediaId
        vantorraLogic.setStackFocusElement(stackItem.objectName, focusMediaId)
    }

    function openMenu() {
        itemMenu.flowDirection = inMediaArea === 2 ? Flow.TopToBottom : Flow.LeftToRight
        vantorraLogic.userOpenedMediaMenu(stackItem.objectName)
    }

    function closeMenus() {
        if (state === "showMenu" || state === "lowLight" || state === "stackFlip" || state === "showNativeControls") {
            state = (state === "showMenu" && oldState === "quickview") ? "quickview" : ""
            animateToPosition()
        } else if (state === "quickview") {
            vantorraLogic.hideQuickview()
            state = ""
            animateToPosition()
        }
    }

    Keys.onEscapePressed: {
        if (state === "quickview")
            closeMenus()
        else
            event.accepted = false
    }

    // The editor's Done: a stack left with one member or none is taken apart.
    function finishEditing() {
        state = ""
        vantorraLogic.endStackEditing(stackItem.objectName)
        if (members.count <= 1)
            vantorraLogic.removeAllMediaFromStack(stackItem.objectName)
    }

    // A member dragged over the grid: move it to the cell under the pointer
    // and tell the display which member it now follows.
    function reorderOver(aMediaId, aX, aY) {
        var p = stackItem.mapToItem(grid, aX, aY)
        var to = grid.indexAt(p.x + grid.contentX, p.y + grid.contentY)
        if (to < 0 || members.get(to).delMediaId === aMediaId)
            return
        var ids = memberIds()
        var from = StackOrder.lastIndexOf(ids, aMediaId)
        if (from < 0 || from === to)
            return
        var preceding = StackOrder.precedingId(ids, from, to)
        members.move(from, to, 1)
        vantorraLogic.reorderSingleStackItem(stackItem.objectName, aMediaId, preceding)
    }

    Connections {
        target: vantorraLogic
        function onDraggingOverStack(aStackId, aMediaId, aX, aY) {
            if (aStackId === stackItem.objectName)
                reorderOver(aMediaId, aX, aY)
        }
        function onAllPositionsChanged() {
            if (pIsDragging)
                vantorraLogic.showDropProposal(stackItem.objectName)
            else if (state === "showMenu")
                vantorraLogic.triggerCloseAllMenus()
            else
                animateToPosition()
        }
        function onMediaWillChangeContainer(aMediaId, aNewMediaArea) {
            if (aMediaId === stackItem.objectName)
                animateToNewSize()
        }
        function onMediaMenuOpen(aMediaId) {
            state = aMediaId === stackItem.objectName ? "showMenu" : "lowLight"
        }
        function onCloseAllMenus() {
            closeMenus()
        }
        function onStackFocusChanged(aStackId, aMediaId) {
            if (aStackId !== stackItem.objectName || aMediaId === focusMediaId)
                return
            focusMediaId = aMediaId
            var index = StackOrder.lastIndexOf(memberIds(), aMediaId)
            if (index >= 0)
                flipView.currentIndex = index
            if (state !== "stackFlip")
                repositionStackMediaItems()
        }
        function onEnterFullScreenPreview(mediaId) {
            if (mediaId === stackItem.objectName && inMediaArea === 1)
                state = "quickview"
        }
        function onDisableFullScreenPreview() {
            if (state === "quickview" && inMediaArea === 1)
                state = ""
        }
    }

    // The single view: the focus member inside a border, dragged like a
    // media item.
    Rectangle {
        id: singleView
        objectName: "singleView"
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: Common.stackItemSingleMediaBorderColor

        MediaDragArea {
            id: singleDragArea
            objectName: "stackMouseArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            pItem: stackItem
            drag.target: !pIsGuest && stackItem.state !== "showMenu" ? stackItem : null
            pEnabled: !pIsGuest
            pNeedsQtDrag: false
            pMovesEnabled: stackItem.state !== "showMenu"
            pZeroStartStays: false
            pBusy: xAnimation.running || yAnimation.running

            onClicked: {
                if (pIsGuest)
                    return
                if (stackItem.state === "showMenu" || stackItem.state === "lowLight")
                    vantorraLogic.triggerCloseAllMenus()
                else if (mouse.button === Qt.RightButton)
                    openMenu()
            }
            onPressAndHold: {
                if (!pIsGuest && !pIsDragging && stackItem.state !== "showMenu" && stackItem.state !== "lowLight")
                    openMenu()
            }
            onDoubleClicked: {
                if (pIsGuest || stackItem.state !== "" || inMediaArea !== 1)
                    return
                stackItem.state = "quickview"
                vantorraLogic.showQuickview(stackItem.objectName)
                animateToPosition()
                // Escape ends it, as its Back button does.
                stackItem.forceActiveFocus()
            }
        }
    }

    // The member media items; the registry parents them here. Only the
    // editor hands them the mouse: elsewhere the focus member lies over the
    // single view, whose clicks and drags are the stack's.
    Item {
        id: container
        objectName: "mediaItemContainer"
        enabled: stackItem.state === "stackEdit"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        // Entering the editor moves the container onto the grid after the
        // members may have been laid out: they keep to their cells.
        onXChanged: repositionStackMediaItems()
        onYChanged: repositionStackMediaItems()
        onWidthChanged: repositionStackMediaItems()
        onHeightChanged: repositionStackMediaItems()

        function addMediaIdToStack(aMediaId) {
            members.append({"delMediaId": aMediaId})
            if (focusMediaId === "")
                focusMediaId = aMediaId
        }

        function removeMediaFromStack(aMediaId) {
            var index = StackOrder.lastIndexOf(memberIds(), aMediaId)
            if (index < 0)
                return
            members.remove(index)
            if (focusMediaId === aMediaId && members.count > 0)
                focusMediaId = members.get(0).delMediaId
        }
    }

    Image {
        id: stackIcon
        objectName: "stackIcon"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        width: Math.min(40 * Common.gSizeMult, 0.4 * stackItem.width)
        height: Math.min(40 * Common.gSizeMult, 0.4 * stackItem.height)
        visible: stackItem.state === "" || stackItem.state === "showNativeControls"
        enabled: inMediaArea === 1
        fillMode: Image.PreserveAspectFit
        source: iconArea.containsMouse ? Common.stackItemHoverStackIconImagePath : Common.stackItemStackIconImagePath

        Text {
            objectName: "memberCount"
            anchors.centerIn: parent
            text: members.count
            font.pixelSize: Math.max(1, parent.height / 2)
            color: Common.a_textColor1
        }

        MouseArea {
            id: iconArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: {
                if (mouse.button === Qt.RightButton) {
                    vantorraLogic.startStackEditing(stackItem.objectName)
                } else {
                    stackItem.state = "stackFlip"
                    animateToPosition()
                }
            }
            onPressAndHold: vantorraLogic.startStackEditing(stackItem.objectName)
        }
    }

    // The flip view: the members along a line, the current one in front.
    Rectangle {
        id: flipFrame
        objectName: "flipView"
        anchors.fill: parent
        visible: false
        color: "white"
        border.width: 1
        border.color: pBorderColor

        PathView {
            id: flipView
            anchors.fill: parent
            anchors.margins: 5
            model: members
            focus: flipFrame.visible
            preferredHighlightBegin: 0.5
            preferredHighlightEnd: 0.5
            highlightRangeMode: PathView.StrictlyEnforceRange
            onMovementEnded: stackFocusElementChange(currentIndex)
            Keys.onRightPressed: {
                currentIndex = (currentIndex + 1) % members.count
                stackFocusElementChange(currentIndex)
            }
            Keys.onLeftPressed: {
                currentIndex = (currentIndex + members.count - 1) % members.count
                stackFocusElementChange(currentIndex)
            }
            path: Path {
                startX: 0
                startY: flipView.height / 2
                PathAttribute {
                    name: "itemZ"
                    value: 0
                }
                PathAttribute {
                    name: "itemScale"
                    value: 0.3
                }
                PathLine {
                    x: flipView.width / 2
                    y: flipView.height / 2
                }
                PathAttribute {
                    name: "itemZ"
                    value: 100
                }
                PathAttribute {
                    name: "itemScale"
                    value: 1.0
                }
                PathLine {
                    x: flipView.width
                    y: flipView.height / 2
                }
                PathAttribute {
                    name: "itemZ"
                    value: 0
                }
                PathAttribute {
                    name: "itemScale"
                    value: 0.3
                }
            }
            delegate: Image {
                property int pCounter: 1
                width: flipView.width / 2
                height: flipView.height * 0.7
                z: PathView.itemZ !== undefined ? PathView.itemZ : 0
                scale: PathView.itemScale !== undefined ? PathView.itemScale : 1.0
                fillMode: Image.PreserveAspectCrop
                anchors.margins: 1
                cache: false
                asynchronous: true
                source: "image://thumbnails/" + delMediaId + pCounter
                Connections {
                    target: vantorraLogic
                    function onSigThumbnail(mediaId) {
                        if (mediaId === delMediaId)
                            pCounter = (pCounter + 1) % 10
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        flipView.currentIndex = index
                        stackFocusElementChange(index)
                    }
                }
            }
        }

        Button {
            objectName: "flipDoneButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 5
            text: Common.stackItemFlipMenuDoneText
            onClicked: stackItem.state = ""
        }
    }

    // The editor: a header to move the stack on the client and a grid of
    // the members.
    Rectangle {
        id: editor
        objectName: "editor"
        anchors.fill: parent
        anchors.margins: 2
        anchors.leftMargin: 0
        visible: false
        color: "white"
        border.width: 2
        border.color: pBorderColor
        radius: 3
        onVisibleChanged: {
            if (visible)
                repositionStackItemRoot()
        }

        MouseArea {
            id: editorDragArea
            anchors.fill: parent
            drag.target: stackItem
        }

        Rectangle {
            id: header
            objectName: "editorHeader"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: 1.5 * headerText.implicitHeight
            color: Common.stackItemEditDragColor
            Text {
                id: headerText
                objectName: "editorHeaderText"
                anchors.centerIn: parent
                text: Common.stackItemEditDragText
                color: Common.stackItemEditDragTextColor
                font.pixelSize: Common.gFontPixelSizeS
            }
        }

        Button {
            id: editDoneButton
            objectName: "editDoneButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 5
            text: Common.stackItemEditMenuDoneText
            onClicked: finishEditing()
        }
    }

    GridView {
        id: grid
        objectName: "memberGrid"
        readonly property real pCellSize: 45 * Common.gSizeMult
        anchors.fill: editor
        anchors.margins: 5
        anchors.topMargin: header.height
        anchors.bottomMargin: editDoneButton.height + 10
        visible: editor.visible
        clip: true
        interactive: !pIsDragging
        cellWidth: pCellSize + 5
        cellHeight: pCellSize + 5
        model: members
        onContentXChanged: repositionStackMediaItems()
        onContentYChanged: repositionStackMediaItems()
        onContentWidthChanged: repositionStackMediaItems()
        delegate: Rectangle {
            width: grid.pCellSize
            height: grid.pCellSize
            color: delMediaId === focusMediaId ? Common.stackItemGridFocusItemColor : Common.stackItemGridItemColor
            onXChanged: repositionStackMediaItems()
            onYChanged: repositionStackMediaItems()
            Component.onCompleted: animateToPosition()
        }
    }

    // The cells' numbers, in their top-left corners over the members that
    // lie on the cells, and moved with them by a reorder.
    Item {
        id: slotNumbers
        objectName: "slotNumbers"
        anchors.fill: grid
        visible: grid.visible
        clip: true
        z: 2

        Repeater {
            model: members
            delegate: Rectangle {
                readonly property int pColumns: Math.max(1, Math.floor(grid.width / grid.cellWidth))
                objectName: "slotNumber"
                x: (index % pColumns) * grid.cellWidth - grid.contentX
                y: Math.floor(index / pColumns) * grid.cellHeight - grid.contentY
                width: Math.max(number.implicitWidth + 4, height)
                height: number.implicitHeight
                color: delMediaId === focusMediaId ? Common.stackItemGridFocusItemColor : Common.stackItemGridItemColor
                opacity: 0.85

                Text {
                    id: number
                    anchors.centerIn: parent
                    text: index
                    font.pixelSize: Math.max(1, Math.round(grid.pCellSize / 3))
                    color: Common.stackItemGridItemNumberTextColor
                }
            }
        }
    }

    Rectangle {
        id: quickviewBar
        objectName: "quickviewBar"
        visible: stackItem.state === "quickview"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 3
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
                text: Common.stackItemQuickviewMenuGoBackText
                pImage: Common.mediaItemCancelButtonImagePath
                pHoverImage: Common.mediaItemCancelButtonHoverImagePath
                onClicked: {
                    vantorraLogic.hideQuickview()
                    stackItem.state = ""
                    animateToPosition()
                }
            }
            MediaItemMenuButton {
                text: Common.stackItemQuickviewMenuFullscreenText
                pImage: Common.mediaItemPresentButtonImagePath
                pHoverImage: Common.mediaItemPresentButtonHoverImagePath
                onClicked: {
                    vantorraLogic.hideQuickview()
                    stackItem.state = ""
                    vantorraLogic.presentMediaItem(stackItem.objectName)
                    animateToPosition()
                }
            }
        }
    }

    Button {
        id: videoButton
        objectName: "videoButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        visible: pFocusMediaType === 2 && stackItem.state === "" && inMediaArea === 1
        iconSource: Common.stackItemVideoControlImagePath
        style: Common.styles.mediaItemIconButton
        onClicked: stackItem.state = stackItem.state === "showNativeControls" ? "" : "showNativeControls"
    }

    onPFocusMediaTypeChanged: {
        if (pFocusMediaType !== 2 && state === "showNativeControls")
            state = ""
    }

    VideoControls {
        id: stackVideoControls
        anchors.fill: parent
        anchors.margins: 2
        mediaId: focusMediaId
        visible: false
        opacity: 0.0
        onVisibleChanged: {
            if (visible && theMenu.width + 4 > stackItem.width)
                sizeToMenu(theMenu.width + 4)
        }
    }

    MediaItemMenu {
        id: itemMenu
        objectName: "itemMenu"
        anchors.fill: parent
        visible: false
        paStackBtn.text: Common.stackItemEditStackText
        paStackBtn.pImage: Common.stackItemEditStackImagePath
        paStackBtn.pHoverImage: Common.stackItemEditStackHoverImagePath
        paDeleteBtn.text: Common.stackItemUnstackText
        paDeleteBtn.pImage: Common.stackItemUnstackImagePath
        paDeleteBtn.pHoverImage: Common.stackItemUnstackHoverImagePath
        onVisibleChanged: {
            if (visible && inMediaArea === 1 && theMenu.width + 28 > stackItem.width) {
                enabled = true
                sizeToMenu(theMenu.width + 28)
            }
        }
        onDeleteSelected: {
            vantorraLogic.triggerCloseAllMenus()
            vantorraLogic.removeAllMediaFromStack(stackItem.objectName)
        }
        onInfoSelected: vantorraLogic.flipInfo(stackItem.objectName)
        onPresentSelected: {
            vantorraLogic.triggerCloseAllMenus()
            stackItem.state = ""
            vantorraLogic.presentMediaItem(stackItem.objectName)
            animateToPosition()
        }
        onStackSelected: {
            enabled = false
            vantorraLogic.startStackEditing(stackItem.objectName)
            vantorraLogic.triggerCloseAllMenus()
        }
    }

    states: [
        State {
            name: "stackEdit"
            PropertyChanges {
                target: editor
                visible: true
            }
            PropertyChanges {
                target: singleView
                visible: false
            }
            PropertyChanges {
                target: stackItem
                z: 1.1
            }
            // The members lie over their cells, above the editor and the
            // grid, so that they can be pressed and dragged.
            PropertyChanges {
                target: container
                z: 1
            }
            AnchorChanges {
                target: container
                anchors.left: grid.left
                anchors.right: grid.right
                anchors.top: grid.top
                anchors.bottom: grid.bottom
            }
        },
        State {
            name: "stackFlip"
            PropertyChanges {
                target: flipFrame
                visible: true
            }
            PropertyChanges {
                target: editor
                visible: false
            }
            PropertyChanges {
                target: singleView
                visible: false
            }
            PropertyChanges {
                target: container
                visible: false
            }
        },
        State {
            name: "showMenu"
            PropertyChanges {
                target: stackItem
                z: 1.0
                opacity: 1.0
            }
            PropertyChanges {
                target: itemMenu
                visible: true
                opacity: 1.0
            }
        },
        State {
            name: "showNativeControls"
            PropertyChanges {
                target: stackVideoControls
                visible: true
                opacity: 1.0
            }
        },
        State {
            name: "lowLight"
            PropertyChanges {
                target: stackItem
                scale: 0.7
                opacity: 0.6
            }
        },
        State {
            name: "quickview"
            PropertyChanges {
                target: stackItem
                z: 2.0
            }
        }
    ]

    transitions: Transition {
        NumberAnimation {
            properties: "x,y,width,height"
            duration: 200
        }
        NumberAnimation {
            properties: "opacity"
            duration: 300
        }
        ColorAnimation {
            duration: 300
        }
    }
}
