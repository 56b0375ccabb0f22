import QtQuick 2.2

// Stands in for the share menu until it is built: it keeps its rows and
// carries what the root scene binds to, and shows nothing.
Rectangle {
    property string pTitleText: Common.overlayMenuDefaultTitleText
    property string pTitleSubText
    property string pHeaderImgSrc
    property alias pMenuContentRec: contentBox
    property int pUsableHeight: height
    property int pClickX: 0
    property int pClickY: 0
    property var rows: []

    signal optionSelected(string optionId)
    signal cancelSelected

    function clearOptions() {
        for (var i = 0; i < rows.length; ++i)
            rows[i].destroy()
        rows = []
        pHeaderImgSrc = ""
        pTitleText = ""
        pTitleSubText = ""
    }

    function addOption(option) {
        var updated = rows
        updated.push(option)
        rows = updated
    }

    color: Common.a_bgColor1
    enabled: visible

    Item {
        id: contentBox
    }
}
