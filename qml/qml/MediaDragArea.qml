import QtQuick 2.2
import "."

// The drag half of a media or stack item's mouse area: after the press and
// a dead zone of 5 mm it starts the display's drag, reports each move, and
// ends it on release; a press that never left the dead zone puts the item
// back. The item keeps the grab point (hotX, hotY, their normalised
// fractions), the pIsDragging flag and pScaleAnimated; clicks and the wheel
// stay with the item.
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

    property point pDragStart: Qt.point(0, 0)
    property point pStartPos: Qt.point(0, 0)
    property point pLastDragPoint: Qt.point(0, 0)
    // The move after the drag began, which may carry the lift.
    property bool pLiftPending: false

    function hotSpotInScene() {
        return pItem.mapToItem(null, pItem.hotX, pItem.hotY)
    }

    // The release does not move the item back from where it is now.
    function forgetStart() {
        pStartPos = Qt.point(0, 0)
    }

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
        pLastDragPoint = pDragStart
        pStartPos = Qt.point(pItem.x, pItem.y)
    }

    onPositionChanged: {
        if (!pEnabled || !pMovesEnabled || !pressed || (pNeedsQtDrag && !drag.active))
            return
        var p = hotSpotInScene()
        var lift = false
        if (!pItem.pIsDragging) {
            var deadZone = 5 * Common.gPixelDensity
            if (Math.abs(p.x - pDragStart.x) < deadZone && Math.abs(p.y - pDragStart.y) < deadZone)
                return
            pItem.pIsDragging = true
            vantorraLogic.mediaDragBegin(pItem.objectName, pItem.inMediaArea, pItem.hotX / pItem.width,
                                         1.0 - pItem.hotY / pItem.height)
            // Measured before the lift: a real position.
            pLiftPending = true
        } else if (pLiftPending) {
            // Lifting the item into the drag container can show up as one
            // jump, at the first move after it, and only there: a busy GUI
            // thread merges moves, so every later step, however long, is
            // real.
            pLiftPending = false
            lift = Math.abs(p.x - pLastDragPoint.x) > 30 || Math.abs(p.y - pLastDragPoint.y) > 30
        }
        if (!lift)
            vantorraLogic.mediaDrag(pItem.objectName, p.x, p.y)
        pLastDragPoint = p
    }

    onReleased: {
        pItem.pScaleAnimated = false
        pItem.scale = 1.0
        pItem.pScaleAnimated = true
        if (pBusy || !pEnabled)
            return
        if (pItem.pIsDragging) {
            pItem.pIsDragging = false
            var p = hotSpotInScene()
            vantorraLogic.mediaDragEnd(pItem.objectName, p.x, p.y)
        } else if (pItem.state === "" && (pItem.x !== pStartPos.x || pItem.y !== pStartPos.y)
                   && (!pZeroStartStays || (pStartPos.x !== 0 && pStartPos.y !== 0))) {
            pItem.x = pStartPos.x
            pItem.y = pStartPos.y
        }
    }
}
