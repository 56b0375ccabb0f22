#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>

namespace tavrelo {

// A periodic timer. There is no stop: releasing the last reference stops it,
// and no tick runs once that release has returned.
class ITimer : public virtual IRefCount {
public:
    // Implemented by the owner; the timer holds no reference to it, so it
    // must outlive the timer. Ticks run on the timer's own thread and never
    // overlap: a tick that falls due while OnTimer still runs is dropped.
    class ITimerCallback {
    public:
        virtual int32_t OnTimer() = 0;  // result ignored

    protected:
        ~ITimerCallback() = default;
    };

    // Calls callback after firstDelayMs, then every periodMs (0: once).
    // RESULT_ALREADY_INITIALIZED when started before, RESULT_INVALID_ARG for
    // a null callback, RESULT_FAIL when the timer thread cannot be made (the
    // timer can then be started again).
    virtual RESULT Start(uint32_t periodMs, ITimerCallback* callback, uint32_t firstDelayMs) = 0;
};

// A new, unstarted timer owned by the caller (one reference).
RESULT CreateTimer(ITimer** out);

}  // namespace tavrelo
