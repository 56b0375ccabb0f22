#include "TestProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavrelo {
namespace test {

namespace {

std::string ProcFolder(pid_t pid)
{
    return pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
}

// The number after "<name>:" in a status file of /proc; `missing` when the
// file or the line is not there. It takes nothing from the heap: benches
// read the resident size on the window's thread during a leave, while the
// heap's release may hold the allocator's locks, and a read that waited for
// them stalled the very window the bench measures.
long StatusField(const char* name, const char* path = "/proc/self/status", long missing = 0)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return missing;
    }
    // A status file is under 2 KiB.
    char text[8192];
    size_t size = 0;
    while (size < sizeof text - 1) {
        const ssize_t got = ::read(fd, text + size, sizeof text - 1 - size);
        if (got <= 0) {
            break;
        }
        size += static_cast<size_t>(got);
    }
    ::close(fd);
    text[size] = '\0';
    const size_t length = std::strlen(name);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            return std::atol(line + length + 1);
        }
        const char* end = std::strchr(line, '\n');
        line = end == nullptr ? line + std::strlen(line) : end + 1;
    }
    return missing;
}

long StatusField(const char* name, const std::string& path, long missing = 0)
{
    return StatusField(name, path.c_str(), missing);
}

// The fields of a stat file of /proc from field 3 on (the command name,
// field 2, may hold blanks; the fields follow its closing parenthesis).
std::vector<std::string> StatFields(const std::string& path)
{
    std::ifstream file(path);
    std::string stat;
    std::getline(file, stat);
    std::vector<std::string> fields;
    const size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 > stat.size()) {
        return fields;
    }
    std::istringstream text(stat.substr(end + 2));
    std::string field;
    while (text >> field) {
        fields.push_back(field);
    }
    return fields;
}

// The thread ids of process pid (0: this one).
std::vector<long> ThreadIds(pid_t pid)
{
    std::vector<long> ids;
    DIR* folder = opendir((ProcFolder(pid) + "/task").c_str());
    if (folder == nullptr) {
        return ids;
    }
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.') {
            ids.push_back(std::strtol(entry->d_name, nullptr, 10));
        }
    }
    closedir(folder);
    return ids;
}

}  // namespace

std::vector<char*> ExecVector(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(&word[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& first)
{
    std::vector<std::string> settings(first);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        settings.push_back(*entry);
    }
    return settings;
}

long ResidentKb(pid_t pid)
{
    if (pid == 0) {
        return StatusField("VmRSS");
    }
    return StatusField("VmRSS", ProcFolder(pid) + "/status");
}

long PeakResidentKb()
{
    return StatusField("VmHWM");
}

long ThreadCount()
{
    return StatusField("Threads");
}

double CpuSeconds(pid_t pid)
{
    const std::vector<std::string> fields = StatFields(ProcFolder(pid) + "/stat");
    // utime and stime are fields 14 and 15.
    if (fields.size() < 13) {
        return 0;
    }
    const unsigned long long user = std::strtoull(fields[14 - 3].c_str(), nullptr, 10);
    const unsigned long long system = std::strtoull(fields[15 - 3].c_str(), nullptr, 10);
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : 0;
}

std::vector<long> ThreadsOfNice(int nice)
{
    std::vector<long> found;
    for (long tid : ThreadIds(0)) {
        // The nice value is field 19.
        const std::vector<std::string> fields = StatFields("/proc/self/task/" + std::to_string(tid) + "/stat");
        if (fields.size() > 19 - 3 && std::atoi(fields[19 - 3].c_str()) == nice) {
            found.push_back(tid);
        }
    }
    return found;
}

long long ThreadWakeUps(long tid)
{
    return StatusField("voluntary_ctxt_switches", "/proc/self/task/" + std::to_string(tid) + "/status", -1);
}

WakeUpCounter::WakeUpCounter(pid_t pid) : m_pid(pid), m_last(Threads()) {}

void WakeUpCounter::Sample()
{
    std::map<long, long long> now = Threads();
    for (const auto& thread : now) {
        // A thread that started since the last sample counts from its start.
        const auto last = m_last.find(thread.first);
        const long long before = last != m_last.end() ? last->second : 0;
        if (thread.second > before) {
            m_count += thread.second - before;
        }
    }
    m_last = std::move(now);
}

std::map<long, long long> WakeUpCounter::Threads() const
{
    std::map<long, long long> threads;
    const std::string tasks = ProcFolder(m_pid) + "/task/";
    for (long tid : ThreadIds(m_pid)) {
        threads[tid] = StatusField("voluntary_ctxt_switches", tasks + std::to_string(tid) + "/status");
    }
    return threads;
}

}  // namespace test
}  // namespace tavrelo
