#pragma once

#include <cstdio>
#include <string>

namespace tavrelo {
namespace test {

// Another process, the sqlite3 shell, holding a database file's exclusive
// lock until Release: what a store meets while another program commits to
// the file, or hangs half-way through.
class SqliteFileLock {
public:
    // The shell's output goes to outPath, where its "locked" line is awaited.
    SqliteFileLock(const std::string& dbPath, const std::string& outPath);
    ~SqliteFileLock();
    SqliteFileLock(const SqliteFileLock&) = delete;
    SqliteFileLock& operator=(const SqliteFileLock&) = delete;

    bool Locked() const { return m_locked; }
    void Release();

private:
    FILE* m_shell = nullptr;
    bool m_locked = false;
};

}  // namespace test
}  // namespace tavrelo
