#include "OpenFileLimit.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>

namespace tavrelo {
namespace platform {

namespace {

std::atomic<uint64_t> g_given{0};

}  // namespace

OpenFileLimit_t RaiseOpenFileLimit()
{
    OpenFileLimit_t limit;
    rlimit current{};
    if (::getrlimit(RLIMIT_NOFILE, &current) != 0) {
        limit.error = errno;
        return limit;
    }
    limit.given = current.rlim_cur;
    limit.soft = current.rlim_cur;
    limit.hard = current.rlim_max;
    if (current.rlim_cur >= current.rlim_max) {
        return limit;
    }
    rlimit raised = current;
    raised.rlim_cur = current.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        limit.error = errno;
        return limit;
    }
    uint64_t none = 0;
    g_given.compare_exchange_strong(none, current.rlim_cur);
    limit.soft = raised.rlim_cur;
    return limit;
}

uint64_t GivenOpenFileLimit()
{
    return g_given.load();
}

}  // namespace platform
}  // namespace tavrelo
