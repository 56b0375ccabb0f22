.pragma library

// Where the keys go when a dialog, panel or menu that took them closes: back
// to the control that had them before it opened, while that can still show
// them, else to the control that opened it.

// Whether `focusItem`, the window's item with the keys, is `container` or
// lies inside it.
function heldBy(container, focusItem) {
    for (var item = focusItem; item; item = item.parent) {
        if (item === container)
            return true
    }
    return false
}

function canTake(item) {
    return !!item && item.visible && item.enabled && item.activeFocusOnTab
}

function giveBack(before, opener) {
    var target = canTake(before) ? before : opener
    if (canTake(target))
        target.forceActiveFocus()
}
