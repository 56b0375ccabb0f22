import QtQuick 2.2

// Stands in for the control screen until it is built: it carries what the
// root scene and the navigation bar bind to and shows nothing.
Rectangle {
    id: topwindow
    objectName: "ConnectingState"

    property int pTotalModeratorRequests: 0

    signal showPublishMenu(var aClickX, var aClickY)

    function backgroundPressed() {
        vantorraLogic.triggerCloseAllMenus()
    }

    color: "transparent"
}
