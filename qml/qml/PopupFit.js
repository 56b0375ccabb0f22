.pragma library

// Where the pop-ups of the control screen may show, and how far one has to
// move to show whole there.

// The room of the nearest item at or above `item` that clips, else of the
// window's top item, as a rectangle in `item`'s coordinates.
function visibleRoom(item) {
    var room = item
    while (room.parent && !room.clip)
        room = room.parent
    var corner = room.mapToItem(item, 0, 0)
    return Qt.rect(corner.x, corner.y, room.width, room.height)
}

// The move that brings a pop-up, at `rect` in `item`'s coordinates, at
// least `margin` pixels inside that room: sideways, and down when its top
// would be cut (it opens upwards, away from what it points at).
function shiftInto(item, rect, margin) {
    var room = visibleRoom(item)
    var dx = 0
    var dy = 0
    if (rect.x - margin < room.x)
        dx = room.x + margin - rect.x
    else if (rect.x + rect.width + margin > room.x + room.width)
        dx = room.x + room.width - margin - rect.x - rect.width
    if (rect.y - margin < room.y)
        dy = room.y + margin - rect.y
    return Qt.point(Math.round(dx), Math.round(dy))
}
