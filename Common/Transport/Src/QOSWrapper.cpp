/*
 * Puts a socket into a QoS flow and sets the DSCP value of that flow. The load state is shared by
 * the whole process and guarded by one lock, and the first marking loads support if nothing has
 * yet. SetDSCP calls Initialize with the lock held, so the lock must be re-entrant.
 */
#include "QOSWrapper.h"

#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "LogRecord.h"

namespace tavrelo {

namespace {
bool g_initialized = false;
bool g_loaded = false;
int g_loadAttempts = 0;
}  // namespace

CriticalSection& QOSWrapper::Lock()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static CriticalSection* lock = new CriticalSection();
    return *lock;
}

int QOSWrapper::TrafficTypeForPrefix(int prefix)
{
    switch (prefix & 7) {
    case 0:
        return QosApi::TRAFFIC_TYPE_BEST_EFFORT;
    case 1:
        return QosApi::TRAFFIC_TYPE_BACKGROUND;
    case 6:
    case 7:
        return QosApi::TRAFFIC_TYPE_VOICE;
    default:
        return QosApi::TRAFFIC_TYPE_AUDIO_VIDEO;
    }
}

RESULT QOSWrapper::Initialize()
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(Lock());
    if (g_initialized)
        return RESULT_OK;
    // Set before the load is tried, so that a failure also counts as done; SetDSCP goes by
    // g_loaded.
    g_initialized = true;
    if (g_loaded)
        return RESULT_OK;
    ++g_loadAttempts;
    g_loaded = QosApi::Load();
    return g_loaded ? RESULT_OK : RESULT_FAIL;
    FUNCTION_GUARD_END
}

RESULT QOSWrapper::SetDSCP(int* socket, int32_t dscp)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(Lock());
    if (!g_initialized)
        Initialize();
    // The top three of the six DSCP bits: 46 gives 5 (audio/video), 48 gives 6 (voice).
    const int prefix = (dscp >> 3) & 7;
    if (!g_loaded)
        return RESULT_FAIL;
    QosApi::Handle handle = nullptr;
    if (!QosApi::CreateHandle(1, 0, &handle))
        return RESULT_FAIL;
    uint32_t flowId = 0;
    if (socket == nullptr ||
        !QosApi::AddSocketToFlow(handle, *socket, TrafficTypeForPrefix(prefix), QosApi::FLOW_NON_ADAPTIVE, &flowId)) {
        QosApi::CloseHandle(handle);
        return RESULT_WRITE_FAILED;
    }
    uint32_t value = static_cast<uint32_t>(dscp);
    // A refused exact value is only logged, since the socket has already joined the flow with the
    // traffic type of its prefix.
    if (!QosApi::SetFlow(handle, flowId, QosApi::SET_OUTGOING_DSCP_VALUE, sizeof(value), &value) &&
        QosApi::LastError() == QosApi::ERROR_ACCESS_DENIED) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Could not set precise QoS DSCP Value.  DSCP Prefix value of %d set instead.",
                  prefix);
    }
    QosApi::CloseHandle(handle);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

bool QOSWrapper::IsInitializedForTesting()
{
    CriticalSectionLock lock(Lock());
    return g_initialized;
}

int QOSWrapper::LoadAttemptsForTesting()
{
    CriticalSectionLock lock(Lock());
    return g_loadAttempts;
}

}  // namespace tavrelo
