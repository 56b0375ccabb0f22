/*
 * Calls posted from any thread wait in a first-in, first-out queue until the owner's thread drains
 * it and runs each one in the stub registered for its object id. One lock guards the queue and
 * another the stub map, so posting goes on while a stub runs. A completion event tells the poster
 * that its item is finished with, not that the call succeeded.
 */
#include "ExecutionQueue.h"

#include "CriticalSectionLock.h"

#include "LogRecord.h"

namespace tavrelo {

ExecutionQueue::~ExecutionQueue()
{
    std::deque<Item> dropped;
    {
        // Stub lock before queue lock, the same order as when a running stub posts with Execute.
        CriticalSectionLock stubLock(m_stubLock);
        CriticalSectionLock queueLock(m_queueLock);
        m_stubs.clear();
        dropped.swap(m_queue);
    }
    // Synchronous callers would otherwise wait for ever; they wake to an
    // empty output stream, so reading their results fails.
    for (Item& item : dropped) {
        item.input.Reset();
        item.output.Reset();
        if (item.completion != nullptr) {
            item.completion->Set();
        }
    }
}

RESULT ExecutionQueue::AddStub(const UUID& objectId, IStub* stub)
{
    if (stub == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_stubLock);
    // emplace leaves an existing entry alone, so the first stub registered for an id stays.
    return m_stubs.emplace(objectId, stub).second ? RESULT_OK : RESULT_FAIL;
}

RESULT ExecutionQueue::RemoveStub(const UUID& objectId)
{
    // ProcessQueue holds this lock during a call, so removal from another thread waits until the
    // running stub returns.
    CriticalSectionLock lock(m_stubLock);
    return m_stubs.erase(objectId) > 0 ? RESULT_OK : RESULT_FAIL;
}

RESULT ExecutionQueue::Execute(const UUID& objectId, uint16_t operation, IDataStream* input, IDataStream* output,
                               uint32_t maxQueue, Event* completion)
{
    CriticalSectionLock lock(m_queueLock);
    // Only waiting items count: with maxQueue 2 and two queued, a third is refused, but an item
    // already running takes no place.
    if (maxQueue != 0 && m_queue.size() >= maxQueue) {
        return RESULT_FAIL;
    }
    Item item;
    item.objectId = objectId;
    item.operation = operation;
    item.input = input;
    item.output = output;
    item.completion = completion;
    m_queue.push_back(std::move(item));
    return RESULT_OK;
}

RESULT ExecutionQueue::ProcessQueue()
{
    for (;;) {
        Item item;
        {
            CriticalSectionLock lock(m_queueLock);
            if (m_queue.empty()) {
                return RESULT_OK;
            }
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Never both locks at once: posting must not wait for a running stub.
        CriticalSectionLock lock(m_stubLock);
        auto it = m_stubs.find(item.objectId);
        if (it == m_stubs.end()) {
            item.input.Reset();
            item.output.Reset();
            if (item.completion != nullptr) {
                item.completion->Set();
            }
            continue;
        }
        const RESULT r = it->second->ExecuteStub(item.objectId, item.operation, item.input.Get(), item.output.Get());
        // After the stub wrote the output: the event is the hand-over.
        if (item.completion != nullptr) {
            item.completion->Set();
        }
        // A failure is only logged here; the poster's event is already set.
        if (Failed(r)) {
            LOG_WRITE(LOG_LEVEL_SPEW, 1, "Execution failed object: %s method: %d", item.objectId.ToString().c_str(),
                      static_cast<int>(item.operation));
        }
    }
}

}  // namespace tavrelo
