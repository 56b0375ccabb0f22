#pragma once

// What of this process's memory is System V shared memory: the capture's
// surfaces are such segments, attached by the X server too.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

// Calls visit(from, to, isSysV) for each mapping of this process until it
// returns false.
template <class Visit>
void ForEachMapping(Visit&& visit)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) == 2 &&
            !visit(from, to, line.find("SYSV") != std::string::npos)) {
            return;
        }
    }
}

// True when the address lies in a shared-memory segment: a frame that is
// the surface the server filled, not a copy of it.
inline bool InSharedMemory(const void* address)
{
    const auto wanted = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address));
    bool shared = false;
    ForEachMapping([&](unsigned long long from, unsigned long long to, bool sysV) {
        if (wanted < from || wanted >= to) {
            return true;
        }
        shared = sysV;
        return false;
    });
    return shared;
}

// The shared-memory segments this process has attached.
inline size_t SharedMemorySegments()
{
    size_t count = 0;
    ForEachMapping([&](unsigned long long, unsigned long long, bool sysV) {
        count += sysV ? 1 : 0;
        return true;
    });
    return count;
}
