#include "PoolThreads.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
// Far above what starting a thread takes on a loaded machine; a thread that
// does not start within it is not waited for.
constexpr int kStartMs = 10000;
}  // namespace

void KeepPoolThreads(QThreadPool* pool, int count)
{
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(count);
    // Each task holds its thread until all have started, so that each runs
    // on a thread of its own. (Waiting for the pool to be done would end its
    // threads.)
    auto started = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i) {
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
    }
    started->tryAcquire(count, kStartMs);
    go->release(count);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
