#pragma once

#include <sqlite3.h>

namespace tavrelo {

// One write transaction on a connection that is not inside one. Taken with
// BEGIN IMMEDIATE so the write lock is held from the start (no deadlock on
// upgrading a read lock against a second connection); rolled back unless
// committed.
class SqlTransaction {
public:
    explicit SqlTransaction(sqlite3* connection) : m_connection(connection) {}
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    ~SqlTransaction();

    // SQLITE_OK or SQLite's error code.
    int Begin();
    int Commit();
    void Rollback();

private:
    sqlite3* m_connection;
    bool m_active = false;
};

}  // namespace tavrelo
