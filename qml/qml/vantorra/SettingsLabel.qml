import QtQuick 2.2
import ".."

// A settings label with the pencil that marks an edit being saved.
Text {
    property bool pEdited: false

    font.pixelSize: Common.gFontPixelSizeM
    color: Common.b_textColor1

    Image {
        anchors.left: parent.right
        anchors.leftMargin: Math.round(0.8 * Common.gFontPixelSizeM)
        anchors.verticalCenter: parent.verticalCenter
        height: Common.gFontPixelSizeM
        fillMode: Image.PreserveAspectFit
        opacity: 0.6
        visible: parent.pEdited
        source: Common.unsavedEditIconPath
    }
}
