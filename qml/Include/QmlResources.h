#pragma once

// Registers the scene's compiled-in resources: the QML files under
// "qrc:/qml/qml/" and the images under "qrc:/images/images/". A second call
// changes nothing. True once registered.
bool RegisterQmlResources();
