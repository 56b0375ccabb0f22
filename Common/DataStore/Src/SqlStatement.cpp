/*
 * Wraps one run of a prepared SQLite statement: bind the parameters, call Step, then read columns
 * while it returns SQLITE_ROW. Parameter indexes start at 1 and column indexes at 0. All binding
 * belongs before the first Step, since SQLite refuses it on a running statement.
 */
#include "SqlStatement.h"

namespace tavrelo {

SqlStatement::~SqlStatement()
{
    // The statement is reset but not finalized, because it is only borrowed. Resetting alone would
    // keep the bindings.
    if (m_statement != nullptr) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

void SqlStatement::BindText(int index, const std::string& text)
{
    // Lengths are explicit, so a name may hold any byte.
    sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqlStatement::BindInt64(int index, int64_t value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SqlStatement::BindBlob(int index, const void* bytes, uint32_t count)
{
    if (bytes == nullptr || count == 0) {
        sqlite3_bind_zeroblob(m_statement, index, 0);
    } else {
        // The statement is stepped before the caller's buffer goes away.
        sqlite3_bind_blob64(m_statement, index, bytes, count, SQLITE_STATIC);
    }
}

int SqlStatement::Step()
{
    return sqlite3_step(m_statement);
}

int64_t SqlStatement::ColumnInt64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

// Ask this before reading the column in another form, as a conversion makes the reported type
// undefined.
bool SqlStatement::ColumnIsNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::string SqlStatement::ColumnText(int column) const
{
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    // The length is taken after the text call, so it counts the bytes of the converted UTF-8 form.
    int length = sqlite3_column_bytes(m_statement, column);
    if (text == nullptr || length <= 0) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

// The pointer belongs to SQLite and ends with the next Step or this object; a zero-length blob
// gives null.
const void* SqlStatement::ColumnBlob(int column) const
{
    return sqlite3_column_blob(m_statement, column);
}

int SqlStatement::ColumnBytes(int column) const
{
    return sqlite3_column_bytes(m_statement, column);
}

}  // namespace tavrelo
