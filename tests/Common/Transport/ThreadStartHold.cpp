#include "ThreadStartHold.h"

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace {

// Each hold has a number, so that a thread held by one is never kept by
// the next.
struct HoldState {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t hold = 0;
    bool armed = false;
    bool held = false;
    uint64_t releasedThrough = 0;
};

HoldState& Holds()
{
    static HoldState state;
    return state;
}

struct HeldStart {
    void* (*start)(void*);
    void* arg;
    uint64_t hold;
};

void* RunHeld(void* arg)
{
    std::unique_ptr<HeldStart> held(static_cast<HeldStart*>(arg));
    HoldState& state = Holds();
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.held = true;
        state.changed.notify_all();
        state.changed.wait(lock, [&] { return state.releasedThrough >= held->hold; });
    }
    return held->start(held->arg);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    HoldState& state = Holds();
    uint64_t hold = 0;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.armed)
            return next(thread, attributes, start, arg);
        state.armed = false;
        hold = state.hold;
    }
    auto held = std::make_unique<HeldStart>(HeldStart{start, arg, hold});
    const int result = next(thread, attributes, &RunHeld, held.get());
    if (result == 0)
        held.release();  // the thread owns it now
    return result;
}

namespace transport_test {

ThreadStartHold::ThreadStartHold()
{
    HoldState& state = Holds();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.hold;
    state.armed = true;
    state.held = false;
}

ThreadStartHold::~ThreadStartHold()
{
    Release();
}

bool ThreadStartHold::WaitHeld(int timeoutMs)
{
    HoldState& state = Holds();
    std::unique_lock<std::mutex> lock(state.mutex);
    return state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state.held; });
}

void ThreadStartHold::Release()
{
    HoldState& state = Holds();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.armed = false;
    state.releasedThrough = state.hold;
    state.changed.notify_all();
}

}  // namespace transport_test
