import QtQuick 2.2

// Stands in for the stack item until its full form is built: a frame in its
// owner's colour holding its members.
Item {
    id: stackItem

    property color userColor: "white"
    property var memberIds: []

    function addMediaIdToStack(mediaId) {
        var members = memberIds
        members.push(mediaId)
        memberIds = members
        return true
    }

    function removeMediaFromStack(mediaId) {
        memberIds = memberIds.filter(function (id) {
            return id !== mediaId
        })
        return true
    }

    function updateStackItemOrder(order) {
        memberIds = order
    }

    states: State {
        name: "stackEdit"
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: stackItem.userColor
    }

    Item {
        objectName: "mediaItemContainer"
        anchors.fill: parent
    }
}
