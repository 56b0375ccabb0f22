#include "FrameBufferPool.h"

namespace tavrelo {
namespace vantorra {
namespace client {

int32_t FrameBufferPool::PooledBuffer::AddRef()
{
    m_holders.fetch_add(1, std::memory_order_relaxed);
    return RefCountedBuffer::AddRef();
}

int32_t FrameBufferPool::PooledBuffer::Release()
{
    // Before the Release, which may free the object. Release order makes the
    // holder's last use of the pixels visible to the pool's next writer.
    m_holders.fetch_sub(1, std::memory_order_release);
    return RefCountedBuffer::Release();
}

RefHolder<RefCountedBuffer> FrameBufferPool::Take(int32_t size)
{
    RefHolder<RefCountedBuffer> out;
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        if (!(*it)->IsIdle()) {
            ++it;
        } else if ((*it)->GetCapacity() != size) {
            it = m_buffers.erase(it);  // of a frame size no longer sent
        } else {
            out = it->Get();
            return out;
        }
    }
    if (m_buffers.size() < m_limit) {
        RefHolder<PooledBuffer> fresh;
        fresh.Attach(new PooledBuffer(size));
        if (fresh->GetBuffer() != nullptr || size == 0) {
            m_buffers.push_back(fresh);
            out = fresh.Get();
        }
        return out;
    }
    out.Attach(new RefCountedBuffer(size));
    if (out->GetBuffer() == nullptr && size != 0) {
        out.Reset();
    }
    return out;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
