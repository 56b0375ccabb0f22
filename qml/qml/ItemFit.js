.pragma library

// Size arithmetic shared by the media and stack items. Each function takes
// the item (x, y, width, height and its parent) and returns the rectangle
// to take, rounded; only place and growForMenu change the item.

// The largest rectangle of the item's shape in 90 % of its parent, centred.
function quickviewRect(item) {
    var aspect = item.width / item.height
    var qW, qH
    if (item.width / item.parent.width > item.height / item.parent.height) {
        qW = 0.9 * item.parent.width
        qH = qW / aspect
    } else {
        qH = 0.9 * item.parent.height
        qW = qH * aspect
    }
    return Qt.rect(Math.round((item.parent.width - qW) / 2), Math.round((item.parent.height - qH) / 2),
                   Math.round(qW), Math.round(qH))
}

// The new size when a held item crosses into the other area: the target
// size, but a shrink stops where the grab point would leave the item.
function sizeKeepingGrab(oldW, oldH, newW, newH, hotXNorm, hotYNorm) {
    if (newW < oldW && oldW > 0 && oldH > 0) {
        var m = 1.0
        if (hotXNorm > newW / oldW)
            m = 1 - hotXNorm
        if (hotYNorm > newH / oldH)
            m = Math.min(m, 1 - hotYNorm)
        newW = oldW + (newW - oldW) * m
        newH = oldH + (newH - oldH) * m
    }
    return Qt.size(Math.round(newW), Math.round(newH))
}

// The item grown about its centre until a menu aMenuW wide fits, kept inside
// its parent; null when it is wide enough already.
function rectForMenu(item, aMenuW) {
    if (aMenuW <= item.width || item.width <= 0)
        return null
    var parentW = item.parent.width
    var parentH = item.parent.height
    var m = aMenuW / item.width
    var newW = item.width * m
    var newH = item.height * m
    if (newH > parentH) {
        newW *= parentH / newH
        newH = parentH
    }
    var newX = Math.max(0, item.x + (item.width - newW) / 2)
    var newY = Math.max(0, item.y + (item.height - newH) / 2)
    var hang = aMenuW > newW ? (aMenuW - newW) / 2 : 0
    if (newX + newW + hang > parentW)
        newX -= newX + newW + hang - parentW
    else if (hang > newX)
        newX = hang
    if (newY + newH > parentH)
        newY -= newY + newH - parentH
    return Qt.rect(Math.round(newX), Math.round(newY), Math.round(newW), Math.round(newH))
}

// Gives the item the rectangle r.
function place(item, r) {
    item.x = r.x
    item.y = r.y
    item.width = r.width
    item.height = r.height
}

// Grows the item as rectForMenu says, when it has a parent to fit in.
function growForMenu(item, aMenuW) {
    if (item.parent === null)
        return
    var r = rectForMenu(item, aMenuW)
    if (r !== null)
        place(item, r)
}
