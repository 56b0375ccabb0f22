#pragma once

#include "DiscoveryDatagramParser.h"
#include "Event.h"
#include "IDiscoveryListener.h"
#include "IRefCountImpl.h"
#include "ISocket.h"
#include "ObserverSet.h"
#include "Thread.h"
#include "ThreadChecker.h"

#include <atomic>
#include <mutex>

namespace tavrelo {

// Waits in a UDP socket bound to DISCOVERY_PORT on its own thread and hands
// every announcement it can parse to the registered observers.
class NetworkDiscoveryListenerImpl : public IDiscoveryListener, public IRefCountImpl {
public:
    NetworkDiscoveryListenerImpl(uint16_t port, const UUID& serviceId);

    RESULT Start(int32_t startWaitMs) override;
    RESULT Stop() override;
    RESULT AddNotify(IDiscoveryListenerNotify* observer) override;
    RESULT RemoveNotify(IDiscoveryListenerNotify* observer) override;

protected:
    ~NetworkDiscoveryListenerImpl() override;

private:
    static constexpr size_t RECEIVE_BUFFER_SIZE = 2048;

    // The listener's worker. A member rather than a base: the interface's
    // Stop returns a result and the thread's does not.
    class ListenerThread : public Thread {
    public:
        explicit ListenerThread(NetworkDiscoveryListenerImpl& owner) : m_owner(owner) {}
        ~ListenerThread() override { Thread::Stop(); }
        // Each start is a new thread: it becomes the socket's owner.
        bool OnStart() override
        {
            m_owner.m_listenerThread.Bind();
            return true;
        }
        bool ThreadFunc() override { return m_owner.ListenPass(); }
        void Wake() override
        {
            // Cut a running pause or wait short so Stop does not wait it out.
            m_owner.m_pauseEvent.Set();
            m_owner.WakeSocket();
            Thread::Wake();
        }

    private:
        NetworkDiscoveryListenerImpl& m_owner;
    };

    // One pass of the listener thread.
    bool ListenPass();

    void Pause();
    void DiscardSocket();
    void WakeSocket();
    void HandleDatagram(const char* data, size_t length);

    Event m_pauseEvent{false, false};
    [[maybe_unused]] const uint16_t m_portArgument;  // kept, not used: the port is fixed
    std::atomic<bool> m_stop{false};
    // Set and used by the listener thread; changed under m_socketLock, which
    // WakeSocket takes to reach it from another thread.
    ISocket* m_socket = nullptr;
    std::mutex m_socketLock;
    ThreadChecker m_listenerThread;
    IPEndPoint m_bindEndPoint;
    // Each holds one reference, taken on AddNotify.
    ObserverSet<IDiscoveryListenerNotify> m_observers;
    const DiscoveryDatagramParser m_parser;
    ListenerThread m_thread{*this};  // last: stopped before the rest goes
};

}  // namespace tavrelo
