#pragma once

#include "ExecutionQueue.h"
#include "IDataStream.h"
#include "IRefCount.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "Thread.h"
#include "UUID.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrelo {

class ComponentCall;

// A component that owns one thread and runs every public call and every
// notification that reaches it on that thread, one at a time, in the order
// they were posted. State touched only by handlers needs no lock.
//
// Call protocol:
// - Derive from ComponentThread (and the component's own interfaces, and
//   IRefCountImpl when the component is counted). The stub is registered on
//   the component's queue in the constructor, so items posted before the
//   thread runs wait in the queue.
// - StartComponentThread() starts the thread once the component is ready.
// - A public call or notification builds a ComponentCall with its opcode,
//   writes its arguments into Request() (pointers with WritePointer, counted
//   objects with WriteObject, which keeps a reference until the item has run
//   or been discarded) and then:
//     Post(): asynchronous; returns 0 at once, whoever posts. With a limit,
//       RESULT_FAIL instead (nothing posted, held references let go) while
//       that many items wait already.
//     Send(): synchronous; waits until the handler has run and returns 0, the
//       results being in Reply() in the order the handler wrote them; or
//       RESULT_WAIT_FAILED without a reply when the item was discarded (the
//       component went first) or when called on the component's own thread,
//       where the wait could never end.
// - HandleCall runs on the component's thread: it reads the arguments in the
//   order they were written, does the work, writes a synchronous call's
//   results into reply and returns a code that only the queue sees (it logs
//   negative ones). An opcode without a case does nothing and returns 0.
//   A handler may post to any component, its own included (the item runs
//   after the current one, in the same drain), but never Send to its own.
// - Destruction: the derived destructor calls StopComponentThread() first,
//   before anything its handlers use goes. The pass in progress runs to its
//   end; items still queued are then discarded: their streams and held
//   references are released and their synchronous callers wake with
//   RESULT_WAIT_FAILED. The owner makes sure nobody starts a call while the
//   component is being destroyed.
class ComponentThread : public Thread, public ExecutionQueue::IStub {
public:
    ComponentThread(const ComponentThread&) = delete;
    ComponentThread& operator=(const ComponentThread&) = delete;

    // Whether the caller runs on the component's thread.
    bool OnComponentThread() const;

    // Pointers travel as their own bytes; the streams never leave the process.
    static void WritePointer(IDataStream* stream, const void* pointer);
    template <class T>
    static T* ReadPointer(IDataStream* stream)
    {
        void* pointer = nullptr;
        uint32_t got = 0;
        stream->ReadBytes(&pointer, sizeof pointer, got);
        return got == sizeof pointer ? static_cast<T*>(pointer) : nullptr;
    }

protected:
    // stubId: the id that every post names; nil unless the component's items
    // come with an id of their own.
    explicit ComponentThread(const UUID& stubId = UUID());
    ~ComponentThread() override;

    // Starts the thread and waits until it runs.
    void StartComponentThread();
    // Stops the thread (waiting for the pass in progress) and removes the
    // stub. Safe to call more than once; never on the component's thread.
    void StopComponentThread();

    // Posts an item that comes with its own id and streams (a peer's call
    // forwarded as it is); no completion event, no held references. With
    // maxQueue (0: no limit) items already waiting, RESULT_FAIL and nothing
    // is posted.
    RESULT PostItem(const UUID& objectId, uint16_t opcode, IDataStream* request, IDataStream* reply,
                    uint32_t maxQueue = 0);

    virtual RESULT HandleCall(uint16_t opcode, IDataStream* request, IDataStream* reply) = 0;

private:
    friend class ComponentCall;

    // A synchronous caller's mark, on its own stack: set by the handler's
    // thread before the completion event, read by the caller after it.
    struct SyncMark {
        std::atomic<bool> ran{false};
    };
    // What an item carries beside its streams, keyed by its request stream.
    struct ItemExtras {
        std::vector<RefHolder<IRefCount>> held;
        SyncMark* sync = nullptr;
    };

    bool OnStart() final;
    // Thread ids are reused: a stopped component has no thread of its own.
    bool OnStop() final;
    bool ThreadFunc() final;
    RESULT ExecuteStub(const UUID& objectId, uint16_t opcode, IDataStream* request, IDataStream* reply) final;

    // Under m_postLock, which the destructor takes once, so that a post
    // that has begun is complete before the queue goes.
    // maxQueue 0: no limit. RESULT_FAIL, nothing kept, when it is reached.
    RESULT Enqueue(uint16_t opcode, IDataStream* request, IDataStream* reply, const std::vector<IRefCount*>& objects,
                   SyncMark* sync, Event* completion, uint32_t maxQueue);

    const UUID m_stubId;
    std::atomic<std::thread::id> m_threadId{std::thread::id()};
    std::mutex m_postLock;
    std::mutex m_extrasLock;
    std::map<const IDataStream*, ItemExtras> m_extras;
    // Last member: destroyed first, discarding what is still queued.
    ExecutionQueue m_queue;
};

// One call or notification on its way to a component's thread. Used once.
class ComponentCall {
public:
    ComponentCall(ComponentThread& component, uint16_t opcode);
    ~ComponentCall() = default;
    ComponentCall(const ComponentCall&) = delete;
    ComponentCall& operator=(const ComponentCall&) = delete;

    // Null only when a stream could not be made; Post and Send then fail.
    IDataStream* Request() const { return m_request.Get(); }
    IDataStream* Reply() const { return m_reply.Get(); }

    void WritePointer(const void* pointer) { ComponentThread::WritePointer(m_request.Get(), pointer); }
    // The handler reads it with ComponentThread::ReadPointer<T>; the object
    // stays alive until the handler returns (AddRef to keep it longer).
    template <class T>
    void WriteObject(T* object)
    {
        WritePointer(object);
        if (object != nullptr) {
            m_objects.push_back(static_cast<IRefCount*>(object));
        }
    }

    // maxQueue 0: no limit.
    RESULT Post(uint32_t maxQueue = 0);
    RESULT Send();

private:
    ComponentThread& m_component;
    const uint16_t m_opcode;
    RefHolder<IDataStream> m_request;
    RefHolder<IDataStream> m_reply;
    // Counted when the call is posted.
    std::vector<IRefCount*> m_objects;
    bool m_used = false;
};

}  // namespace tavrelo
