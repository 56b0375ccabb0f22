#include "SqliteFileLock.h"

#include "TestFiles.h"

#include <chrono>
#include <thread>

namespace tavrelo {
namespace test {

SqliteFileLock::SqliteFileLock(const std::string& dbPath, const std::string& outPath)
{
    m_shell = popen(("sqlite3 -batch '" + dbPath + "' > '" + outPath + "' 2>&1").c_str(), "w");
    if (m_shell == nullptr) {
        return;
    }
    std::fputs("BEGIN EXCLUSIVE;\n.print locked\n", m_shell);
    std::fflush(m_shell);
    for (int i = 0; i < 600 && ReadFile(outPath).find("locked") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_locked = ReadFile(outPath).find("locked") != std::string::npos;
}

SqliteFileLock::~SqliteFileLock()
{
    Release();
}

void SqliteFileLock::Release()
{
    if (m_shell != nullptr) {
        std::fputs("COMMIT;\n", m_shell);
        pclose(m_shell);
        m_shell = nullptr;
    }
}

}  // namespace test
}  // namespace tavrelo
