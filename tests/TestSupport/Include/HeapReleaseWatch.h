#pragma once

namespace tavrelo {
namespace test {

// The process's walks of its heaps (`malloc_trim`), seen on their way to the
// C library, whoever asks for them. A test binary that calls either of these
// links the watch, and every walk in it, the program's own included, passes
// through it.

// A walk is under way.
bool HeapWalkRunning();
// The walks that have ended.
int HeapWalksDone();

}  // namespace test
}  // namespace tavrelo
