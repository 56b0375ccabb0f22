import QtQuick 2.2

// Stands in for the media item until its full form is built: the element's
// thumbnail framed in its owner's colour, with what the session logic sets
// and calls on it.
Item {
    id: mediaItem

    property color userColor: "white"
    property int mediaType: 0
    property bool isMyMedia: false
    property bool isMyAppWindow: false
    property string ownerUserId
    property string stackParentId
    property int thumbNailDummy: 0
    property alias thumbSource: thumbnail.source

    function updateThumbnail() {
        thumbNailDummy = (thumbNailDummy + 1) % 10
        thumbnail.source = "image://thumbnails/" + objectName + thumbNailDummy
    }

    function highlightUserMedia(userId) {
        opacity = userId === ownerUserId ? 1.0 : 0.4
    }

    function stopHighlightingUserMedia(userId) {
        opacity = 1.0
    }

    width: 120
    height: 90

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: mediaItem.userColor
    }

    Image {
        id: thumbnail
        anchors.fill: parent
        anchors.margins: 4
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectFit
    }
}
