#pragma once

namespace tavrelo {
namespace platform {

// Hands the free pages of every heap arena back to the system. The C
// library keeps what a burst of small allocations freed, so without this a
// process stays as large as its busiest moment. Costs a walk of the heaps:
// call it once a burst is over, not after every allocation.
void ReleaseFreeHeapMemory();

}  // namespace platform
}  // namespace tavrelo
