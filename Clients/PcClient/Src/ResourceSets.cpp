#include "ResourceSets.h"

#include <QtGlobal>

bool RegisterResourceSets()
{
    Q_INIT_RESOURCE(resources);
    return true;
}
