#include "SqlTransaction.h"

namespace tavrelo {

SqlTransaction::~SqlTransaction()
{
    Rollback();
}

int SqlTransaction::Begin()
{
    int rc = sqlite3_exec(m_connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    m_active = (rc == SQLITE_OK);
    return rc;
}

int SqlTransaction::Commit()
{
    if (!m_active) {
        return SQLITE_MISUSE;
    }
    int rc = sqlite3_exec(m_connection, "COMMIT;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        m_active = false;
    }
    return rc;
}

void SqlTransaction::Rollback()
{
    if (m_active) {
        m_active = false;
        // SQLite may already have rolled back on its own (an I/O error); the
        // connection must leave the transaction either way.
        if (sqlite3_get_autocommit(m_connection) == 0) {
            sqlite3_exec(m_connection, "ROLLBACK;", nullptr, nullptr, nullptr);
        }
    }
}

}  // namespace tavrelo
