#pragma once

#include <cstdint>

#include "CriticalSection.h"
#include "QosApi.h"
#include "ResultCodes.h"

namespace tavrelo {

// DSCP marking of a socket's outgoing traffic. Process-wide; every marking
// of every transport is serialised by one lock.
class QOSWrapper {
public:
    // Sets up marking once per process; a failed set-up is not retried.
    static RESULT Initialize();
    // 0 when the socket joined a flow (also when only the value's class could
    // be set), RESULT_FAIL without marking support or handle,
    // RESULT_WRITE_FAILED when the socket cannot join a flow.
    static RESULT SetDSCP(int* socket, int32_t dscp);

    // The traffic type that stands for the class-selector bits of a value.
    static int TrafficTypeForPrefix(int prefix);

    // Tests: whether Initialize has run, and how often it looked for support.
    static bool IsInitializedForTesting();
    static int LoadAttemptsForTesting();

private:
    static CriticalSection& Lock();
};

}  // namespace tavrelo
