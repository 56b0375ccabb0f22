#include "NetworkDiscoveryListenerImpl.h"

#include "FunctionGuard.h"
#include "LogRecord.h"

#include <cstring>
#include <new>
#include <vector>

namespace tavrelo {

namespace {

// Datagrams and Stop end the wait; nothing else is due.
constexpr int32_t kWaitMs = -1;

}  // namespace

NetworkDiscoveryListenerImpl::NetworkDiscoveryListenerImpl(uint16_t port, const UUID& serviceId)
    : m_portArgument(port), m_parser(serviceId)
{
}

NetworkDiscoveryListenerImpl::~NetworkDiscoveryListenerImpl()
{
    Stop();
    DiscardSocket();
    for (IDiscoveryListenerNotify* observer : m_observers.TakeAll()) {
        observer->Release();
    }
}

RESULT NetworkDiscoveryListenerImpl::Start(int32_t startWaitMs)
{
    // A listener stopped before may listen again.
    if (!m_thread.IsRunning()) {
        m_stop.store(false);
    }
    m_thread.ThreadStart(startWaitMs);
    return RESULT_OK;
}

RESULT NetworkDiscoveryListenerImpl::Stop()
{
    m_stop.store(true);
    m_thread.Stop();
    return RESULT_OK;
}

RESULT NetworkDiscoveryListenerImpl::AddNotify(IDiscoveryListenerNotify* observer)
{
    if (observer == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    // The reference is taken before the observer can be reached.
    observer->AddRef();
    if (!m_observers.Add(observer)) {
        observer->Release();
    }
    return RESULT_OK;
}

RESULT NetworkDiscoveryListenerImpl::RemoveNotify(IDiscoveryListenerNotify* observer)
{
    if (observer == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    if (!m_observers.Remove(observer)) {
        return RESULT_FAIL;
    }
    observer->Release();
    return RESULT_OK;
}

void NetworkDiscoveryListenerImpl::Pause()
{
    m_pauseEvent.Reset();
    if (m_stop.load()) {
        return;
    }
    m_pauseEvent.Wait(1000);
}

void NetworkDiscoveryListenerImpl::DiscardSocket()
{
    ISocket* socket = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        std::swap(socket, m_socket);
    }
    if (socket != nullptr) {
        socket->Release();
    }
}

void NetworkDiscoveryListenerImpl::WakeSocket()
{
    std::lock_guard<std::mutex> lock(m_socketLock);
    if (m_socket != nullptr) {
        m_socket->WakeWait();
    }
}

bool NetworkDiscoveryListenerImpl::ListenPass()
{
    if (m_stop.load() || !THREAD_CHECK(m_listenerThread)) {
        return false;
    }

    if (m_socket == nullptr) {
        ISocket* socket = nullptr;
        const RESULT created =
            Socket::CreateInstance(&socket, SOCKET_FAMILY_INET, SOCKET_TYPE_DATAGRAM, SOCKET_PROTOCOL_UDP);
        {
            std::lock_guard<std::mutex> lock(m_socketLock);
            m_socket = socket;
        }
        if (Failed(created) || m_socket == nullptr) {
            DiscardSocket();
            Pause();
            return true;
        }
        m_bindEndPoint = IPEndPoint(IPEndPoint::WellKnownAddress(0), DISCOVERY_PORT);
        if (Failed(m_socket->Bind(m_bindEndPoint))) {
            DiscardSocket();
            Pause();
            return true;
        }
    }

    // Waits in the socket, so a burst is taken as it arrives; Stop wakes the
    // wait. A Stop that came before this socket was there woke none: it is
    // seen here, since the socket is set before the flag is read.
    if (m_stop.load()) {
        return false;
    }
    if (m_socket->WaitReadableOrWake(kWaitMs) != 0) {
        return true;
    }
    // One byte more than the largest datagram that can be parsed, so a
    // datagram that fills it is known to be too long.
    char buffer[RECEIVE_BUFFER_SIZE + 1];
    std::memset(buffer, 0, sizeof(buffer));
    do {
        int32_t count = 0;
        IPEndPoint sender;
        const RESULT received = m_socket->RecvFrom(buffer, RECEIVE_BUFFER_SIZE, &count, &sender);
        if (Failed(received) || count < 0) {
            // The next pass, which follows at once, binds a new socket.
            DiscardSocket();
            return true;
        }
        if (static_cast<size_t>(count) < RECEIVE_BUFFER_SIZE) {
            buffer[count] = '\0';
            HandleDatagram(buffer, static_cast<size_t>(count));
        }
        // A datagram of RECEIVE_BUFFER_SIZE bytes or more cannot be a valid
        // announcement; it is dropped.
    } while (!m_stop.load() && m_socket->WaitReadable(0, 0) == 0);
    return true;
}

void NetworkDiscoveryListenerImpl::HandleDatagram(const char* data, size_t length)
{
    DiscoveryAnnouncement record;
    if (!m_parser.Parse(data, length, &record)) {
        return;
    }
    // An observer removed during the round is not called; one that removes
    // itself from inside its callback lives until the callback returns.
    m_observers.ForEach([&](IDiscoveryListenerNotify* observer) {
        observer->AddRef();
        observer->OnDiscovery(&record);
        observer->Release();
    });
}

RESULT NetworkDiscoveryListener::CreateNetworkDiscoveryListener(uint16_t port, UUID serviceId, IDiscoveryListener** out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    *out = new (std::nothrow) NetworkDiscoveryListenerImpl(port, serviceId);
    if (*out == nullptr) {
        return LOG_RETURN(RESULT_FAIL);
    }
    return LOG_RETURN(RESULT_OK);
    FUNCTION_GUARD_END
}

}  // namespace tavrelo
