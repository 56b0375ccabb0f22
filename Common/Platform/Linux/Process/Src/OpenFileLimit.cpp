#include "OpenFileLimit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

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

uint64_t OpenFileLimitNow()
{
    rlimit current{};
    if (::getrlimit(RLIMIT_NOFILE, &current) != 0) {
        return 0;
    }
    return current.rlim_cur;
}

uint64_t OpenFilesLeft()
{
    const uint64_t limit = OpenFileLimitNow();
    // The listing takes a descriptor itself: with none left it fails, and
    // none are left.
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return 0;
    }
    // A new descriptor takes the lowest free number below the limit: those
    // at or above it (inherited from a parent with a higher limit) take
    // nothing from what is left.
    uint64_t below = 0;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const unsigned long long number = std::strtoull(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && number < limit) {
            ++below;
        }
    }
    ::closedir(folder);
    // The listing's own descriptor was counted and is closed again.
    below = below > 0 ? below - 1 : 0;
    return below < limit ? limit - below : 0;
}

}  // namespace platform
}  // namespace tavrelo
