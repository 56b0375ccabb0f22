import QtQuick 2.2
import QtTest 1.0
import "qrc:/qml/qml/ItemFit.js" as ItemFit

// The size arithmetic of the items' menus, quick view and area crossings.
TestCase {
    name: "ItemFit"

    function item(x, y, w, h, parentW, parentH) {
        return {x: x, y: y, width: w, height: h, parent: {width: parentW, height: parentH}}
    }

    function test_growForMenu_data() {
        return [
            {tag: "grows about its centre, kept at 0", item: item(10, 10, 100, 100, 800, 600), menu: 200,
             rect: [0, 0, 200, 200]},
            {tag: "pushed in from the right", item: item(700, 100, 100, 100, 800, 600), menu: 250,
             rect: [550, 25, 250, 250]},
            {tag: "capped by the parent's height, menu hangs over", item: item(10, 10, 100, 100, 800, 200), menu: 300,
             rect: [50, 0, 200, 200]}
        ]
    }

    function test_growForMenu(data) {
        var r = ItemFit.rectForMenu(data.item, data.menu)
        compare([r.x, r.y, r.width, r.height], data.rect)
    }

    function test_wideEnoughStaysAsItIs() {
        compare(ItemFit.rectForMenu(item(0, 0, 300, 100, 800, 600), 300), null)
    }

    function test_quickviewFitsNinetyPercent_data() {
        return [
            {tag: "wide", item: item(0, 0, 400, 100, 800, 600), rect: [40, 210, 720, 180]},
            {tag: "tall", item: item(0, 0, 100, 400, 800, 600), rect: [333, 30, 135, 540]}
        ]
    }

    function test_quickviewFitsNinetyPercent(data) {
        var r = ItemFit.quickviewRect(data.item)
        compare([r.x, r.y, r.width, r.height], data.rect)
    }

    function test_shrinkKeepsTheGrabPoint_data() {
        return [
            {tag: "grab near the left: full shrink", hot: [0.1, 0.1], size: [20, 20]},
            {tag: "grab at the right edge", hot: [0.9, 0.5], size: [92, 92]},
            {tag: "grab low", hot: [0.1, 0.75], size: [80, 80]},
            {tag: "growing is never limited", from: [20, 20], to: [100, 100], hot: [0.9, 0.9], size: [100, 100]}
        ]
    }

    function test_shrinkKeepsTheGrabPoint(data) {
        var from = data.from !== undefined ? data.from : [100, 100]
        var to = data.to !== undefined ? data.to : [20, 20]
        var s = ItemFit.sizeKeepingGrab(from[0], from[1], to[0], to[1], data.hot[0], data.hot[1])
        compare([s.width, s.height], data.size)
    }
}
