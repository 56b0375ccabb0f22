#pragma once

#include <cstdint>

namespace tavrelo {

// Quality-of-service flows over the socket's type-of-service byte: a flow
// marks the outgoing packets of one socket with a DSCP value (IP_TOS =
// DSCP << 2). The calls report failure by their result and leave the
// reason in LastError().
class QosApi {
public:
    enum TrafficType {
        TRAFFIC_TYPE_BEST_EFFORT = 0,
        TRAFFIC_TYPE_BACKGROUND = 1,
        TRAFFIC_TYPE_EXCELLENT_EFFORT = 2,
        TRAFFIC_TYPE_AUDIO_VIDEO = 3,
        TRAFFIC_TYPE_VOICE = 4,
        TRAFFIC_TYPE_CONTROL = 5
    };

    enum FlowFlags { FLOW_NON_ADAPTIVE = 2 };

    enum SetFlowOperation { SET_OUTGOING_DSCP_VALUE = 2 };

    enum Error { ERROR_NONE = 0, ERROR_ACCESS_DENIED = 5, ERROR_INVALID_HANDLE = 6, ERROR_INVALID_PARAMETER = 87 };

    using Handle = struct QosHandleState*;

    // True when marking is available on this system.
    static bool Load();
    static bool CreateHandle(uint16_t majorVersion, uint16_t minorVersion, Handle* handle);
    static bool CloseHandle(Handle handle);
    // Adds the socket to a new flow of the handle.
    static bool AddSocketToFlow(Handle handle, int socket, int trafficType, uint32_t flags, uint32_t* flowId);
    // Sets the exact DSCP (0..63) of a flow. When the system refuses the
    // exact value the socket gets the class selector of the value's top three
    // bits instead, and LastError() is ERROR_ACCESS_DENIED.
    static bool SetFlow(Handle handle, uint32_t flowId, int operation, uint32_t size, const void* value);
    static uint32_t LastError();

    // Tests: refuse values other than class selectors, as a system policy
    // may for an unprivileged process.
    static void SetRefuseExactValuesForTesting(bool refuse);
};

}  // namespace tavrelo
