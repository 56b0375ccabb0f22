/*
 * Marks a socket's outgoing IPv4 packets through IP_TOS. A handle maps flow ids to sockets:
 * AddSocketToFlow hands out the id that SetFlow later looks up to reach the socket. Sockets stay
 * the caller's, and closing a handle neither closes them nor resets their marking. Failure reasons
 * are kept per thread, so LastError must be asked on the thread that made the call.
 */
#include "QosApi.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>

namespace tavrelo {

struct QosHandleState {
    std::mutex lock;
    uint32_t nextFlowId = 0;
    std::map<uint32_t, int> flows;  // flow id -> socket
};

namespace {

thread_local uint32_t t_lastError = 0;
std::atomic<bool> g_refuseExact{false};

// The DSCP fills the upper six bits of the byte: 46 becomes 184. The lower two, used for
// congestion notification, are written as 0.
bool SetTos(int socket, int dscp)
{
    int tos = dscp << 2;
    return ::setsockopt(socket, IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) == 0;
}

bool Fail(uint32_t error)
{
    t_lastError = error;
    return false;
}

}  // namespace

bool QosApi::Load()
{
    return true;
}

bool QosApi::CreateHandle(uint16_t majorVersion, uint16_t minorVersion, Handle* handle)
{
    if (handle == nullptr || majorVersion != 1 || minorVersion != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    *handle = new (std::nothrow) QosHandleState();
    if (*handle == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    t_lastError = ERROR_NONE;
    return true;
}

bool QosApi::CloseHandle(Handle handle)
{
    if (handle == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    delete handle;
    return true;
}

bool QosApi::AddSocketToFlow(Handle handle, int socket, int trafficType, uint32_t /*flags*/, uint32_t* flowId)
{
    if (handle == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    if (flowId == nullptr || trafficType < TRAFFIC_TYPE_BEST_EFFORT || trafficType > TRAFFIC_TYPE_CONTROL)
        return Fail(ERROR_INVALID_PARAMETER);
    // Reading the socket type is a probe: it fails for a closed descriptor or one that is not a
    // socket.
    int type = 0;
    socklen_t length = sizeof(type);
    if (socket < 0 || ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> lock(handle->lock);
    *flowId = handle->nextFlowId++;
    handle->flows[*flowId] = socket;
    t_lastError = ERROR_NONE;
    return true;
}

bool QosApi::SetFlow(Handle handle, uint32_t flowId, int operation, uint32_t size, const void* value)
{
    if (handle == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    if (operation != SET_OUTGOING_DSCP_VALUE || size != sizeof(uint32_t) || value == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // Copied out under the lock, so the system call runs without holding it.
    int socket;
    {
        std::lock_guard<std::mutex> lock(handle->lock);
        auto found = handle->flows.find(flowId);
        if (found == handle->flows.end())
            return Fail(ERROR_INVALID_PARAMETER);
        socket = found->second;
    }
    uint32_t dscp = *static_cast<const uint32_t*>(value);
    if (dscp > 63)
        return Fail(ERROR_INVALID_PARAMETER);
    // Clears the low three bits: 46 (101110) gives 40 (101000). A value that is its own class
    // selector, such as 40, passes the testing switch.
    const int classSelector = static_cast<int>(dscp & 0x38);
    bool refused = g_refuseExact.load() && static_cast<int>(dscp) != classSelector;
    if (!refused && !SetTos(socket, static_cast<int>(dscp))) {
        // Only a refusal for lack of permission leads to the fallback; other errors are reported
        // without a second try.
        if (errno != EPERM && errno != EACCES)
            return Fail(ERROR_INVALID_PARAMETER);
        refused = true;
    }
    if (refused) {
        // Keep the class the value belongs to (its top three bits).
        SetTos(socket, classSelector);
        return Fail(ERROR_ACCESS_DENIED);
    }
    t_lastError = ERROR_NONE;
    return true;
}

uint32_t QosApi::LastError()
{
    return t_lastError;
}

void QosApi::SetRefuseExactValuesForTesting(bool refuse)
{
    g_refuseExact.store(refuse);
}

}  // namespace tavrelo
