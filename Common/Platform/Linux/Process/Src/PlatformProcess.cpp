/*
 * Starts, waits for, kills and lists processes through fork, exec and /proc. A started child
 * enters a process-wide table guarded by one mutex. Later calls poll it with waitpid and move its
 * wait status to a bounded store, from which WaitForExit answers. A process that was not started
 * here has no entry, so only its state letter in /proc tells whether it lives, and its exit code
 * stays unknown. Relative paths are made absolute in the parent, because the child may change its
 * folder before exec.
 */
#include "PlatformProcess.h"

#include "OpenFileLimit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace tavrelo {
namespace platform {

namespace {

// Children of this process that were started here. They are reaped by every
// call of this layer, so none lingers as a zombie, and their exit status is
// kept (the newest kExitedKept) for WaitForExit.
constexpr size_t kExitedKept = 256;
// How long a kill waits for the killed process to end (a process in an
// uninterruptible sleep ends only when that sleep does).
constexpr uint32_t kKillReapMs = 2000;

// A pid moves from running to exited when it is reaped. exitedOrder holds each key of exited once,
// oldest first, so both must change together under the lock.
struct ChildTable {
    std::mutex lock;
    std::set<pid_t> running;
    std::map<pid_t, int> exited;  // pid -> wait status
    std::deque<pid_t> exitedOrder;
};

ChildTable& Children()
{
    static ChildTable table;
    return table;
}

// The caller holds the table's lock. A pid already recorded gets the new status but keeps its
// place in the order. The 257th distinct pid pushes out the oldest one, whose exit code can then
// no longer be asked for.
void RecordExitLocked(ChildTable& t, pid_t pid, int status)
{
    t.running.erase(pid);
    if (t.exited.count(pid) == 0) {
        t.exitedOrder.push_back(pid);
    }
    t.exited[pid] = status;
    while (t.exitedOrder.size() > kExitedKept) {
        t.exited.erase(t.exitedOrder.front());
        t.exitedOrder.pop_front();
    }
}

// Asks for each known pid by itself instead of any child, so the status of a child started by
// other code is left for that code to collect.
void ReapChildrenLocked(ChildTable& t)
{
    for (auto it = t.running.begin(); it != t.running.end();) {
        // The iterator moves on before the erase below, which would invalidate it.
        const pid_t pid = *it++;
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            RecordExitLocked(t, pid, status);
        } else if (r < 0 && errno == ECHILD) {
            t.running.erase(pid);  // reaped elsewhere; the status is lost
        }
    }
}

void ReapChildren()
{
    ChildTable& t = Children();
    std::lock_guard<std::mutex> guard(t.lock);
    ReapChildrenLocked(t);
}

// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
int32_t ExitCodeOf(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// The state letter of /proc/<pid>/stat, or 0 when the process is gone.
char ProcessState(uint32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) {
        return 0;
    }
    // With "42 (a) b) S 1" the last ')' is at index 8, so the state is read at index 10, 'S'.
    const size_t close = text.rfind(')');  // the command name may hold ')'
    if (close == std::string::npos || close + 2 >= text.size()) {
        return 0;
    }
    return text[close + 2];
}

// A zombie still has its /proc entry but has ended, so it counts as not alive.
bool IsAlive(uint32_t pid)
{
    const char state = ProcessState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// The regular-file test is needed because a folder with search permission also passes the X_OK
// check.
bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A name without '/' is searched in PATH, as a shell would.
// A relative path named from the caller's folder, made absolute before the
// child changes into its working folder.
std::string FromCallerFolder(const std::string& path)
{
    if (path.empty() || path[0] == '/') {
        return path;
    }
    std::vector<char> folder(4096);
    // The buffer doubles from 4096 bytes while getcwd finds it too small. On another error, or
    // once it is past 1 MiB, the path goes back unchanged.
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE || folder.size() > (1u << 20)) {
            return path;
        }
        folder.resize(folder.size() * 2);
    }
    return std::string(folder.data()) + "/" + path;
}

// A name with '/' is not checked here, so a missing file shows up as the exec error. An empty
// result means that no PATH folder has an executable of that name.
std::string ResolveExecutable(const std::string& executable)
{
    if (executable.find('/') != std::string::npos) {
        return FromCallerFolder(executable);
    }
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH element stands for the current folder: "/usr/bin::/bin" tries "./name"
        // second.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + executable;
        if (IsExecutableFile(candidate)) {
            return FromCallerFolder(candidate);
        }
    }
    return std::string();
}

}  // namespace

// Returns 0 or an errno value. It blocks until the child has either replaced itself with the
// program or reported why it could not, so a missing program or working folder is an error of this
// call.
int SpawnProcess(const SpawnRequest& request, uint32_t* pid)
{
    ReapChildren();
    if (request.executable.empty()) {
        return ENOENT;
    }
    const std::string path = ResolveExecutable(request.executable);
    if (path.empty()) {
        return ENOENT;
    }
    // Everything the child needs is built before fork: between fork and exec
    // it may only make async-signal-safe calls.
    std::vector<std::string> argStorage;
    // The program sees the name as it was asked for in argv[0]; the resolved path goes only to
    // execve.
    argStorage.push_back(request.executable);
    argStorage.insert(argStorage.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once the storage is complete, since a growing vector would move the
    // strings.
    for (std::string& a : argStorage) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStorage = request.environment;
    std::vector<char*> envp;
    for (std::string& e : envStorage) {
        envp.push_back(&e[0]);
    }
    envp.push_back(nullptr);
    // The request's environment counts only with replaceEnvironment set; otherwise the child
    // inherits this process's own.
    char* const* environment = request.replaceEnvironment ? envp.data() : environ;
    const char* folder = request.workingFolder.empty() ? nullptr : request.workingFolder.c_str();
    // The program gets the descriptor limit this process was given, not the
    // one it raised itself to.
    rlimit childFiles{};
    const uint64_t givenFiles = GivenOpenFileLimit();
    // A given limit of 0 means it was never raised here. getrlimit fills in the hard limit, which
    // stays as it is; only the soft one is put back.
    const bool restoreFiles = givenFiles != 0 && ::getrlimit(RLIMIT_NOFILE, &childFiles) == 0;
    childFiles.rlim_cur = static_cast<rlim_t>(givenFiles);

    // The exec failure travels back through a pipe that exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    ChildTable& t = Children();
    // Held from before the fork until the child is in the table, so no other thread looks it up in
    // between.
    std::lock_guard<std::mutex> guard(t.lock);
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (child == 0) {
        ::close(report[0]);
        // A signal mask survives exec, so signals blocked in the calling thread would stay blocked
        // in the new program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (request.detached) {
            ::setsid();
        }
        if (restoreFiles) {
            ::setrlimit(RLIMIT_NOFILE, &childFiles);
        }
        int error = 0;
        if (folder != nullptr && ::chdir(folder) != 0) {
            error = errno;
        } else {
            ::execve(path.c_str(), argv.data(), environment);
            error = errno;
        }
        ssize_t ignored = ::write(report[1], &error, sizeof(error));
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    // This process's write end must be closed by now, or the read would never see the end of the
    // pipe after a successful exec.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof(error));
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // A whole errno value arrived, so the exec or chdir failed. The child is reaped right here, as
    // it never enters the table.
    if (n == static_cast<ssize_t>(sizeof(error))) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return error != 0 ? error : ECHILD;
    }
    t.running.insert(child);
    if (pid != nullptr) {
        *pid = static_cast<uint32_t>(child);
    }
    return 0;
}

// True means that xdg-open was started, not that it opened the path; the pid is that of xdg-open.
bool OpenWithDefaultApplication(const std::string& path, const std::string& workingFolder, uint32_t* pid)
{
    SpawnRequest request;
    request.executable = ResolveExecutable("xdg-open");
    if (request.executable.empty()) {
        return false;
    }
    request.arguments.push_back(FromCallerFolder(path));
    request.workingFolder = workingFolder;
    return SpawnProcess(request, pid) == 0;
}

// Takes an interruptible sleep ('S') as idle. Other live states are polled each millisecond until
// the timeout; a process that has ended gives false.
bool WaitUntilIdle(uint32_t pid, uint32_t timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const char state = ProcessState(pid);
        if (state == 'S') {
            return true;
        }
        if (state == 0 || state == 'Z' || state == 'X') {
            return false;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A timeout of 0 still checks once. Unknown means that the process is gone and no status was kept
// for it.
WaitOutcome WaitForExit(uint32_t pid, uint32_t timeoutMs, int32_t* exitCode)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const pid_t id = static_cast<pid_t>(pid);
    bool ours = false;
    for (;;) {
        {
            ChildTable& t = Children();
            std::lock_guard<std::mutex> guard(t.lock);
            ReapChildrenLocked(t);
            const auto done = t.exited.find(id);
            if (done != t.exited.end()) {
                if (exitCode != nullptr) {
                    *exitCode = ExitCodeOf(done->second);
                }
                return WaitOutcome::Exited;
            }
            ours = t.running.count(id) != 0;
        }
        // A child of ours may end just after the reaping above; it is then no longer alive, but
        // the next round collects its status.
        if (!ours && !IsAlive(pid)) {
            return WaitOutcome::Unknown;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return WaitOutcome::StillRunning;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The result tells whether the signal was sent, not whether the process ended within the wait.
bool KillProcess(uint32_t pid)
{
    if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) {
        return false;  // 0 and negative ids would signal whole groups
    }
    const bool sent = ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
    // The signal takes effect a moment later: a child of ours is reaped once
    // it has ended, so that it does not linger as a zombie.
    if (sent) {
        WaitForExit(pid, kKillReapMs, nullptr);
    }
    return sent;
}

bool ListProcessIds(std::vector<uint32_t>* ids)
{
    ReapChildren();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return false;
    }
    std::vector<uint32_t> found;
    while (struct dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        // The empty name is ruled out first, because it would pass the digits test with 0 equal to
        // 0.
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) {
            continue;
        }
        const uint32_t pid = static_cast<uint32_t>(std::strtoul(name, nullptr, 10));
        // Leaves out zombies and processes that ended since the folder was read.
        if (IsAlive(pid)) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    std::sort(found.begin(), found.end());
    if (ids != nullptr) {
        *ids = std::move(found);
    }
    return true;
}

bool GetProcessBaseName(uint32_t pid, std::string* name)
{
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return false;
    }
    std::string path(buffer, static_cast<size_t>(n));
    // Linux adds this to the link once the file is removed or replaced: "/opt/tool (deleted)"
    // still gives "tool".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.erase(path.size() - deleted.size());
    }
    const size_t slash = path.rfind('/');
    if (name != nullptr) {
        *name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return true;
}

// readlink writes no terminator, so the length comes from its result. Empty on failure.
std::string GetExecutablePath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace platform
}  // namespace tavrelo
