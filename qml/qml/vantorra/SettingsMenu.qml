import QtQuick 2.2

// Stands in for the settings menu until it is built.
Item {
    property int pDesiredWidth: 300
}
