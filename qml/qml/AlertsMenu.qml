import QtQuick 2.2

// Stands in for the alerts menu until it is built.
Item {
    id: alertsMenuRoot

    property int pDesiredWidth: 300
}
