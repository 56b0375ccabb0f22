#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

namespace tavrelo {

// Carries calls onto the owner's thread as typed items: a caller moves its
// item in and the owner's thread moves it out, with nothing marshalled into
// byte streams on the way. Any thread posts; the owner's thread drains with
// ProcessQueue. The queue has no thread of its own; an item's own members
// (holders, events) carry what it needs.
template <typename Item>
class TypedExecutionQueue {
public:
    TypedExecutionQueue() = default;
    TypedExecutionQueue(const TypedExecutionQueue&) = delete;
    TypedExecutionQueue& operator=(const TypedExecutionQueue&) = delete;

    // Queues the item; false (nothing queued) when the queue holds maxQueue
    // items already. maxQueue 0 means no limit.
    bool Post(Item item, uint32_t maxQueue = 0) { return Post(std::move(item), 0, maxQueue, 0); }

    // The same, the item counted as `bytes` from its posting until it has
    // run (or was dropped); also false when the bytes counted would exceed
    // maxBytes (0: no limit). An item alone in the queue is taken whatever
    // its size, so that the bound limits how far the owner falls behind,
    // not how large one item may be. A refused item stays the caller's, to
    // post again once there is room (WaitForRoom).
    bool Post(Item&& item, uint64_t bytes, uint32_t maxQueue, uint64_t maxBytes)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (maxQueue != 0 && m_items.size() >= maxQueue) {
            return false;
        }
        if (maxBytes != 0 && m_bytes != 0 && bytes > maxBytes - std::min(m_bytes, maxBytes)) {
            return false;
        }
        m_items.push_back(Entry{std::move(item), bytes});
        m_bytes += bytes;
        return true;
    }

    // The bytes that the items posted and not yet run or dropped count.
    uint64_t Bytes() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_bytes;
    }

    // How often counted bytes have left so far (items run or dropped), or
    // WakeRoomWaiters was called.
    uint64_t RoomChanges() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_roomChanges;
    }

    // Waits up to `wait` until RoomChanges differs from `seen`.
    void WaitForRoom(uint64_t seen, std::chrono::milliseconds wait) const
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_roomMade.wait_for(lock, wait, [&] { return m_roomChanges != seen; });
    }

    // Ends the waits for room as if room had been made.
    void WakeRoomWaiters() { Uncount(0); }

    // Runs run(item) for every queued item on the calling thread, one at a
    // time in posting order, items posted meanwhile included (also by run
    // itself). The lock is never held while an item runs, so posting never
    // waits for one. Returns how many items ran. When run throws, the items
    // not yet run go back to the front of the queue, in order.
    template <typename Run>
    size_t ProcessQueue(Run&& run)
    {
        size_t count = 0;
        std::deque<Entry> batch;
        // Puts back what an exception left unrun.
        struct Requeue {
            TypedExecutionQueue& queue;
            std::deque<Entry>& batch;
            ~Requeue()
            {
                if (batch.empty()) {
                    return;
                }
                std::lock_guard<std::mutex> lock(queue.m_lock);
                queue.m_items.insert(queue.m_items.begin(), std::make_move_iterator(batch.begin()),
                                     std::make_move_iterator(batch.end()));
            }
        } requeue{*this, batch};
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_items.empty()) {
                    return count;
                }
                // One lock for everything queued so far.
                batch.swap(m_items);
            }
            while (!batch.empty()) {
                Entry entry = std::move(batch.front());
                batch.pop_front();
                // Counted off however run ends: the item is gone then.
                struct Uncounted {
                    TypedExecutionQueue& queue;
                    uint64_t bytes;
                    ~Uncounted()
                    {
                        if (bytes != 0) {
                            queue.Uncount(bytes);
                        }
                    }
                } uncounted{*this, entry.bytes};
                run(entry.item);
                ++count;
            }
        }
    }

    // Drops every queued item without running it (its destructor runs).
    void Clear()
    {
        std::deque<Entry> dropped;
        uint64_t bytes = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            dropped.swap(m_items);
            for (const Entry& entry : dropped) {
                bytes += entry.bytes;
            }
        }
        if (bytes != 0) {
            Uncount(bytes);
        }
    }

    bool Empty() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_items.empty();
    }

private:
    struct Entry {
        Item item;
        uint64_t bytes;
    };

    // The bytes leave the count; waiters for room look again.
    void Uncount(uint64_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bytes -= bytes;
            ++m_roomChanges;
        }
        m_roomMade.notify_all();
    }

    mutable std::mutex m_lock;
    mutable std::condition_variable m_roomMade;
    std::deque<Entry> m_items;
    // Of the items queued and those taken out and not yet run.
    uint64_t m_bytes = 0;
    uint64_t m_roomChanges = 0;
};

}  // namespace tavrelo
