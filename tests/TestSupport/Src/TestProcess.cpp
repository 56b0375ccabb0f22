#include "TestProcess.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace tavrelo {
namespace test {

namespace {

std::string ProcFolder(pid_t pid)
{
    return pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
}

// The number after "<name>:" in a status file of /proc.
long StatusField(const std::string& name, const std::string& path = "/proc/self/status")
{
    std::ifstream status(path);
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
    std::ifstream file(ProcFolder(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // The command name may hold blanks; the fields follow its closing parenthesis.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    // utime and stime are fields 14 and 15; the text starts at field 3.
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int number = 3; number <= 15 && (fields >> field); ++number) {
        if (number == 14) {
            user = std::strtoull(field.c_str(), nullptr, 10);
        } else if (number == 15) {
            system = std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : 0;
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
    const std::string tasks = ProcFolder(m_pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) {
        return threads;
    }
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.') {
            threads[std::strtol(entry->d_name, nullptr, 10)] =
                StatusField("voluntary_ctxt_switches", tasks + "/" + entry->d_name + "/status");
        }
    }
    closedir(folder);
    return threads;
}

}  // namespace test
}  // namespace tavrelo
