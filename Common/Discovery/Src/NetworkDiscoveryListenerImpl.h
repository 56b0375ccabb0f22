#pragma once

#include "CriticalSection.h"
#include "DiscoveryDatagramParser.h"
#include "Event.h"
#include "IDiscoveryListener.h"
#include "IRefCountImpl.h"
#include "ISocket.h"
#include "Thread.h"
#include "ThreadChecker.h"

#include <atomic>
#include <set>

namespace tavrelo {

// Polls a UDP socket bound to DISCOVERY_PORT on its own thread and hands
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
            // Cut a running pause short so Stop does not wait out the second.
            m_owner.m_pauseEvent.Set();
            Thread::Wake();
        }

    private:
        NetworkDiscoveryListenerImpl& m_owner;
    };

    // One pass of the listener thread.
    bool ListenPass();

    void Pause();
    void DiscardSocket();
    void HandleDatagram(const char* data, size_t length);

    Event m_pauseEvent{false, false};
    [[maybe_unused]] const uint16_t m_portArgument;  // kept, not used: the port is fixed
    std::atomic<bool> m_stop{false};
    ISocket* m_socket = nullptr;  // used by the listener thread only
    ThreadChecker m_listenerThread;
    IPEndPoint m_bindEndPoint;
    CriticalSection m_observerLock;
    std::set<IDiscoveryListenerNotify*> m_observers;
    const DiscoveryDatagramParser m_parser;
    ListenerThread m_thread{*this};  // last: stopped before the rest goes
};

}  // namespace tavrelo
