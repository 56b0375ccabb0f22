import QtQuick 2.2

// Stands in for the notification panel until it is built.
Item {
}
