#include "HeapRelease.h"

#include <malloc.h>

namespace tavrelo {
namespace platform {

void ReleaseFreeHeapMemory()
{
    malloc_trim(0);
}

}  // namespace platform
}  // namespace tavrelo
