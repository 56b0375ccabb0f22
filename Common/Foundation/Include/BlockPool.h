#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrelo {

class BlockPool;

// Releases a block from new[]: back to the pool it came from while that pool
// lives and keeps blocks of its size, else freed.
struct BlockReturn {
    std::weak_ptr<BlockPool> pool;
    size_t capacity = 0;
    void operator()(uint8_t* block) const;
};

// A block of capacity bytes (in its deleter) that knows where it goes.
using ByteBlock = std::unique_ptr<uint8_t[], BlockReturn>;

// A new block of size bytes that is freed when released; null when memory is
// short.
ByteBlock NewByteBlock(size_t size);

// The last few large blocks released, kept for the next taker of their size,
// so that a run of large messages neither allocates nor faults in fresh
// pages for each one. Blocks come back on whatever thread releases them.
// Owned by a shared_ptr (blocks hold it weakly).
class BlockPool : public std::enable_shared_from_this<BlockPool> {
public:
    // Keeps up to count blocks of at least smallest bytes, total bytes in all.
    BlockPool(size_t count, size_t smallest, size_t total);

    // The smallest kept block of size to twice size bytes; null when none is
    // kept.
    ByteBlock TakeKept(size_t size);
    // A kept block of at least size bytes, else a new one of size bytes; null
    // when memory is short.
    ByteBlock Take(size_t size);
    size_t KeptCount() const;

private:
    friend struct BlockReturn;
    struct Kept {
        std::unique_ptr<uint8_t[]> block;
        size_t capacity = 0;
    };
    ByteBlock Adopt(std::unique_ptr<uint8_t[]> block, size_t capacity);
    void Give(std::unique_ptr<uint8_t[]> block, size_t capacity);

    const size_t m_count;
    const size_t m_smallest;
    const size_t m_total;
    mutable std::mutex m_lock;
    std::vector<Kept> m_kept;
    size_t m_keptBytes = 0;
};

}  // namespace tavrelo
