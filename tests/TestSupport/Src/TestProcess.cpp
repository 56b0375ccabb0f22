#include "TestProcess.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace tavrelo {
namespace test {

namespace {

// The number after "<name>:" in /proc/self/status.
long StatusField(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = name + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return 0;
}

}  // namespace

long ResidentKb()
{
    return StatusField("VmRSS");
}

long ThreadCount()
{
    return StatusField("Threads");
}

}  // namespace test
}  // namespace tavrelo
