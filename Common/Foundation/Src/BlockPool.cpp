#include "BlockPool.h"

#include <algorithm>
#include <new>

namespace tavrelo {

void BlockReturn::operator()(uint8_t* block) const
{
    std::unique_ptr<uint8_t[]> owned(block);
    if (!owned)
        return;
    if (std::shared_ptr<BlockPool> owner = pool.lock())
        owner->Give(std::move(owned), capacity);
}

ByteBlock NewByteBlock(size_t size)
{
    ByteBlock block(new (std::nothrow) uint8_t[size], BlockReturn{{}, size});
    if (!block)
        block.get_deleter().capacity = 0;
    return block;
}

BlockPool::BlockPool(size_t count, size_t smallest, size_t total) : m_count(count), m_smallest(smallest), m_total(total)
{
}

ByteBlock BlockPool::Adopt(std::unique_ptr<uint8_t[]> block, size_t capacity)
{
    return ByteBlock(block.release(), BlockReturn{weak_from_this(), capacity});
}

ByteBlock BlockPool::TakeKept(size_t size)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Of the blocks that fit best, the last released: its pages are the
    // likeliest to be still in the cache.
    auto best = m_kept.end();
    for (auto it = m_kept.end(); it != m_kept.begin();) {
        --it;
        // A block far larger than asked would sit idle under a small payload.
        if (it->capacity >= size && it->capacity / 2 <= size &&
            (best == m_kept.end() || it->capacity < best->capacity))
            best = it;
    }
    if (best == m_kept.end())
        return ByteBlock(nullptr, BlockReturn{});
    Kept taken = std::move(*best);
    m_kept.erase(best);
    m_keptBytes -= taken.capacity;
    lock.unlock();
    return Adopt(std::move(taken.block), taken.capacity);
}

ByteBlock BlockPool::Take(size_t size)
{
    ByteBlock kept = TakeKept(size);
    if (kept)
        return kept;
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[size]);
    if (!fresh)
        return ByteBlock(nullptr, BlockReturn{});
    return Adopt(std::move(fresh), size);
}

size_t BlockPool::KeptCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_kept.size();
}

void BlockPool::Give(std::unique_ptr<uint8_t[]> block, size_t capacity)
{
    if (capacity < m_smallest || capacity > m_total)
        return;
    std::vector<Kept> dropped;  // freed outside the lock
    std::lock_guard<std::mutex> lock(m_lock);
    // The oldest go first, so that what is kept follows the current sizes.
    while (!m_kept.empty() && (m_kept.size() >= m_count || m_keptBytes + capacity > m_total)) {
        m_keptBytes -= m_kept.front().capacity;
        dropped.push_back(std::move(m_kept.front()));
        m_kept.erase(m_kept.begin());
    }
    m_kept.push_back(Kept{std::move(block), capacity});
    m_keptBytes += capacity;
}

}  // namespace tavrelo
