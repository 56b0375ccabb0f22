import QtQuick 2.2

// Stands in for the first-run screen until it is built: an empty item that
// lets every click through.
Item {
}
