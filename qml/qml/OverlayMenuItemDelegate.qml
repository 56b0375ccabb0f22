import QtQuick 2.2

// One row of the share menu.
QtObject {
    property string optionText
    property string optionId
    property string optionIconSrc
    property bool optionEnabled: true
    property string subButtonOptionId
    property string subButtonIconSrc
    property string subButtonActiveIconSrc
    property bool subButtonEnabled: false
    property bool subButtonActive: false
    property bool imagePaddingEnabled: false
}
