import QtQuick 2.2

// Stands in for the remote-view menu until it is built.
Item {
    id: remoteViewMenuRoot

    property int pDesiredWidth: 300
}
