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
    // `writes` (SQL) runs inside the transaction, with a small page cache,
    // so that what it changes spills into the file before any commit.
    SqliteFileLock(const std::string& dbPath, const std::string& outPath, const std::string& writes = "");
    ~SqliteFileLock();
    SqliteFileLock(const SqliteFileLock&) = delete;
    SqliteFileLock& operator=(const SqliteFileLock&) = delete;

    bool Locked() const { return m_locked; }
    void Release();
    // Ends the shell with SIGKILL in the middle of its transaction, as a
    // writer that crashes: the lock goes, and what `writes` spilled into the
    // file stays there beside its hot journal, for the next reader to roll
    // back.
    void Kill();

private:
    FILE* m_shell = nullptr;
    bool m_locked = false;
    int m_pid = -1;
};

}  // namespace test
}  // namespace tavrelo
