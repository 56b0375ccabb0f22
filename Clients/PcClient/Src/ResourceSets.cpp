/*
 * Registers the compiled-in Qt resources, then returns what RegisterQmlResources reports.
 */
#include "ResourceSets.h"

#include "QmlResources.h"

#include <QtGlobal>

bool RegisterResourceSets()
{
    Q_INIT_RESOURCE(resources);
    return RegisterQmlResources();
}
