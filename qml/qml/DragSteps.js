.pragma library

// The steps of a media or stack item's drag, for its MediaDragArea. They
// live here and not in the area: each function an area declared would be
// made anew for each of thousands of items, and every collection of the
// script heap would go through them all. Each takes the area, and the
// session logic where the display is told.

// Whether the pointer at p (scene coordinates) has left the area's dead
// zone around the press.
function outsideDeadZone(area, p) {
    return Math.abs(p.x - area.pDragStart.x) >= area.pDeadZone || Math.abs(p.y - area.pDragStart.y) >= area.pDeadZone
}

function begin(area, logic) {
    var item = area.pItem
    area.pLastSent = Qt.point(NaN, NaN)
    item.pIsDragging = true
    logic.mediaDragBegin(item.objectName, item.inMediaArea, item.hotX / item.width, 1.0 - item.hotY / item.height)
}

// The grab point belongs under the pointer: the pointer's own place is
// what the display is told, never the item's, which may lag it or jump
// when the item is lifted into the drag container.
function send(area, logic, p) {
    logic.mediaDrag(area.pItem.objectName, p.x, p.y)
    area.pLastSent = p
}

// The release does not move the item back from where it is now.
function forgetStart(area) {
    area.pStartPos = Qt.point(0, 0)
}
