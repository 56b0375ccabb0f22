.pragma library

// Order arithmetic of a stack's member list, kept apart from the items so it
// can be checked alone.

// The member the moved one is to follow when it moves from index `from` to
// index `to` of `ids` (the order before the move); "" puts it first.
function precedingId(ids, from, to) {
    if (to < from && to > 0)
        return ids[to - 1]
    if (to > from)
        return ids[to]
    return ""
}

// The last index of `id` in `ids`, or -1.
function lastIndexOf(ids, id) {
    for (var i = ids.length - 1; i >= 0; --i) {
        if (ids[i] === id)
            return i
    }
    return -1
}

// The moves, as [from, to] pairs applied one after the other to `ids`, that
// bring the members named in `wanted` to those positions. Ids the list does
// not hold are passed over; `ids` is changed in place.
function orderMoves(ids, wanted) {
    var moves = []
    for (var i = 0; i < wanted.length && i < ids.length; ++i) {
        var from = lastIndexOf(ids, wanted[i])
        if (from < 0 || from === i)
            continue
        var moved = ids.splice(from, 1)[0]
        ids.splice(i, 0, moved)
        moves.push([from, i])
    }
    return moves
}
