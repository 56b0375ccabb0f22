/*
 * Initializes two Qt resource collections explicitly, as resources in a static library require.
 */
#include "QmlResources.h"

#include <QtGlobal>

bool RegisterQmlResources()
{
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(images);
    return true;
}
