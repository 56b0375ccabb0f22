import QtQuick 2.2

// The picture of a post that awaits this moderator's approval.
Item {
    property string userDisplayName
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
        cache: false
        fillMode: Image.PreserveAspectFit
    }
}
