#pragma once

class QThreadPool;

namespace tavrelo {
namespace vantorra {
namespace client {

// Qt gives every thread it starts an event loop whose wake-up takes a file
// descriptor, and ends the program when none is free. A pool whose threads
// are all started at once and never retire takes its descriptors while
// there are some to take, and never asks for one again: work that comes
// while they are busy waits its turn. Returns once all `count` run.
void KeepPoolThreads(QThreadPool* pool, int count);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
