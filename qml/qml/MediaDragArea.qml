import QtQuick 2.2
import "."
import "DragSteps.js" as DragSteps

// The drag half of a media or stack item's mouse area: after the press and
// a dead zone of 5 mm it starts the display's drag, reports each move, and
// ends it on release with the item's grab point under the pointer; a press
// that never left the dead zone puts the item back. The item keeps the grab
// point (hotX, hotY, their normalised fractions), the pIsDragging flag and
// pScaleAnimated; clicks and the wheel stay with the item.
MouseArea {
    id: dragArea

    property Item pItem: parent
    // False for a guest or while pinching: presses, moves and releases do
    // nothing.
    property bool pEnabled: true
    // Moves count only once Qt's own drag has started.
    property bool pNeedsQtDrag: true
    property bool pMovesEnabled: true
    // No snap back for an item whose start position has a 0 coordinate (a
    // double click clears the start).
    property bool pZeroStartStays: true
    // Animations still running: the release changes nothing.
    property bool pBusy: false
    // How far the pointer moves, each way, before a press becomes a drag.
    readonly property real pDeadZone: 5 * Common.gPixelDensity

    // Points start at 0, 0 without an initial value: one would be a script
    // value more for every item.
    property point pDragStart
    property point pStartPos
    // The last point the display was told, in scene coordinates.
    property point pLastSent

    // Qt's drag keeps the grab point under the pointer from its first step:
    // smoothing would leave the item behind by the step that crossed Qt's
    // threshold, however long that step was.
    drag.smoothed: false

    onPressed: {
        if (!pEnabled)
            return
        if (pItem.pIsDragging) {
            pItem.pIsDragging = false
            return
        }
        pItem.hotX = mouse.x
        pItem.hotY = mouse.y
        pItem.hotXNorm = pItem.width > 0 ? mouse.x / pItem.width : 0.5
        pItem.hotYNorm = pItem.height > 0 ? mouse.y / pItem.height : 0.5
        pDragStart = dragArea.mapToItem(null, mouse.x, mouse.y)
        pStartPos = Qt.point(pItem.x, pItem.y)
    }

    onPositionChanged: {
        if (!pEnabled || !pMovesEnabled || !pressed || (pNeedsQtDrag && !drag.active))
            return
        var p = dragArea.mapToItem(null, mouse.x, mouse.y)
        if (!pItem.pIsDragging) {
            if (!DragSteps.outsideDeadZone(dragArea, p))
                return
            DragSteps.begin(dragArea, vantorraLogic)
        }
        DragSteps.send(dragArea, vantorraLogic, p)
    }

    onReleased: {
        pItem.pScaleAnimated = false
        pItem.scale = 1.0
        pItem.pScaleAnimated = true
        if (pBusy || !pEnabled)
            return
        var p = dragArea.mapToItem(null, mouse.x, mouse.y)
        // A drag of one long step ends before Qt's drag has begun.
        if (!pItem.pIsDragging && pMovesEnabled && drag.target !== null && DragSteps.outsideDeadZone(dragArea, p))
            DragSteps.begin(dragArea, vantorraLogic)
        if (pItem.pIsDragging) {
            // The item lands with its grab point where the pointer let go,
            // and the display hears of that place before the drag ends.
            var at = pItem.parent.mapFromItem(null, p.x, p.y)
            pItem.x = at.x - pItem.hotX
            pItem.y = at.y - pItem.hotY
            if (p.x !== pLastSent.x || p.y !== pLastSent.y)
                DragSteps.send(dragArea, vantorraLogic, p)
            pItem.pIsDragging = false
            vantorraLogic.mediaDragEnd(pItem.objectName, p.x, p.y)
        } else if (pItem.state === "" && (pItem.x !== pStartPos.x || pItem.y !== pStartPos.y)
                   && (!pZeroStartStays || (pStartPos.x !== 0 && pStartPos.y !== 0))) {
            pItem.x = pStartPos.x
            pItem.y = pStartPos.y
        }
    }
}
