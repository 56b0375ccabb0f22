#pragma once

#include "RefCountedBuffer.h"
#include "RefHolder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Frame-sized buffers lent out again once every holder has let go, so a
// stage that makes one frame per pass does not fault in fresh pages each
// time. Used by one thread; the buffers travel to any thread.
class FrameBufferPool {
public:
    explicit FrameBufferPool(size_t limit) : m_limit(limit) {}

    // A buffer of exactly size bytes that nobody else holds, with one
    // reference for the caller; null when memory is short. With every
    // pooled buffer still in use, a fresh buffer outside the pool.
    RefHolder<RefCountedBuffer> Take(int32_t size);

private:
    // Counts its holders beside the reference count: the count itself is
    // not readable, and nothing may touch the object after the Release
    // that may free it.
    class PooledBuffer : public RefCountedBuffer {
    public:
        explicit PooledBuffer(int32_t size) : RefCountedBuffer(size) {}
        int32_t AddRef() override;
        int32_t Release() override;
        // Only the pool holds it.
        bool IsIdle() const { return m_holders.load(std::memory_order_acquire) == 1; }

    private:
        std::atomic<int32_t> m_holders{1};
    };

    size_t m_limit;
    std::vector<RefHolder<PooledBuffer>> m_buffers;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
