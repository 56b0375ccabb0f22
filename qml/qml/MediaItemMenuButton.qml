import QtQuick 2.2
import QtQuick.Controls 1.1
import "."

// One button of the item menu: its icon switches to the hover image while
// pressed or hovered.
Button {
    property string pImage: ""
    property string pHoverImage: ""
    // A width forced on the button (the bucket's column); 0 keeps its own.
    property real pFixedWidth: 0

    width: pFixedWidth > 0 ? pFixedWidth : implicitWidth
    iconSource: pressed || hovered ? pHoverImage : pImage
    style: Common.styles.mediaItemMenuIconButton
}
