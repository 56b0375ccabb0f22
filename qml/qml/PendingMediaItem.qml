import QtQuick 2.2

// The picture of a post that awaits this moderator's approval; the alerts
// menu lists it by the poster's name and this picture.
Item {
    id: pendingItem

    property string userDisplayName: ""
    property int thumbNailDummy: 0
    property alias thumbSource: thumbnail.source

    function updateThumbnail() {
        thumbNailDummy = (thumbNailDummy + 1) % 10
        thumbnail.source = "image://thumbnails/" + objectName + thumbNailDummy
    }

    Image {
        id: thumbnail
        anchors.fill: parent
        anchors.margins: 4
        fillMode: Image.PreserveAspectFit
        cache: false
        source: ""
    }
}
