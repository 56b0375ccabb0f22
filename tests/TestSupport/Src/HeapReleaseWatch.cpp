/*
 * Defines malloc_trim for the whole program, flags and counts each call, and forwards it to the
 * next definition that dlsym finds.
 */
#include "HeapReleaseWatch.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>

namespace {
std::atomic<bool> g_walking{false};
std::atomic<int> g_walked{0};
}  // namespace

extern "C" int malloc_trim(size_t pad) noexcept
{
    using Trim = int (*)(size_t);
    static const Trim next = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    g_walking = true;
    // With no next definition the result is 0, meaning nothing released.
    const int released = next != nullptr ? next(pad) : 0;
    g_walking = false;
    ++g_walked;
    return released;
}

namespace tavrelo {
namespace test {

bool HeapWalkRunning()
{
    return g_walking;
}

int HeapWalksDone()
{
    return g_walked;
}

}  // namespace test
}  // namespace tavrelo
