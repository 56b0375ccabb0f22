#include "ProcessEnd.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tavrelo {
namespace platform {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The leak check finds what is still in use from the process's stacks,
// globals and heap, but not from memory a library maps for itself: the
// script engine's heap lives in such mappings, named by the engine, and
// whatever only it refers to would count as lost while it is in use.
void AddMappedHeapsToLeakCheck()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("JSGCHeap") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        const size_t dash = range.find('-');
        if (dash == std::string::npos || permissions.compare(0, 2, "rw") != 0) {
            continue;
        }
        const unsigned long begin = std::stoul(range.substr(0, dash), nullptr, 16);
        const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
        __lsan_register_root_region(reinterpret_cast<const void*>(begin), end - begin);
    }
}
#endif

}  // namespace

void EndProcessNow(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    AddMappedHeapsToLeakCheck();
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

}  // namespace platform
}  // namespace tavrelo
