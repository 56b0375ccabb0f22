#pragma once

#include "CriticalSection.h"
#include "Event.h"
#include "IDataStream.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <deque>
#include <map>

namespace tavrelo {

// Carries marshalled calls onto the owner's thread. Any thread posts items
// with Execute; the owner's thread runs them with ProcessQueue in the stub
// registered for each item's object id. The queue has no thread of its own.
class ExecutionQueue {
public:
    // Runs one queued call: reads the arguments from input, writes results
    // to output (which may be null).
    class IStub {
    public:
        virtual RESULT ExecuteStub(const UUID& objectId, uint16_t operation, IDataStream* input,
                                   IDataStream* output) = 0;
        virtual ~IStub() = default;
    };

    ExecutionQueue() = default;
    // Items still queued are dropped; their completion events are set so
    // that synchronous callers wake (and find an empty output stream).
    virtual ~ExecutionQueue();
    ExecutionQueue(const ExecutionQueue&) = delete;
    ExecutionQueue& operator=(const ExecutionQueue&) = delete;

    // The map holds no reference: the stub must live until it is removed.
    // RESULT_INVALID_POINTER for a null stub, RESULT_FAIL when taken.
    virtual RESULT AddStub(const UUID& objectId, IStub* stub);
    // RESULT_FAIL when the id is not registered.
    virtual RESULT RemoveStub(const UUID& objectId);
    // Queues an item (adding references to both streams). maxQueue 0 means
    // no limit; at the limit nothing is queued, RESULT_FAIL is returned and
    // the event will never be set. The event may be null.
    virtual RESULT Execute(const UUID& objectId, uint16_t operation, IDataStream* input, IDataStream* output,
                           uint32_t maxQueue, Event* completion);
    // Runs every queued item on the calling thread, including items posted
    // while it runs; always 0.
    virtual RESULT ProcessQueue();

private:
    struct Item {
        UUID objectId;
        uint16_t operation = 0;
        RefHolder<IDataStream> input;
        RefHolder<IDataStream> output;
        Event* completion = nullptr;
    };

    CriticalSection m_queueLock;
    std::deque<Item> m_queue;
    CriticalSection m_stubLock;
    std::map<UUID, IStub*> m_stubs;
};

}  // namespace tavrelo
