#include "ComponentThread.h"

#include "Event.h"
#include "FunctionGuard.h"
#include "LogRecord.h"
#include "NetworkDataStream.h"

#include <cstdlib>
#include <utility>

namespace tavrelo {

ComponentThread::ComponentThread(const UUID& stubId) : Thread(false), m_stubId(stubId)
{
    m_queue.AddStub(m_stubId, this);
}

ComponentThread::~ComponentThread()
{
    if (IsRunning()) {
        // The handlers belong to the derived part, which is gone by now.
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Component destroyed with its thread running");
        std::abort();
    }
    // A post under way finishes before the queue discards what it holds.
    std::lock_guard<std::mutex> lock(m_postLock);
}

bool ComponentThread::OnComponentThread() const
{
    return m_threadId.load() == std::this_thread::get_id();
}

void ComponentThread::WritePointer(IDataStream* stream, const void* pointer)
{
    stream->WriteBytes(&pointer, sizeof pointer);
}

void ComponentThread::StartComponentThread()
{
    ThreadStart(-1);
}

void ComponentThread::StopComponentThread()
{
    if (OnComponentThread()) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "A component cannot stop its thread from that thread");
        std::abort();
    }
    Stop();
    m_queue.RemoveStub(m_stubId);
}

RESULT ComponentThread::PostItem(const UUID& objectId, uint16_t opcode, IDataStream* request, IDataStream* reply,
                                 uint32_t maxQueue)
{
    std::lock_guard<std::mutex> lock(m_postLock);
    const RESULT r = m_queue.Execute(objectId, opcode, request, reply, maxQueue, nullptr);
    Thread::Wake();
    return r;
}

RESULT ComponentThread::Enqueue(uint16_t opcode, IDataStream* request, IDataStream* reply,
                                const std::vector<IRefCount*>& objects, SyncMark* sync, Event* completion,
                                uint32_t maxQueue)
{
    ItemExtras refused;
    std::lock_guard<std::mutex> lock(m_postLock);
    const bool hasExtras = !objects.empty() || sync != nullptr;
    if (hasExtras) {
        // In place before the item is: the thread may run it at once.
        ItemExtras extras;
        for (IRefCount* object : objects) {
            extras.held.emplace_back();
            extras.held.back() = object;
        }
        extras.sync = sync;
        std::lock_guard<std::mutex> extrasLock(m_extrasLock);
        m_extras[request] = std::move(extras);
    }
    if (Failed(m_queue.Execute(m_stubId, opcode, request, reply, maxQueue, completion))) {
        if (hasExtras) {
            std::lock_guard<std::mutex> extrasLock(m_extrasLock);
            auto it = m_extras.find(request);
            refused = std::move(it->second);
            m_extras.erase(it);
        }
        // refused.held goes after the locks.
        return RESULT_FAIL;
    }
    // Not through the vtable: a post that began before the component's
    // destruction may still be finishing while the destructors run.
    Thread::Wake();
    return RESULT_OK;
}

bool ComponentThread::OnStart()
{
    m_threadId.store(std::this_thread::get_id());
    return true;
}

bool ComponentThread::OnStop()
{
    m_threadId.store(std::thread::id());
    return true;
}

bool ComponentThread::ThreadFunc()
{
    m_queue.ProcessQueue();
    return false;
}

RESULT ComponentThread::ExecuteStub(const UUID& objectId, uint16_t opcode, IDataStream* request, IDataStream* reply)
{
    (void)objectId;
    FUNCTION_GUARD_BEGIN
    const RESULT r = HandleCall(opcode, request, reply);
    ItemExtras extras;
    {
        std::lock_guard<std::mutex> lock(m_extrasLock);
        auto it = m_extras.find(request);
        if (it != m_extras.end()) {
            extras = std::move(it->second);
            m_extras.erase(it);
        }
    }
    if (extras.sync != nullptr) {
        // Before the queue sets the completion event.
        extras.sync->ran.store(true);
    }
    // extras.held goes here, outside the lock: the handler is done with them.
    return r;
    FUNCTION_GUARD_END
}

ComponentCall::ComponentCall(ComponentThread& component, uint16_t opcode) : m_component(component), m_opcode(opcode)
{
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    m_request.Attach(stream);
    stream = nullptr;
    CreateNetworkDataStream(&stream);
    m_reply.Attach(stream);
}

RESULT ComponentCall::Post(uint32_t maxQueue)
{
    if (m_used || !m_request || !m_reply) {
        return RESULT_FAIL;
    }
    m_used = true;
    return m_component.Enqueue(m_opcode, m_request.Get(), m_reply.Get(), m_objects, nullptr, nullptr, maxQueue);
}

RESULT ComponentCall::Send()
{
    if (m_used || !m_request || !m_reply) {
        return RESULT_FAIL;
    }
    m_used = true;
    if (m_component.OnComponentThread()) {
        // Only this thread could run the item it would wait for.
        return LOG_RETURN(RESULT_WAIT_FAILED, "Synchronous call on the component's own thread");
    }
    ComponentThread::SyncMark mark;
    Event done(false, false);
    m_component.Enqueue(m_opcode, m_request.Get(), m_reply.Get(), m_objects, &mark, &done, 0);
    // Woken when the item has run, or when the component discards it.
    if (!done.Wait(-1) || !mark.ran.load()) {
        return RESULT_WAIT_FAILED;
    }
    return RESULT_OK;
}

}  // namespace tavrelo
