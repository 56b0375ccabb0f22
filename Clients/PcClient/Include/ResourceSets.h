#pragma once

// Makes the compiled-in resources (the tray icons, the images and the
// application font; the QML scene) known to Qt. Linking them in registers them already,
// before main; this second registration changes nothing but keeps them
// linked. True once registered.
bool RegisterResourceSets();
