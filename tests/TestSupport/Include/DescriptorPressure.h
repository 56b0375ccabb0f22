#pragma once

#include <sys/resource.h>

#include <vector>

namespace tavrelo {
namespace test {

// This process out of file descriptors but `spare`, until destroyed: the
// soft limit is lowered to `limit` (or kept when lower) and every other free
// descriptor taken. Threads that open and close descriptors meanwhile take
// the spare ones too, so use it where nothing else does.
//
// In the UBSan build a type check that first meets a class while no
// descriptor is free reports a live object ("invalid vptr", "memory cannot
// be printed"): it probes the vtable through a pipe of its own. Run the code
// once before the pressure so that the checks know its classes.
class DescriptorPressure {
public:
    explicit DescriptorPressure(int spare, rlim_t limit = 256);
    ~DescriptorPressure();
    DescriptorPressure(const DescriptorPressure&) = delete;
    DescriptorPressure& operator=(const DescriptorPressure&) = delete;

    // Every free descriptor but the spare ones is taken.
    bool Applied() const { return m_applied; }

private:
    std::vector<int> m_taken;
    rlimit m_saved{};
    bool m_lowered = false;
    bool m_applied = false;
};

// The soft limit on open files lowered, until destroyed, so that `left`
// descriptors are free below it now; the descriptors stay free for whoever
// takes them.
class LowOpenFileLimit {
public:
    explicit LowOpenFileLimit(rlim_t left);
    ~LowOpenFileLimit();
    LowOpenFileLimit(const LowOpenFileLimit&) = delete;
    LowOpenFileLimit& operator=(const LowOpenFileLimit&) = delete;

    bool Applied() const { return m_lowered; }
    // The soft limit while lowered.
    rlim_t Limit() const { return m_limit; }

private:
    rlimit m_saved{};
    rlim_t m_limit = 0;
    bool m_lowered = false;
};

}  // namespace test
}  // namespace tavrelo
