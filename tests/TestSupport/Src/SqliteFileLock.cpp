/*
 * Drives an sqlite3 shell through a pipe to its input and follows it through its output file.
 * Release commits and Kill ends the process; both clear m_shell, so the destructor's Release then
 * does nothing.
 */
#include "SqliteFileLock.h"

#include "TestFiles.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tavrelo {
namespace test {

SqliteFileLock::SqliteFileLock(const std::string& dbPath, const std::string& outPath, const std::string& writes)
{
    m_shell = popen(("sqlite3 -batch '" + dbPath + "' > '" + outPath + "' 2>&1").c_str(), "w");
    if (m_shell == nullptr) {
        return;
    }
    // The parent of the command that .shell runs is the sqlite3 process.
    const std::string script =
        "PRAGMA cache_size = 10;\nBEGIN EXCLUSIVE;\n" + writes + "\n.shell echo \"pid $PPID\"\n.print locked\n";
    std::fputs(script.c_str(), m_shell);
    // Unflushed, the script could stay in this process's buffer while the loop below waits for its
    // output.
    std::fflush(m_shell);
    // At most 600 waits of 50 ms, about 30 seconds.
    for (int i = 0; i < 600 && ReadFile(outPath).find("locked") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string output = ReadFile(outPath);
    m_locked = output.find("locked") != std::string::npos;
    const size_t pid = output.find("pid ");
    if (pid != std::string::npos) {
        m_pid = std::atoi(output.c_str() + pid + 4);
    }
}

SqliteFileLock::~SqliteFileLock()
{
    Release();
}

void SqliteFileLock::Kill()
{
    if (m_shell != nullptr && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        pclose(m_shell);
        m_shell = nullptr;
    }
}

void SqliteFileLock::Release()
{
    if (m_shell != nullptr) {
        std::fputs("COMMIT;\n", m_shell);
        // Closes the shell's input and waits for it to exit, so the COMMIT has been handled by the
        // return.
        pclose(m_shell);
        m_shell = nullptr;
    }
}

}  // namespace test
}  // namespace tavrelo
