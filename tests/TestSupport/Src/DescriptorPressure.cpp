#include "DescriptorPressure.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

namespace tavrelo {
namespace test {

DescriptorPressure::DescriptorPressure(int spare, rlim_t limit)
{
    if (getrlimit(RLIMIT_NOFILE, &m_saved) != 0) {
        return;
    }
    // A low limit keeps the number of descriptors to take small.
    rlimit lowered = m_saved;
    lowered.rlim_cur = std::min(m_saved.rlim_cur, limit);
    m_lowered = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    if (!m_lowered) {
        return;
    }
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            m_applied = errno == EMFILE;
            break;
        }
        m_taken.push_back(fd);
    }
    for (int i = 0; i < spare && !m_taken.empty(); ++i) {
        ::close(m_taken.back());
        m_taken.pop_back();
    }
    m_applied = m_applied && !m_taken.empty();
}

DescriptorPressure::~DescriptorPressure()
{
    for (int fd : m_taken) {
        ::close(fd);
    }
    if (m_lowered) {
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }
}

LowOpenFileLimit::LowOpenFileLimit(rlim_t left)
{
    if (getrlimit(RLIMIT_NOFILE, &m_saved) != 0) {
        return;
    }
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return;
    }
    std::set<rlim_t> open;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const unsigned long long number = std::strtoull(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && static_cast<int>(number) != dirfd(folder)) {
            open.insert(static_cast<rlim_t>(number));
        }
    }
    closedir(folder);
    // Just past the `left`-th free number: a descriptor at or above the
    // limit (one inherited from a parent, say) takes nothing from what is
    // left below it.
    rlim_t limit = 0;
    for (rlim_t free = 0; free < left; ++limit) {
        free += open.count(limit) == 0 ? 1 : 0;
    }
    rlimit lowered = m_saved;
    lowered.rlim_cur = std::min(m_saved.rlim_cur, limit);
    m_lowered = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    m_limit = lowered.rlim_cur;
}

LowOpenFileLimit::~LowOpenFileLimit()
{
    if (m_lowered) {
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }
}

}  // namespace test
}  // namespace tavrelo
