#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace tavrelo {

// A borrowed prepared statement: binds by index and resets itself (and its
// bindings) when it goes out of scope, so a cached statement never keeps a
// read lock on the file or a pointer to the caller's data.
class SqlStatement {
public:
    explicit SqlStatement(sqlite3_stmt* statement) : m_statement(statement) {}
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;
    ~SqlStatement();

    bool IsValid() const { return m_statement != nullptr; }

    void BindText(int index, const std::string& text);
    void BindInt64(int index, int64_t value);
    // A null or empty buffer binds a zero-length blob, never NULL.
    void BindBlob(int index, const void* bytes, uint32_t count);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();

    int64_t ColumnInt64(int column) const;
    bool ColumnIsNull(int column) const;
    std::string ColumnText(int column) const;
    const void* ColumnBlob(int column) const;
    int ColumnBytes(int column) const;

private:
    sqlite3_stmt* m_statement;
};

}  // namespace tavrelo
