/*
 * Keeps typed values under a tree of slash-separated keys in one SQLite file. The constructor
 * leaves the file alone; Initialize opens or creates it, checks schema and version and reads both
 * tables, and until it succeeds the key and value operations are refused. Those operations take
 * m_lock, upper-case and check the names, then run cached prepared statements; they call one
 * another, which works because the mutex is recursive. Numbers, Bool and String are stored as
 * text, Bytes as a blob. DeleteKey, SetValueBytes and ImportKey group their statements in an
 * SqlTransaction, and ExportKey writes the stream format that ParseImportStream reads back for
 * ImportKey.
 */
#include "DataStoreImpl.h"

#include "DataStore.h"
#include "DataStoreValueText.h"
#include "LogRecord.h"
#include "SqlStatement.h"
#include "SqlTransaction.h"
#include "StringUtils.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

namespace tavrelo {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Must equal the number that kSchemaScript inserts into schema_version. With 101 here and 100 in
// the script, CheckExistingFile would refuse the very file that was just created.
constexpr int32_t kSchemaVersion = 100;
// Must stay equal to the code of "Bytes" in m_typeTable: CopyValue compares the code that
// GetValueType returns with it to choose between the blob and the text path.
constexpr int32_t kBytesTypeCode = 12;
const char kBytesType[] = "Bytes";
const char kStringType[] = "String";

// The file format that existing installations read: run as one batch on a new
// file, exactly as written.
const char kSchemaScript[] =
    "CREATE TABLE schema_version (    id                  INTEGER         DEFAULT 1 PRIMARY KEY ,"
    "    version             INTEGER,    CHECK               (id = 1));"
    "CREATE TABLE keys (    id                  INTEGER         PRIMARY KEY AUTOINCREMENT,"
    "    parent_id           INTEGER,    key                 TEXT            UNIQUE NOT NULL    );"
    "CREATE INDEX idx_key_name ON keys (key);"
    "CREATE TABLE value (    id                  INTEGER         PRIMARY KEY AUTOINCREMENT,"
    "    key_id              INTEGER         NOT NULL,    value_name          TEXT            NOT NULL,"
    "    type                TEXT            NOT NULL,    text_value          TEXT,"
    "    blob_value          BLOB,    FOREIGN KEY         (key_id)        REFERENCES keys(id),"
    "    CHECK               (length(text_value) > 0 OR length(blob_value) > 0),"
    "    CONSTRAINT uc_id_nameID UNIQUE (key_id, value_name)    );"
    "CREATE INDEX value_name ON value (value_name);"
    "INSERT INTO schema_version VALUES (1, 100);";

// Every value reaches SQLite as a bound parameter; no statement is built from
// caller or file text.
const char kSqlVersion[] = "SELECT version FROM schema_version;";
// Expects an upper-cased path, as keys are stored that way and the comparison is by exact bytes.
const char kSqlKeyId[] = "SELECT id FROM keys WHERE key = ?1;";
// A path that exists already fails on the UNIQUE constraint of keys.key, so the insert itself
// refuses duplicates.
const char kSqlAddKey[] = "INSERT INTO keys (key, parent_id) VALUES (?1, ?2);";
// A root key has parent_id 0. AUTOINCREMENT ids start at 1, so 0 can never be mistaken for a real
// parent.
const char kSqlRootKeys[] = "SELECT keys.key FROM keys WHERE ( keys.parent_id = 0 );";
// Direct children only, found through parent_id rather than by the text of the path; the result
// holds full paths, not last parts.
const char kSqlChildKeys[] =
    "SELECT keys.key FROM keys, keys AS keys2 WHERE ( keys.parent_id = keys2.id AND keys2.key = ?1 );";
// A subtree is the key itself and every key whose path begins with the path
// and "/": the range [path + "/", path + "0") in byte order, since "0"
// follows "/". No LIKE, whose "_" and "%" would match other keys.
const char kSqlDeleteSubtreeValues[] =
    "DELETE FROM value WHERE key_id IN "
    "(SELECT id FROM keys WHERE key = ?1 OR (key >= ?2 AND key < ?3));";
// Runs after the value delete over the same range, because a value row refers to its key through
// the foreign key.
const char kSqlDeleteSubtreeKeys[] = "DELETE FROM keys WHERE key = ?1 OR (key >= ?2 AND key < ?3);";
// Two statements in one string, so it has to go through Exec: sqlite3_prepare_v2 compiles only the
// first statement of its text. Values go first because of the foreign key.
const char kSqlDeleteEverything[] = "delete from value ; delete from keys ;";
// The LEFT JOIN lets one query tell three cases apart: no row means the key is missing, a row with
// a null value.id means the key is there without that value, and otherwise the value was found.
// The unique pair (key_id, value_name) keeps it to one row at most.
const char kSqlLookupValue[] =
    "SELECT keys.id, value.id, value.type, value.text_value FROM keys "
    "LEFT JOIN value ON value.key_id = keys.id AND value.value_name = ?2 WHERE keys.key = ?1;";
// Same three cases as the text lookup, but it fetches the blob column, so text lookups never load
// blobs.
const char kSqlLookupBlob[] =
    "SELECT keys.id, value.id, value.blob_value FROM keys "
    "LEFT JOIN value ON value.key_id = keys.id AND value.value_name = ?2 WHERE keys.key = ?1;";
// Leaves blob_value null, as the blob insert leaves text_value null. The table's CHECK looks at
// both columns.
const char kSqlInsertText[] = "INSERT INTO value (key_id, value_name, type, text_value) VALUES (?1, ?2, ?3, ?4);";
const char kSqlInsertBlob[] = "INSERT INTO value (key_id, value_name, type, blob_value) VALUES (?1, ?2, ?3, ?4);";
// Changes the text alone; the type column keeps what the insert wrote, so the caller has to
// compare types first.
const char kSqlUpdateText[] = "UPDATE value SET text_value = ?2 WHERE id = ?1;";
const char kSqlDeleteValue[] =
    "DELETE FROM value WHERE key_id IN (SELECT id FROM keys WHERE key = ?1) AND value_name = ?2;";
const char kSqlValueNames[] = "SELECT value_name FROM keys, value WHERE (key_id = keys.id AND keys.key = ?1);";
// An inner join, so a key without values gives no row and does not appear in an export. ImportKey
// recreates such a key only when it is an ancestor of a key that has values.
const char kSqlExport[] =
    "SELECT keys.key, value.type, value.value_name, value.text_value, value.blob_value "
    "FROM keys, value WHERE keys.id = value.key_id "
    "AND (keys.key = ?1 OR (keys.key >= ?2 AND keys.key < ?3));";

// SQLite's own busy handler sleeps up to 100 ms between tries, and so keeps
// missing the moment between two commits of a connection that writes one
// value after another; a short step takes the lock when it is free.
constexpr std::chrono::milliseconds kBusyRetryStep{1};

// Key paths and value names pass through here before they are stored or looked up, which makes
// them case-insensitive for callers: "a/b" and "A/B" name the same key.
std::string Upper(const std::string& text)
{
    std::string out;
    StringToUpper(text, out);
    return out;
}

// A path may span several levels, so "/" is accepted here and only the two quote characters are
// refused.
bool PathAllowed(const std::string& path)
{
    return path.find_first_of("'\"") == std::string::npos;
}

// Used for value names and for the single key name given to AddKey. Refusing "/" means that one
// AddKey call adds exactly one level and cannot skip a missing parent.
bool NameAllowed(const std::string& name)
{
    return name.find_first_of("/'\"") == std::string::npos;
}

// The key path upper-cased into *path; a path that cannot be stored is refused.
RESULT UpperKeyPath(const std::string& keyPath, std::string* path)
{
    *path = Upper(keyPath);
    // The upper-cased text stays in *path even when it is refused, and the message shows it in
    // that form.
    if (!PathAllowed(*path)) {
        return LOG_RETURN(RESULT_DATASTORE_INVALID_NAME, "Invalid key path %s", path->c_str());
    }
    return RESULT_OK;
}

// Both outputs are filled before the check, so a refusal can log both names.
RESULT UpperValuePath(const std::string& keyPath, const std::string& valueName, std::string* path, std::string* name)
{
    *path = Upper(keyPath);
    *name = Upper(valueName);
    if (!PathAllowed(*path) || !NameAllowed(*name)) {
        return LOG_RETURN(RESULT_DATASTORE_INVALID_NAME, "Invalid key path %s or value name %s", path->c_str(),
                          name->c_str());
    }
    return RESULT_OK;
}

// Binds the path and the two bounds of its subtree range to ?1, ?2, ?3.
void BindSubtree(SqlStatement& statement, const std::string& path)
{
    // For "A/B" the bounds are "A/B/" and "A/B0". "A/B/C" lies between them; "A/BC" does not,
    // since "C" sorts after "0", nor does "A/B-X", since "-" sorts before "/". The key itself is
    // outside the range, hence the separate equality on ?1.
    statement.BindText(1, path);
    statement.BindText(2, path + "/");
    statement.BindText(3, path + "0");
}

// Binds the key id, value name and type name of a value-table insert to ?1,
// ?2, ?3; the text or bytes go to ?4.
void BindValueRow(SqlStatement& statement, int64_t keyId, const std::string& valueName, const std::string& typeName)
{
    // Both insert statements number their first three parameters alike, which lets the text and
    // blob paths share this. Renumbering one of them breaks the other caller.
    statement.BindInt64(1, keyId);
    statement.BindText(2, valueName);
    statement.BindText(3, typeName);
}

// True for a plain or an extended result code. Extended codes carry the primary code in the low
// eight bits: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, which is SQLITE_BUSY.
bool IsBusy(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// --- XML export -------------------------------------------------------------

// The element name of a key or value: the part after the last "/", prefixed
// with "N" unless it begins with A to Z. Bytes that no XML name may hold
// become "_" so the document stays well formed.
std::string XmlElementName(const std::string& path)
{
    // With no "/" the whole text is the name, as for root keys and value names.
    size_t slash = path.rfind('/');
    std::string name = (slash == std::string::npos) ? path : path.substr(slash + 1);
    for (char& c : name) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and fail the
        // range tests. Those bytes are kept so that UTF-8 sequences stay whole.
        unsigned char u = static_cast<unsigned char>(c);
        bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                    u == '.' || u == '_' || u >= 0x80;
        if (!keep) {
            c = '_';
        }
    }
    // Runs after the replacement, so it judges the final first character: "A/1 X" gives "1_X" and
    // then "N1_X". An empty name becomes "N", so an element always has a name.
    if (name.empty() || name[0] < 'A' || name[0] > 'Z') {
        name.insert(0, "N");
    }
    return name;
}

// Quotes are left alone because the result goes between tags, not into an attribute. Working byte
// by byte is fine for UTF-8, whose multi-byte sequences hold no byte below 0x80.
std::string XmlEscapeText(const std::string& text)
{
    std::string out;
    // A lower bound only: an escaped character takes more room, "&" growing from one byte to five.
    out.reserve(text.size());
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            // XML 1.0 cannot carry other control characters, escaped or not.
            out += (u < 0x20 && c != '\t' && c != '\n' && c != '\r') ? '?' : c;
            break;
        }
    }
    return out;
}

// --- Import stream ----------------------------------------------------------

struct ImportRecord {
    // Path below the import target: empty for the target key itself, otherwise beginning with "/".
    // A record reads "/B|Int32|SIZE|5!" in the stream, or "/B|Bytes|RAW|3|abc!" for bytes.
    std::string relativePath;
    std::string typeName;
    std::string valueName;
    // Filled for text types only; for Bytes the data goes into the bytes field and this stays
    // empty.
    std::string text;
    std::vector<uint8_t> bytes;
    // Chooses the blob insert over the text insert in ImportKey, so an empty bytes vector is still
    // stored as a Bytes value.
    bool isBytes = false;
};

// Reads up to and including the delimiter; false when the stream ends or
// fails before it.
bool ReadField(std::istream& stream, char delimiter, std::string* field)
{
    // getline sets eofbit only when it runs out of data before it meets the delimiter. A delimiter
    // that is the very last character therefore still counts as a complete field, and an empty
    // field between two delimiters is accepted.
    std::getline(stream, *field, delimiter);
    return !stream.fail() && !stream.eof();
}

// Checks the type name, which has no upper-casing step and is kept as written in the stream.
bool HasQuote(const std::string& text)
{
    return text.find_first_of("'\"") != std::string::npos;
}

// Parses the whole stream before anything is written, so a malformed stream
// stores nothing. Byte counts are checked against the data actually there
// rather than trusted for an allocation.
bool ParseImportStream(std::istream& stream, std::vector<ImportRecord>* records, std::string* error)
{
    // Tested before the loop so that a broken stream is reported as an error rather than taken for
    // an empty import.
    if (stream.bad()) {
        *error = "the stream is unreadable";
        return false;
    }
    // Each turn reads one record, and the only successful way out is a stream that ends exactly
    // between two records.
    for (;;) {
        ImportRecord record;
        std::getline(stream, record.relativePath, '|');
        // Has to come before the fail() test, because fail() is also true for a bad stream: a read
        // error would otherwise pass as the clean end and the records read so far would be
        // imported as if complete.
        if (stream.bad()) {
            *error = "read error";
            return false;
        }
        // At the end of the data getline extracts nothing and sets failbit. If it extracted some
        // characters but found no "|", only eofbit is set, which the next test reports as trailing
        // data.
        if (stream.fail()) {
            return true;  // clean end: nothing left
        }
        if (stream.eof()) {
            *error = "trailing data without a record";
            return false;
        }
        // The fields are read in stream order and the || stops at the first failure, so a value
        // name is never read out of step.
        if (!ReadField(stream, '|', &record.typeName) || !ReadField(stream, '|', &record.valueName)) {
            *error = "truncated record";
            return false;
        }
        // Everything below the target key, nothing beside it.
        if (!record.relativePath.empty() && record.relativePath[0] != '/') {
            *error = "a key path outside the target key: " + record.relativePath;
            return false;
        }
        // The rules of AddKey and AddValue: names are stored upper-cased, or
        // the imported key could be listed but never read.
        record.relativePath = Upper(record.relativePath);
        // Upper-casing comes before the name checks and before the value is used in messages, so
        // what is checked is what gets stored.
        record.valueName = Upper(record.valueName);
        if (!PathAllowed(record.relativePath) || HasQuote(record.typeName) || !NameAllowed(record.valueName)) {
            *error = "a quote in a key path or type, or a bad value name";
            return false;
        }
        // The comparison is exact, so only the spelling "Bytes" selects the counted form.
        if (record.typeName == kBytesType) {
            record.isBytes = true;
            int32_t count = -1;
            // A number too large for int32_t, such as 3000000000, sets failbit and is refused
            // below together with negative counts. The get() comes last in that test, so it
            // consumes the "|" only after a good count.
            stream >> count;
            if (!stream || count < 0 || stream.get() != '|') {
                *error = "a bad byte count";
                return false;
            }
            // Grow with the data read, so a huge count in a short stream
            // costs nothing.
            const size_t chunk = 64 * 1024;
            size_t remaining = static_cast<size_t>(count);
            // A count of 150000 is read in steps of 65536, 65536 and 18928. The vector is never
            // more than one step larger than the data that has really arrived.
            while (remaining > 0) {
                size_t step = remaining < chunk ? remaining : chunk;
                size_t old = record.bytes.size();
                record.bytes.resize(old + step);
                stream.read(reinterpret_cast<char*>(record.bytes.data() + old), static_cast<std::streamsize>(step));
                // gcount() holds the bytes delivered by the last read, so a stream that ends early
                // is noticed in the step where it happens.
                if (static_cast<size_t>(stream.gcount()) != step) {
                    *error = "fewer bytes than the byte count";
                    return false;
                }
                remaining -= step;
            }
            // The count decides where the data ends, so the bytes themselves may contain "!" or
            // "|". Finding the mark right after them shows that the count was correct.
            if (stream.get() != '!') {
                *error = "a Bytes value without its end mark";
                return false;
            }
        } else if (!ReadField(stream, '!', &record.text)) {
            *error = "truncated text";
            return false;
        } else if (!TextFitsType(record.typeName, record.text)) {
            *error = "the value " + record.valueName + " is not a " + record.typeName;
            return false;
        }
        // The record is made anew in each turn, so moving from it leaves nothing behind for the
        // next one.
        records->push_back(std::move(record));
    }
}

}  // namespace

// --- Factory and lifecycle --------------------------------------------------

RESULT DataStore::CreateInstance(const std::string& filePath, IDataStore** out)
{
    // Shortest form: the default wait is used for Initialize as well as for later work.
    return CreateInstance(filePath, kDefaultBusyTimeout, out);
}

RESULT DataStore::CreateInstance(const std::string& filePath, std::chrono::milliseconds busyTimeout, IDataStore** out)
{
    // One timeout for both phases; the four-argument form separates them.
    return CreateInstance(filePath, busyTimeout, busyTimeout, out);
}

// Only builds the object. The file is neither opened nor created here, so a wrong path shows up in
// Initialize and not in this result.
RESULT DataStore::CreateInstance(const std::string& filePath, std::chrono::milliseconds busyTimeout,
                                 std::chrono::milliseconds initializeBusyTimeout, IDataStore** out)
{
    if (out == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    *out = new DataStoreImpl(filePath, busyTimeout, initializeBusyTimeout);
    return LOG_RETURN(RESULT_OK, "");
}

// The wait limit starts as the usual one; Initialize swaps in its own for as long as it runs. The
// numbers in the type table are what GetValueType hands to callers, and the names are what the
// type column holds, so changing either affects callers or existing files.
DataStoreImpl::DataStoreImpl(const std::string& filePath, std::chrono::milliseconds busyTimeout,
                             std::chrono::milliseconds initializeBusyTimeout)
    : m_filePath(filePath), m_busyTimeout(busyTimeout), m_initializeBusyTimeout(initializeBusyTimeout),
      m_waitLimit(busyTimeout), m_typeTable{{"Int8", 0},   {"Uint8", 1},   {"Int16", 2},  {"Uint16", 3}, {"Int32", 4},
                                            {"Uint32", 5}, {"Int64", 6},   {"Uint64", 7}, {"Float", 8},  {"Double", 9},
                                            {"Bool", 10},  {"String", 11}, {"Bytes", 12}}
{
}

// A file that Initialize refused was already closed there and left a null connection, so the
// compaction below is reached only for an accepted store.
DataStoreImpl::~DataStoreImpl()
{
    if (m_connection != nullptr) {
        for (auto& entry : m_statements) {
            sqlite3_finalize(entry.second);
        }
        m_statements.clear();
        // Comes after the statements are finalized, since VACUUM fails while a statement is in
        // progress or a transaction is open. The result is ignored: without the compaction the
        // rows are still all there.
        Exec("VACUUM;");
        sqlite3_close(m_connection);
        m_connection = nullptr;
    }
}

// Closes without compacting, so a refused file is left as it was. Also needed after a failed open,
// because SQLite usually hands back a handle even then and it has to be released.
void DataStoreImpl::CloseConnection()
{
    // Finalized before the close: sqlite3_close refuses with SQLITE_BUSY while prepared statements
    // are left. The cache is emptied too, as its pointers would be dangling on the next
    // connection.
    for (auto& entry : m_statements) {
        sqlite3_finalize(entry.second);
    }
    m_statements.clear();
    if (m_connection != nullptr) {
        sqlite3_close(m_connection);
        m_connection = nullptr;
    }
}

// Returning 1 makes SQLite try again, 0 makes it give up with SQLITE_BUSY. Attempt 0 notes the
// start time and always allows one retry, even with a limit of zero. With a limit of 5 ms the
// retries go on in short sleeps until 5 ms have passed since that first attempt.
int DataStoreImpl::WaitWhileBusy(void* store, int attempt)
{
    // SQLite calls this with the connection's mutex held and counts the
    // attempts from 0 for each statement it runs.
    auto* self = static_cast<DataStoreImpl*>(store);
    // The steady clock keeps the wait right when the system time is changed meanwhile.
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) {
        self->m_busySince = now;
    } else if (now - self->m_busySince >= self->m_waitLimit) {
        return 0;
    }
    std::this_thread::sleep_for(kBusyRetryStep);
    return 1;
}

// The handler belongs to one connection, so a newly opened one needs this call again. SQLite keeps
// the pointer to this object, which stays valid because the destructor closes the connection.
void DataStoreImpl::WaitForOtherConnections()
{
    sqlite3_busy_handler(m_connection, &DataStoreImpl::WaitWhileBusy, this);
}

// One place for the busy result, so that lookups, first reads and schema writing all report a held
// file alike.
RESULT DataStoreImpl::BusyResult() const
{
    return LOG_RETURN(RESULT_DATASTORE_BUSY, "%s is busy: another connection holds it", m_filePath.c_str());
}

// Reads the error state of the connection, which describes its latest SQLite call. Call it right
// after the failure, before anything else runs on the connection.
RESULT DataStoreImpl::LookupFailure(const char* what) const
{
    if (IsBusy(sqlite3_errcode(m_connection))) {
        return BusyResult();
    }
    return LOG_RETURN(RESULT_FAIL, "%s failed: %s", what, sqlite3_errmsg(m_connection));
}

// Sorts a failure during opening into busy, damaged or unreadable for now. It works from rc alone
// and never asks the connection, because Initialize calls it after closing.
RESULT DataStoreImpl::FirstReadFailure(int rc, const char* what) const
{
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return BusyResult();
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return LOG_RETURN(RESULT_DATASTORE_CORRUPT, "%s failed... datastore is corrupt: %s is damaged (%d)", what,
                          m_filePath.c_str(), rc);
    case SQLITE_ERROR:
        // The statement does not fit the file's schema (a table or column
        // missing): the tables are not this store's.
        return LOG_RETURN(RESULT_DATASTORE_CORRUPT,
                          "%s failed... datastore is corrupt: %s is not a store of this schema (%d)", what,
                          m_filePath.c_str(), rc);
    default:
        // Out of descriptors or memory, an I/O error, a full disk while a
        // journal is rolled back: nothing known to be wrong with the file.
        return LOG_RETURN(RESULT_DATASTORE_OPEN_FAILED, "%s failed: %s cannot be read now (%d)", what,
                          m_filePath.c_str(), rc);
    }
}

// Compiles a text on first use and afterwards returns the same statement. The cache owns it, so
// callers must not finalize it, and two users of one text share one cursor: a loop over it must
// end before the same text is run again.
sqlite3_stmt* DataStoreImpl::Statement(const char* sql)
{
    auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        return found->second;
    }
    sqlite3_stmt* statement = nullptr;
    // A failure is not cached, so the next call compiles again. SQLite sets the pointer to null on
    // error, and finalizing null does nothing.
    if (sqlite3_prepare_v2(m_connection, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    m_statements.emplace(sql, statement);
    return statement;
}

// Runs all the statements in the text and stops at the first error. Rows are stepped through and
// dropped, as there is no callback.
int DataStoreImpl::Exec(const char* sql)
{
    return sqlite3_exec(m_connection, sql, nullptr, nullptr, nullptr);
}

// Opens without SQLITE_OPEN_CREATE, so a missing file is an error instead of a new empty one.
// SQLite reads the content later, so success here does not yet mean that the file is a database.
int DataStoreImpl::OpenConnection()
{
    const int rc = sqlite3_open_v2(m_filePath.c_str(), &m_connection, SQLITE_OPEN_READWRITE, nullptr);
    // sqlite3_db_readonly gives 1 for read-only, 0 for writable and -1 for an unknown name, so
    // only a true read-only open leads to the second try.
    if (rc != SQLITE_OK || sqlite3_db_readonly(m_connection, "main") != 1) {
        return rc;
    }
    // SQLite tries read-only when the read-write open fails: a file that
    // another process makes between the two tries comes back read-only, and
    // every write would fail. Opened again, it is writable (unless the file
    // really is read-only).
    CloseConnection();
    return sqlite3_open_v2(m_filePath.c_str(), &m_connection, SQLITE_OPEN_READWRITE, nullptr);
}

// Tries the existing file first, then creates an empty file and opens that. Both ways end in
// CheckExistingFile, so a new file and one found half-made get their schema by the same path.
RESULT DataStoreImpl::OpenOrCreate()
{
    // Without create first: an existing file is only read until it has shown
    // itself to be a store of our version, and is never rewritten otherwise.
    if (OpenConnection() == SQLITE_OK) {
        return CheckExistingFile();
    }
    // The failed open may have left a handle in m_connection, which the second OpenConnection
    // would overwrite and leak.
    CloseConnection();
    // Made here unless another process made it a moment ago; either way the
    // schema goes in below, under SQLite's lock on the file.
    const int fd = ::open(m_filePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Saved at once, since later library calls may change errno before it is tested and logged.
    const int error = errno;
    // O_EXCL makes open fail with EEXIST when another process was quicker. That is no error here:
    // the file now exists, which is all this step needs.
    if (fd < 0 && error != EEXIST) {
        // Short of descriptors or memory the file may well be there: only
        // what says the folder cannot take it means it cannot be stored.
        const bool passing =
            error == EMFILE || error == ENFILE || error == ENOMEM || error == EIO || error == EINTR || error == EAGAIN;
        return LOG_RETURN(passing ? RESULT_DATASTORE_OPEN_FAILED : RESULT_DATASTORE_CREATE_FAILED,
                          "Unable to create %s: %s", m_filePath.c_str(), std::strerror(error));
    }
    // Closed before SQLite opens the file, because closing any descriptor of a file drops the
    // POSIX locks that the process holds on it. The empty file left behind is a valid, empty
    // SQLite database.
    if (fd >= 0) {
        ::close(fd);
    }
    const int rc = OpenConnection();
    if (rc != SQLITE_OK) {
        // The file is there (made now or before): it cannot be opened.
        return LOG_RETURN(RESULT_DATASTORE_OPEN_FAILED, "Unable to open %s: %d", m_filePath.c_str(), rc);
    }
    return CheckExistingFile();
}

RESULT DataStoreImpl::WriteSchemaIfMissing()
{
    // Exclusive: no other connection reads or writes the file until this one
    // has decided. Another maker holding it is waited for (the busy
    // handler); once in, the schema is written only when it is still
    // missing, since that maker may have committed it meanwhile.
    int rc = Exec("BEGIN EXCLUSIVE;");
    bool empty = false;
    bool dataWithoutSchema = false;
    if (rc == SQLITE_OK) {
        rc = SchemaIsEmpty(&empty, &dataWithoutSchema);
    }
    if (rc == SQLITE_OK && dataWithoutSchema) {
        // The transaction has written nothing at this point; it is ended to give up the exclusive
        // lock before the file is refused.
        Exec("ROLLBACK;");
        return LostSchemaResult();
    }
    if (rc == SQLITE_OK && empty) {
        rc = Exec(kSchemaScript);
    }
    // Also reached when another maker had already written the schema. The commit then changes
    // nothing and just releases the lock.
    if (rc == SQLITE_OK) {
        rc = Exec("COMMIT;");
    }
    if (rc != SQLITE_OK) {
        // One transaction, so a failed script leaves no half-made schema.
        if (sqlite3_get_autocommit(m_connection) == 0) {
            Exec("ROLLBACK;");
        }
        return IsBusy(rc) ? BusyResult()
                          : LOG_RETURN(RESULT_DATASTORE_CREATE_FAILED, "Unable to write the schema to %s: %d",
                                       m_filePath.c_str(), rc);
    }
    return RESULT_OK;
}

// Decides whether the open file may be used. It reads the version, adds the schema to an empty
// file and reads again, then compares: 100 is accepted, 101 is reported as newer, and 99 as
// corrupt.
RESULT DataStoreImpl::CheckExistingFile()
{
    // Before the first read: another process committing to the file makes
    // it busy for a moment, which must not look like damage.
    WaitForOtherConnections();
    int version = 0;
    bool noSchemaYet = false;
    RESULT r = ReadSchemaVersion(&version, &noSchemaYet);
    // Tested before r, which already holds a failure in this case. The flag says that the failure
    // only means "not made yet", and r is replaced by the outcome of making it.
    if (noSchemaYet) {
        // Being made by another process this moment, or left empty by one
        // that was cut off (its journal, if any, rolled back by the read):
        // either way the schema goes in now.
        r = WriteSchemaIfMissing();
        if (Succeeded(r)) {
            // Read back even after a successful write, because the schema may be another maker's
            // and its version is not known here.
            r = ReadSchemaVersion(&version, &noSchemaYet);
        }
    }
    if (Succeeded(r) && version > kSchemaVersion) {
        // Written by a later version of the program (the user went back to
        // this one): not ours to read or change.
        return LOG_RETURN(RESULT_DATASTORE_NEWER_VERSION, "Schema version %d of %s is newer than %d", version,
                          m_filePath.c_str(), kSchemaVersion);
    }
    if (Succeeded(r) && version != kSchemaVersion) {
        return LOG_RETURN(RESULT_DATASTORE_CORRUPT, "Schema version %d of %s is not %d", version, m_filePath.c_str(),
                          kSchemaVersion);
    }
    return r;
}

// Reports through two channels: the result, and *noSchemaYet for a file that may still be given a
// schema. *version is set only when the result is RESULT_OK.
RESULT DataStoreImpl::ReadSchemaVersion(int* version, bool* noSchemaYet)
{
    // The maker writes the whole schema in one transaction: once any of it
    // shows, all of it does.
    bool dataWithoutSchema = false;
    int rc = SchemaIsEmpty(noSchemaYet, &dataWithoutSchema);
    if (rc == SQLITE_OK && dataWithoutSchema) {
        return LostSchemaResult();
    }
    // No log entry, unlike the other failures, because the caller normally repairs this by writing
    // the schema.
    if (rc == SQLITE_OK && *noSchemaYet) {
        return RESULT_DATASTORE_CORRUPT;
    }
    // Prepared outside the statement cache, so it has to be finalized here on every way out.
    sqlite3_stmt* statement = nullptr;
    if (rc == SQLITE_OK) {
        rc = sqlite3_prepare_v2(m_connection, kSqlVersion, -1, &statement, nullptr);
    }
    // A file with other tables but no schema_version fails to compile with SQLITE_ERROR, which
    // FirstReadFailure reports as a store of another schema.
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return FirstReadFailure(rc, "Reading the schema version");
    }
    rc = sqlite3_step(statement);
    // The column has to be read before the statement is finalized; after that, only rc is looked
    // at.
    if (rc == SQLITE_ROW) {
        *version = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    if (rc == SQLITE_ROW) {
        return RESULT_OK;
    }
    if (rc == SQLITE_DONE) {
        return LOG_RETURN(RESULT_DATASTORE_CORRUPT, "No schema version row in %s", m_filePath.c_str());
    }
    return FirstReadFailure(rc, "Reading the schema version row");
}

// Returns the SQLite code rather than a RESULT, since one caller sorts it with FirstReadFailure
// and the other needs it for its own rollback. The two flags are never both true, and both stay
// false on an error.
int DataStoreImpl::SchemaIsEmpty(bool* empty, bool* dataWithoutSchema)
{
    *empty = false;
    *dataWithoutSchema = false;
    // One statement, so one read of the file: another maker's schema
    // committed between two reads would look like pages without a schema.
    sqlite3_stmt* statement = nullptr;
    // Free pages are subtracted because dropped tables leave them behind. With no schema, 12 pages
    // of which 11 are free leave 1 in use, which counts as empty; 12 pages with 2 free leave 10,
    // which counts as data without a schema. A file of zero bytes gives 0.
    int rc = sqlite3_prepare_v2(m_connection,
                                "SELECT (SELECT count(*) FROM sqlite_master), "
                                "(SELECT page_count FROM pragma_page_count()) - "
                                "(SELECT freelist_count FROM pragma_freelist_count());",
                                -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            // An empty schema is a store not made yet only while the file
            // holds nothing beyond its first page (the schema's own). Pages
            // in use without a schema are a store whose schema was lost:
            // writing a new one, and the compaction at close, would drop
            // every row.
            const bool noSchema = sqlite3_column_int64(statement, 0) == 0;
            const bool pagesInUse = sqlite3_column_int64(statement, 1) > 1;
            *empty = noSchema && !pagesInUse;
            *dataWithoutSchema = noSchema && pagesInUse;
            // Turns the row code into plain success, so callers can compare with SQLITE_OK.
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            // This query has no FROM clause and so must yield one row; getting none is treated as
            // damage.
            rc = SQLITE_CORRUPT;
        }
    }
    sqlite3_finalize(statement);
    return rc;
}

// Shared by the first read and by the second look under the exclusive lock, as the schema can be
// found missing at either point.
RESULT DataStoreImpl::LostSchemaResult() const
{
    return LOG_RETURN(RESULT_DATASTORE_CORRUPT, "%s holds data but no schema: left as it is", m_filePath.c_str());
}

// Has to succeed once before the key and value operations work. A failure closes the connection
// and leaves m_initialized false, so the call may be repeated; a second call after success is
// refused and changes nothing.
RESULT DataStoreImpl::Initialize()
{
    Guard guard(m_lock);
    if (m_initialized) {
        return LOG_RETURN(RESULT_ALREADY_INITIALIZED, "Already initialized.");
    }

    // Every return below puts the usual wait back.
    struct WaitLimit {
        // A reference to m_waitLimit itself, so the destructor writes the member. The object is
        // declared after the guard and thus destroyed before it, which restores the limit while
        // the lock is still held.
        std::chrono::milliseconds& limit;
        const std::chrono::milliseconds usual;
        ~WaitLimit() { limit = usual; }
    } restore{m_waitLimit, m_busyTimeout};
    m_waitLimit = m_initializeBusyTimeout;

    const RESULT opened = OpenOrCreate();
    if (Failed(opened)) {
        CloseConnection();
        return opened;
    }

    // FULL: each commit reaches the disk, so the settings survive a crash of
    // the machine (the store never replaces a damaged file).
    Exec("PRAGMA foreign_keys = TRUE;");
    Exec("PRAGMA synchronous = FULL;");
    Exec("PRAGMA temp_store = MEMORY;");

    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Checking %s by doing a select on value and keys tables...",
              m_filePath.c_str());
    // Without a callback the rows are read and dropped, so this walks through the whole table.
    // Damage in its pages shows up now rather than in some later lookup.
    int rc = Exec("Select * FROM value;");
    if (rc != SQLITE_OK) {
        // Closing first is fine because the failure is judged by rc, which was saved before.
        CloseConnection();
        return FirstReadFailure(rc, "Select * FROM value;");
    }
    rc = Exec("Select * FROM keys;");
    if (rc != SQLITE_OK) {
        CloseConnection();
        return FirstReadFailure(rc, "Select * FROM keys;");
    }
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Database check complete... looks good.");
    // Set last, so no operation can get past CheckReady on a store whose checks did not all pass.
    m_initialized = true;
    return LOG_RETURN(RESULT_OK, "");
}

// Neither this nor FinishTransaction touches the database. Atomic work such as DeleteKey or
// ImportKey opens its own SqlTransaction, so calling this pair around other operations does not
// group them.
RESULT DataStoreImpl::StartTransaction()
{
    return LOG_RETURN(RESULT_OK, "");
}

RESULT DataStoreImpl::FinishTransaction()
{
    return LOG_RETURN(RESULT_OK, "");
}

// --- Entry checks -----------------------------------------------------------

RESULT DataStoreImpl::CheckReady(std::initializer_list<const void*> outs)
{
    // Tested before the pointers, so a store that is not initialized says so whatever the
    // arguments are.
    if (!m_initialized) {
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Not initialized.");
    }
    // The output pointers arrive as plain addresses of any type and are only compared with null,
    // never written through. With an empty list just the state is checked.
    for (const void* out : outs) {
        if (out == nullptr) {
            return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
        }
    }
    return RESULT_OK;
}

// Common entry of the key operations: state, then pointers, then the name. The caller already
// holds m_lock, and *path is left alone unless the first two checks pass.
RESULT DataStoreImpl::EnterKey(const std::string& keyPath, std::string* path, std::initializer_list<const void*> outs)
{
    RESULT result = CheckReady(outs);
    return Failed(result) ? result : UpperKeyPath(keyPath, path);
}

// The same entry for operations on a value, with both names upper-cased.
RESULT DataStoreImpl::EnterValue(const std::string& keyPath, const std::string& valueName, std::string* path,
                                 std::string* name, std::initializer_list<const void*> outs)
{
    RESULT result = CheckReady(outs);
    return Failed(result) ? result : UpperValuePath(keyPath, valueName, path, name);
}

// Entry for export and import, which need a real key. An empty path cannot name a subtree: its
// bounds would be "/" and "0", which miss ordinary keys such as "A".
RESULT DataStoreImpl::EnterWholeKey(const std::string& keyPath, std::string* path)
{
    RESULT result = CheckReady();
    if (Failed(result)) {
        return result;
    }
    if (keyPath.empty()) {
        return LOG_RETURN(RESULT_INVALID_ARG, "Empty key path");
    }
    return UpperKeyPath(keyPath, path);
}

// --- Keys -------------------------------------------------------------------

int64_t DataStoreImpl::FindKeyId(const std::string& keyPath)
{
    // Gives the id when the key exists, 0 when it does not and -1 on an error. Callers rely on ids
    // being positive to tell the three apart.
    SqlStatement statement(Statement(kSqlKeyId));
    if (!statement.IsValid()) {
        return -1;
    }
    statement.BindText(1, keyPath);
    int rc = statement.Step();
    if (rc == SQLITE_ROW) {
        return statement.ColumnInt64(0);
    }
    return rc == SQLITE_DONE ? 0 : -1;
}

// Adds one level below an existing parent, or a root key when the parent path is empty. Missing
// ancestors are not created, unlike in ImportKey.
RESULT DataStoreImpl::AddKey(const std::string& parentKeyPath, const std::string& name)
{
    Guard guard(m_lock);
    RESULT result = CheckReady();
    if (Failed(result)) {
        return result;
    }
    std::string parent = Upper(parentKeyPath);
    std::string upperName = Upper(name);
    if (!PathAllowed(parent) || !NameAllowed(upperName)) {
        return LOG_RETURN(RESULT_DATASTORE_INVALID_NAME, "Invalid key name '%s' under '%s'", upperName.c_str(),
                          parent.c_str());
    }

    std::string path;
    // Stays 0 for a root key, which is the mark that kSqlRootKeys looks for.
    int64_t parentId = 0;
    if (parent.empty()) {
        path = upperName;
    } else {
        bool exists = false;
        GetKeyExists(parent, &exists);
        if (!exists) {
            return LOG_RETURN(RESULT_DATASTORE_KEY_NOT_FOUND, "Parent key %s not found", parent.c_str());
        }
        if (parent.back() == '/') {
            parent.pop_back();
        }
        parentId = FindKeyId(parent);
        if (parentId <= 0) {
            return LOG_RETURN(RESULT_DATASTORE_KEY_NOT_FOUND, "Parent key %s not found", parent.c_str());
        }
        // The full path is stored, not just the name, so later lookups need a single comparison
        // and no walk down the tree.
        path = parent + "/" + upperName;
    }

    SqlStatement statement(Statement(kSqlAddKey));
    if (!statement.IsValid()) {
        return LOG_RETURN_AT_LEVEL(RESULT_DATASTORE_ADD_KEY_FAILED, LOG_LEVEL_SPEW);
    }
    statement.BindText(1, path);
    statement.BindInt64(2, parentId);
    // A duplicate key ends here through the UNIQUE constraint, so it gives the same result as
    // other insert failures.
    if (statement.Step() != SQLITE_DONE) {
        return LOG_RETURN_AT_LEVEL(RESULT_DATASTORE_ADD_KEY_FAILED, LOG_LEVEL_SPEW);
    }
    return LOG_RETURN(RESULT_OK, "");
}

RESULT DataStoreImpl::GetKeyExists(const std::string& keyPath, bool* exists)
{
    Guard guard(m_lock);
    // *exists is set to false only after this check, and before the name check: a refused name
    // leaves a defined answer, a null pointer is never written.
    RESULT result = CheckReady({exists});
    if (Failed(result)) {
        return result;
    }
    *exists = false;
    std::string path;
    result = UpperKeyPath(keyPath, &path);
    if (Failed(result)) {
        return result;
    }
    const int64_t id = FindKeyId(path);
    // A file another connection holds is not a missing key: a caller that
    // took it for one would go on to add the key and wait all over again.
    if (id < 0 && IsBusy(sqlite3_errcode(m_connection))) {
        return BusyResult();
    }
    *exists = id > 0;
    return LOG_RETURN(RESULT_OK, "");
}

// Appends full paths to *keys without clearing it first. An empty path lists the root keys, a path
// without children adds nothing.
RESULT DataStoreImpl::GetKeys(const std::string& keyPath, std::vector<std::string>* keys)
{
    Guard guard(m_lock);
    std::string path;
    RESULT result = EnterKey(keyPath, &path, {keys});
    if (Failed(result)) {
        return result;
    }
    SqlStatement statement(Statement(path.empty() ? kSqlRootKeys : kSqlChildKeys));
    if (!statement.IsValid()) {
        return LOG_RETURN(RESULT_OK, "");
    }
    if (!path.empty()) {
        statement.BindText(1, path);
    }
    while (statement.Step() == SQLITE_ROW) {
        keys->push_back(statement.ColumnText(0));
    }
    return LOG_RETURN(RESULT_OK, "");
}

RESULT DataStoreImpl::DeleteKey(const std::string& keyPath)
{
    Guard guard(m_lock);
    std::string path;
    RESULT result = EnterKey(keyPath, &path);
    if (Failed(result)) {
        return result;
    }
    // An empty path is refused rather than read as "everything", which has its own method.
    if (path.empty()) {
        return LOG_RETURN(RESULT_DATASTORE_DELETE_FAILED, "Empty key path");
    }
    bool exists = false;
    GetKeyExists(path, &exists);
    if (!exists) {
        return LOG_RETURN_AT_LEVEL(RESULT_DATASTORE_KEY_NOT_FOUND, LOG_LEVEL_SPEW);
    }

    // Values first: a key that still holds values cannot go (foreign key).
    SqlTransaction transaction(m_connection);
    int rc = transaction.Begin();
    if (rc == SQLITE_OK) {
        rc = StepSubtree(kSqlDeleteSubtreeValues, path);
    }
    if (rc == SQLITE_OK) {
        rc = StepSubtree(kSqlDeleteSubtreeKeys, path);
    }
    if (rc == SQLITE_OK) {
        rc = transaction.Commit();
    }
    if (rc != SQLITE_OK) {
        return LOG_RETURN(RESULT_DATASTORE_DELETE_FAILED, "Deleting key %s failed: %d", path.c_str(), rc);
    }
    return LOG_RETURN(RESULT_OK, "");
}

// Runs one subtree statement and turns SQLITE_DONE into SQLITE_OK, which lets DeleteKey chain its
// steps on one code. Deleting no rows is a success too, as for a key without values.
int DataStoreImpl::StepSubtree(const char* sql, const std::string& path)
{
    SqlStatement statement(Statement(sql));
    if (!statement.IsValid()) {
        return sqlite3_errcode(m_connection);
    }
    BindSubtree(statement, path);
    return statement.Step() == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(m_connection);
}

// Empties both tables but keeps the schema and its version row, so the store stays usable without
// another Initialize.
RESULT DataStoreImpl::DeleteEverythingFromDatastore()
{
    Guard guard(m_lock);
    RESULT result = CheckReady();
    if (Failed(result)) {
        return result;
    }
    SqlTransaction transaction(m_connection);
    int rc = transaction.Begin();
    if (rc == SQLITE_OK) {
        rc = Exec(kSqlDeleteEverything);
    }
    if (rc == SQLITE_OK) {
        rc = transaction.Commit();
    }
    if (rc != SQLITE_OK) {
        return LOG_RETURN(RESULT_FAIL, "Deleting everything failed: %d", rc);
    }
    return LOG_RETURN(RESULT_OK, "");
}

// --- Values: shared steps ---------------------------------------------------

DataStoreImpl::Lookup DataStoreImpl::LookupValue(const std::string& keyPath, const std::string& valueName,
                                                 ValueRow* row)
{
    // Expects names that are already upper-cased, and fills *row only as far as the outcome
    // allows.
    SqlStatement statement(Statement(kSqlLookupValue));
    if (!statement.IsValid()) {
        return Lookup::Error;
    }
    statement.BindText(1, keyPath);
    statement.BindText(2, valueName);
    int rc = statement.Step();
    if (rc == SQLITE_DONE) {
        return Lookup::KeyMissing;
    }
    if (rc != SQLITE_ROW) {
        return Lookup::Error;
    }
    // Set even when the value is missing, because AddValueHelper needs the key id for its insert.
    row->keyId = statement.ColumnInt64(0);
    if (statement.ColumnIsNull(1)) {
        return Lookup::ValueMissing;
    }
    row->valueId = statement.ColumnInt64(1);
    row->type = statement.ColumnText(2);
    row->text = statement.ColumnText(3);
    return Lookup::Found;
}

// Serves the add and set operations. A non-null bytes pointer selects the blob insert, and then
// text and add are not looked at; otherwise add chooses between a new row and a change to an
// existing one.
RESULT DataStoreImpl::AddValueHelper(const std::string& keyPath, const std::string& valueName,
                                     const std::string& typeName, const std::string& text, const uint8_t* bytes,
                                     uint32_t byteCount, bool add)
{
    std::string path;
    std::string name;
    RESULT result = UpperValuePath(keyPath, valueName, &path, &name);
    if (Failed(result)) {
        return result;
    }
    ValueRow row;
    // One lookup supplies all that follows: whether the key exists, its id for an insert, and the
    // row id and type for an update.
    Lookup found = LookupValue(path, name, &row);
    if (found == Lookup::Error) {
        return LookupFailure("Value lookup");
    }
    if (found == Lookup::KeyMissing) {
        return LOG_RETURN(RESULT_DATASTORE_KEY_NOT_FOUND, "Key %s not found", path.c_str());
    }

    if (bytes != nullptr) {
        // Bytes are always added; a taken name fails on the unique pair.
        SqlStatement statement(Statement(kSqlInsertBlob));
        if (!statement.IsValid()) {
            return LOG_RETURN(RESULT_FAIL, "Preparing the Bytes insert failed: %s", sqlite3_errmsg(m_connection));
        }
        BindValueRow(statement, row.keyId, name, typeName);
        statement.BindBlob(4, bytes, byteCount);
        if (statement.Step() != SQLITE_DONE) {
            return LOG_RETURN(RESULT_FAIL, "Adding Bytes value %s to %s failed: %s", name.c_str(), path.c_str(),
                              sqlite3_errmsg(m_connection));
        }
        return LOG_RETURN(RESULT_OK, "");
    }

    // Stored texts never hold a double quote.
    std::string stored = ReplaceAll(text, "\"", "'");
    // From here on the replaced text is used: say "hi" is stored as say 'hi', so a later read does
    // not give back the double quotes.
    if (add) {
        // Checked ahead of the insert so that a taken name gets its own result; the unique pair
        // alone would yield only a general failure.
        if (found == Lookup::Found) {
            return LOG_RETURN_AT_LEVEL(RESULT_DATASTORE_VALUE_EXISTS, LOG_LEVEL_SPEW);
        }
        SqlStatement statement(Statement(kSqlInsertText));
        if (!statement.IsValid()) {
            return LOG_RETURN_AT_LEVEL(RESULT_FAIL, LOG_LEVEL_SPEW);
        }
        BindValueRow(statement, row.keyId, name, typeName);
        // An empty text passes the table's CHECK. Its length test gives 0, the null blob's test
        // gives NULL, 0 OR NULL is NULL, and SQLite rejects a row only when the CHECK is zero.
        statement.BindText(4, stored);
        if (statement.Step() != SQLITE_DONE) {
            return LOG_RETURN_AT_LEVEL(RESULT_FAIL, LOG_LEVEL_SPEW);
        }
        return LOG_RETURN(RESULT_OK, "");
    }

    if (found == Lookup::ValueMissing) {
        return LOG_RETURN(RESULT_DATASTORE_VALUE_NOT_FOUND, "Value %s of %s not found", name.c_str(), path.c_str());
    }
    // Setting never changes a type: a value added as Int32 cannot be set as Int64, nor as String.
    // It has to be deleted and added again for that.
    if (row.type != typeName) {
        return LOG_RETURN(RESULT_DATASTORE_TYPE_MISMATCH, "Value %s of %s is %s, not %s", name.c_str(), path.c_str(),
                          row.type.c_str(), typeName.c_str());
    }
    SqlStatement statement(Statement(kSqlUpdateText));
    if (!statement.IsValid()) {
        return LOG_RETURN_AT_LEVEL(RESULT_FAIL, LOG_LEVEL_SPEW);
    }
    // The row found by the lookup is addressed by its id, so the names need not be matched again.
    statement.BindInt64(1, row.valueId);
    statement.BindText(2, stored);
    if (statement.Step() != SQLITE_DONE) {
        return LOG_RETURN_AT_LEVEL(RESULT_FAIL, LOG_LEVEL_SPEW);
    }
    // Another connection on the file may have deleted the row meanwhile.
    if (sqlite3_changes(m_connection) == 0) {
        return LOG_RETURN(RESULT_DATASTORE_VALUE_NOT_FOUND, "Value %s of %s not found", name.c_str(), path.c_str());
    }
    return LOG_RETURN(RESULT_OK, "");
}

// Fetches the stored text for the typed getters and CopyValue. *text is written only after the row
// was found and its type accepted.
RESULT DataStoreImpl::GetValueHelper(const std::string& keyPath, const std::string& valueName,
                                     const std::string& typeName, std::string* text)
{
    std::string path;
    std::string name;
    RESULT result = UpperValuePath(keyPath, valueName, &path, &name);
    if (Failed(result)) {
        return result;
    }
    ValueRow row;
    Lookup found = LookupValue(path, name, &row);
    if (found == Lookup::Error) {
        return LookupFailure("Value query");
    }
    if (found == Lookup::KeyMissing) {
        return LOG_RETURN_AT_LEVEL(RESULT_DATASTORE_KEY_NOT_FOUND, LOG_LEVEL_SPEW);
    }
    if (found == Lookup::ValueMissing) {
        return LOG_RETURN_AT_LEVEL(RESULT_DATASTORE_VALUE_NOT_FOUND, LOG_LEVEL_SPEW);
    }
    // Comes before the type comparison, so a row with a type outside the table is refused even for
    // a String read, which would otherwise take it.
    if (m_typeTable.find(row.type) == m_typeTable.end()) {
        return LOG_RETURN(RESULT_FAIL, "Value %s of %s has the unknown type %s", name.c_str(), path.c_str(),
                          row.type.c_str());
    }
    // A String read takes the text of any text type; Bytes have no text.
    bool matches = (typeName == kStringType) ? row.type != kBytesType : row.type == typeName;
    // So an Int32 value can be read as a String, but a String value not as an Int32, whatever its
    // text looks like.
    if (!matches) {
        return LOG_RETURN(RESULT_DATASTORE_TYPE_MISMATCH, "Value %s of %s is %s, not %s", name.c_str(), path.c_str(),
                          row.type.c_str(), typeName.c_str());
    }
    *text = row.text;
    return LOG_RETURN(RESULT_OK, "");
}

// On success the caller owns *bytes and frees it with delete[]; on failure neither output is
// written.
RESULT DataStoreImpl::GetBlobValueHelper(const std::string& keyPath, const std::string& valueName, uint8_t** bytes,
                                         uint32_t* byteCount)
{
    std::string path;
    std::string name;
    RESULT result = UpperValuePath(keyPath, valueName, &path, &name);
    if (Failed(result)) {
        return result;
    }
    SqlStatement statement(Statement(kSqlLookupBlob));
    if (!statement.IsValid()) {
        return LookupFailure("Value query");
    }
    statement.BindText(1, path);
    statement.BindText(2, name);
    int rc = statement.Step();
    if (rc == SQLITE_DONE) {
        return LOG_RETURN(RESULT_DATASTORE_KEY_NOT_FOUND, "Key %s not found", path.c_str());
    }
    if (rc != SQLITE_ROW) {
        return LookupFailure("Value query");
    }
    if (statement.ColumnIsNull(1)) {
        return LOG_RETURN(RESULT_FAIL, "Value %s of %s not found", name.c_str(), path.c_str());
    }
    // The pointer belongs to SQLite and is valid only until the statement is stepped, reset or
    // finalized, hence the copy.
    const void* blob = statement.ColumnBlob(2);
    int count = statement.ColumnBytes(2);
    // For zero bytes this is still a non-null pointer, so success always hands out a buffer to
    // free. CopyValue depends on that to choose the blob insert.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[count > 0 ? count : 0]);
    if (count > 0 && blob != nullptr) {
        std::memcpy(copy.get(), blob, static_cast<size_t>(count));
    } else {
        count = 0;
    }
    *byteCount = static_cast<uint32_t>(count);
    *bytes = copy.release();
    return LOG_RETURN(RESULT_OK, "");
}

// --- Values: typed operations -----------------------------------------------

template <typename T>
RESULT DataStoreImpl::AddTyped(const char* typeName, const std::string& keyPath, const std::string& valueName,
                               const T& value)
{
    Guard guard(m_lock);
    RESULT result = CheckReady();
    if (Failed(result)) {
        return result;
    }
    // A null bytes pointer sends the helper down the text path, and the final true asks for a new
    // row.
    result = AddValueHelper(keyPath, valueName, typeName, ValueToText(value), nullptr, 0, true);
    return LOG_RETURN_AT_LEVEL(result, LOG_LEVEL_SPEW);
}

// Differs from AddTyped in the final false: the value must exist with the same type, and nothing
// is created.
template <typename T>
RESULT DataStoreImpl::SetTyped(const char* typeName, const std::string& keyPath, const std::string& valueName,
                               const T& value)
{
    Guard guard(m_lock);
    RESULT result = CheckReady();
    if (Failed(result)) {
        return result;
    }
    result = AddValueHelper(keyPath, valueName, typeName, ValueToText(value), nullptr, 0, false);
    return LOG_RETURN(result, "Set %s %s of %s", typeName, valueName.c_str(), keyPath.c_str());
}

// *value is changed only after the value was found with a fitting type, so a caller may preset a
// default and keep it on failure.
template <typename T>
RESULT DataStoreImpl::GetTyped(const char* typeName, const std::string& keyPath, const std::string& valueName, T* value)
{
    Guard guard(m_lock);
    RESULT result = CheckReady({value});
    if (Failed(result)) {
        return result;
    }
    std::string text;
    result = GetValueHelper(keyPath, valueName, typeName, &text);
    if (Failed(result)) {
        return LOG_RETURN_AT_LEVEL(result, LOG_LEVEL_SPEW);
    }
    TextToValue(text, value);
    return LOG_RETURN(RESULT_OK, "");
}

// Each use defines the add, set and get method of one type. The suffix also becomes the stored
// type name through #Suffix, so it has to appear in m_typeTable: Int8 gives AddValueInt8,
// SetValueInt8 and GetValueInt8, which all pass "Int8". ArgType is separate so that String can be
// passed by reference.
#define TAVRELO_DATASTORE_TYPED(Suffix, Type, ArgType)                                                              \
    RESULT DataStoreImpl::AddValue##Suffix(const std::string& keyPath, const std::string& valueName, ArgType value) \
    {                                                                                                               \
        return AddTyped(#Suffix, keyPath, valueName, value);                                                        \
    }                                                                                                               \
    RESULT DataStoreImpl::SetValue##Suffix(const std::string& keyPath, const std::string& valueName, ArgType value) \
    {                                                                                                               \
        return SetTyped(#Suffix, keyPath, valueName, value);                                                        \
    }                                                                                                               \
    RESULT DataStoreImpl::GetValue##Suffix(const std::string& keyPath, const std::string& valueName, Type* value)   \
    {                                                                                                               \
        return GetTyped(#Suffix, keyPath, valueName, value);                                                        \
    }

// Renaming a suffix here would also change the type name written to the file, and rows stored
// under the former name would no longer match.
TAVRELO_DATASTORE_TYPED(Int8, int8_t, int8_t)
TAVRELO_DATASTORE_TYPED(Uint8, uint8_t, uint8_t)
TAVRELO_DATASTORE_TYPED(Int16, int16_t, int16_t)
TAVRELO_DATASTORE_TYPED(Uint16, uint16_t, uint16_t)
TAVRELO_DATASTORE_TYPED(Int32, int32_t, int32_t)
TAVRELO_DATASTORE_TYPED(Uint32, uint32_t, uint32_t)
TAVRELO_DATASTORE_TYPED(Int64, int64_t, int64_t)
TAVRELO_DATASTORE_TYPED(Uint64, uint64_t, uint64_t)
TAVRELO_DATASTORE_TYPED(Float, float, float)
TAVRELO_DATASTORE_TYPED(Double, double, double)
TAVRELO_DATASTORE_TYPED(Bool, bool, bool)
TAVRELO_DATASTORE_TYPED(String, std::string, const std::string&)

#undef TAVRELO_DATASTORE_TYPED

RESULT DataStoreImpl::AddValueBytes(const std::string& keyPath, const std::string& valueName, uint32_t byteCount,
                                    const uint8_t* bytes)
{
    // The mutex is recursive, so SetValueBytes can call this while it holds the lock itself.
    Guard guard(m_lock);
    RESULT result = CheckReady();
    if (Failed(result)) {
        return result;
    }
    // A null buffer stores a Bytes value with an empty text, read back as
    // zero bytes.
    result = AddValueHelper(keyPath, valueName, kBytesType, std::string(), bytes, byteCount, true);
    return LOG_RETURN_AT_LEVEL(result, LOG_LEVEL_SPEW);
}

// Replaces by deleting and adding. Deleting a value that is not there succeeds, so unlike the
// typed setters this also creates a value, and it replaces one of any type. A missing key still
// fails in the add.
RESULT DataStoreImpl::SetValueBytes(const std::string& keyPath, const std::string& valueName, uint32_t byteCount,
                                    const uint8_t* bytes)
{
    Guard guard(m_lock);
    RESULT result = CheckReady();
    if (Failed(result)) {
        return result;
    }
    // Delete and add as one unit: a failed add keeps the old value.
    SqlTransaction transaction(m_connection);
    // Has to succeed before the delete: without an open transaction the delete would be committed
    // on its own and a failed add could not bring the value back.
    int rc = transaction.Begin();
    if (rc != SQLITE_OK) {
        return LOG_RETURN(RESULT_FAIL, "Unable to start a transaction: %d", rc);
    }
    result = DeleteValue(keyPath, valueName);
    if (Failed(result)) {
        return LOG_RETURN(result, "");
    }
    result = AddValueBytes(keyPath, valueName, byteCount, bytes);
    if (Failed(result)) {
        return LOG_RETURN(result, "");
    }
    // Until this succeeds the old value is still the one in the file.
    rc = transaction.Commit();
    if (rc != SQLITE_OK) {
        return LOG_RETURN(RESULT_FAIL, "Unable to commit Bytes value %s: %d", valueName.c_str(), rc);
    }
    return LOG_RETURN(RESULT_OK, "");
}

RESULT DataStoreImpl::GetValueBytes(const std::string& keyPath, const std::string& valueName, uint32_t* byteCount,
                                    uint8_t** bytes)
{
    Guard guard(m_lock);
    RESULT result = CheckReady({byteCount, bytes});
    if (Failed(result)) {
        return result;
    }
    // The helper takes the buffer before the count, the reverse of this method's own order. The
    // caller releases the buffer with delete[].
    result = GetBlobValueHelper(keyPath, valueName, bytes, byteCount);
    return LOG_RETURN_AT_LEVEL(result, LOG_LEVEL_SPEW);
}

// --- Values: management -----------------------------------------------------

RESULT DataStoreImpl::DeleteValue(const std::string& keyPath, const std::string& valueName)
{
    Guard guard(m_lock);
    std::string path;
    std::string name;
    RESULT result = EnterValue(keyPath, valueName, &path, &name);
    if (Failed(result)) {
        return result;
    }
    SqlStatement statement(Statement(kSqlDeleteValue));
    if (!statement.IsValid()) {
        return LOG_RETURN(RESULT_DATASTORE_VALUE_QUERY_FAILED, "%s", sqlite3_errmsg(m_connection));
    }
    statement.BindText(1, path);
    statement.BindText(2, name);
    // Matching no row also ends in SQLITE_DONE, so deleting from a missing key or a missing value
    // is a success. SetValueBytes relies on that.
    if (statement.Step() != SQLITE_DONE) {
        return LOG_RETURN(RESULT_DATASTORE_VALUE_QUERY_FAILED, "Deleting value %s of %s failed: %s", name.c_str(),
                          path.c_str(), sqlite3_errmsg(m_connection));
    }
    return LOG_RETURN(RESULT_OK, "");
}

RESULT DataStoreImpl::GetValueExists(const std::string& keyPath, const std::string& valueName, bool* exists)
{
    Guard guard(m_lock);
    RESULT result = CheckReady({exists});
    if (Failed(result)) {
        return result;
    }
    *exists = false;
    std::string path;
    std::string name;
    result = UpperValuePath(keyPath, valueName, &path, &name);
    if (Failed(result)) {
        return result;
    }
    ValueRow row;
    Lookup found = LookupValue(path, name, &row);
    // A missing key is a failure, while a missing value under an existing key is a success with
    // *exists false.
    if (found == Lookup::KeyMissing) {
        return LOG_RETURN_AT_LEVEL(RESULT_DATASTORE_KEY_NOT_FOUND, LOG_LEVEL_SPEW);
    }
    *exists = (found == Lookup::Found);
    return LOG_RETURN(RESULT_OK, "");
}

// Appends the names in their stored, upper-cased form and does not clear *names first. A missing
// key adds nothing and is not an error.
RESULT DataStoreImpl::GetValueNames(const std::string& keyPath, std::vector<std::string>* names)
{
    Guard guard(m_lock);
    std::string path;
    RESULT result = EnterKey(keyPath, &path, {names});
    if (Failed(result)) {
        return result;
    }
    SqlStatement statement(Statement(kSqlValueNames));
    if (!statement.IsValid()) {
        return LOG_RETURN(RESULT_OK, "");
    }
    statement.BindText(1, path);
    while (statement.Step() == SQLITE_ROW) {
        names->push_back(statement.ColumnText(0));
    }
    return LOG_RETURN(RESULT_OK, "");
}

RESULT DataStoreImpl::GetValueType(const std::string& keyPath, const std::string& valueName, int32_t* typeCode,
                                   std::string* typeName)
{
    Guard guard(m_lock);
    std::string path;
    std::string name;
    RESULT result = EnterValue(keyPath, valueName, &path, &name, {typeCode, typeName});
    if (Failed(result)) {
        return result;
    }
    ValueRow row;
    Lookup found = LookupValue(path, name, &row);
    if (found == Lookup::Error) {
        return LookupFailure("Type query");
    }
    if (found == Lookup::KeyMissing) {
        return LOG_RETURN(RESULT_DATASTORE_KEY_NOT_FOUND, "Key %s not found", path.c_str());
    }
    if (found == Lookup::ValueMissing) {
        return LOG_RETURN(RESULT_DATASTORE_VALUE_QUERY_FAILED, "Value %s of %s not found", name.c_str(), path.c_str());
    }
    *typeName = row.type;
    // The name is handed out before the code is looked up. For a type outside the table the caller
    // therefore gets the name together with a failure, and *typeCode stays as it was.
    auto code = m_typeTable.find(row.type);
    if (code == m_typeTable.end()) {
        return LOG_RETURN(RESULT_FAIL, "Unknown value type %s", row.type.c_str());
    }
    *typeCode = code->second;
    return LOG_RETURN(RESULT_OK, "");
}

// Copies one value under the same name and type to another existing key. A name already taken at
// the destination is refused, which includes copying a value onto its own key.
RESULT DataStoreImpl::CopyValue(const std::string& sourceKeyPath, const std::string& valueName,
                                const std::string& destinationKeyPath)
{
    // Held over the read and the write, so no other thread using this store can change the value
    // in between.
    Guard guard(m_lock);
    int32_t typeCode = 0;
    std::string typeName;
    RESULT result = GetValueType(sourceKeyPath, valueName, &typeCode, &typeName);
    if (Failed(result)) {
        return LOG_RETURN(result, "");
    }
    if (typeCode == kBytesTypeCode) {
        uint32_t count = 0;
        uint8_t* bytes = nullptr;
        result = GetValueBytes(sourceKeyPath, valueName, &count, &bytes);
        if (Failed(result)) {
            return LOG_RETURN(result, "");
        }
        // Takes over the buffer at once, so it is freed however the add below ends.
        std::unique_ptr<uint8_t[]> owned(bytes);
        result = AddValueHelper(destinationKeyPath, valueName, typeName, std::string(), owned.get(), count, true);
        return LOG_RETURN(result, "");
    }
    std::string text;
    // Asks for the type just read from the row, so the type check passes and the text comes back
    // unconverted.
    result = GetValueHelper(sourceKeyPath, valueName, typeName, &text);
    if (Failed(result)) {
        return LOG_RETURN(result, "");
    }
    result = AddValueHelper(destinationKeyPath, valueName, typeName, text, nullptr, 0, true);
    return LOG_RETURN(result, "");
}

// --- Export and import ------------------------------------------------------

RESULT DataStoreImpl::ExportKey(const std::string& keyPath, std::ostream& stream)
{
    // Writes the subtree as one record per value, in the format that ParseImportStream reads. The
    // target's own path is left out, so the data can be imported under a different key.
    Guard guard(m_lock);
    std::string path;
    RESULT result = EnterWholeKey(keyPath, &path);
    if (Failed(result)) {
        return result;
    }
    SqlStatement statement(Statement(kSqlExport));
    if (!statement.IsValid()) {
        return RESULT_OK;
    }
    BindSubtree(statement, path);

    // Built whole first: a value that the format cannot carry refuses the
    // export before anything reaches the stream.
    std::string out;
    int rc;
    while ((rc = statement.Step()) == SQLITE_ROW) {
        // Every selected key begins with the path, so cutting that many characters leaves "" for
        // the key itself and "/B" for its child "A/B" when "A" is exported.
        std::string relative = statement.ColumnText(0).substr(path.size());
        std::string type = statement.ColumnText(1);
        std::string name = statement.ColumnText(2);
        // The reader splits these fields at "|" and has no escape for it, so such a name would
        // shift the fields behind it.
        if (relative.find('|') != std::string::npos || type.find('|') != std::string::npos ||
            name.find('|') != std::string::npos) {
            return LOG_RETURN(RESULT_FAIL, "Value %s of %s%s cannot be exported: '|' in a name", name.c_str(),
                              path.c_str(), relative.c_str());
        }
        out += relative;
        out += '|';
        out += type;
        out += '|';
        out += name;
        out += '|';
        // Bytes are written with their length, so they need no check for the marks. A value of the
        // bytes abc is written as 3|abc and then the end mark.
        if (type == kBytesType) {
            const void* blob = statement.ColumnBlob(4);
            int count = statement.ColumnBytes(4);
            out += std::to_string(count);
            out += '|';
            if (count > 0) {
                out.append(static_cast<const char*>(blob), static_cast<size_t>(count));
            }
        } else {
            std::string text = statement.ColumnText(3);
            // A text ends at its first "!" when read back, so one inside it would cut the value
            // short.
            if (text.find('!') != std::string::npos) {
                return LOG_RETURN(RESULT_FAIL, "Value %s of %s%s cannot be exported: '!' in its text", name.c_str(),
                                  path.c_str(), relative.c_str());
            }
            out += text;
        }
        out += '!';
    }
    // The loop also ends on an error. Only SQLITE_DONE means that all rows were seen, and a
    // partial result never reaches the stream.
    if (rc != SQLITE_DONE) {
        return LOG_RETURN(RESULT_FAIL, "Export query failed: %s", sqlite3_errmsg(m_connection));
    }
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!stream) {
        return LOG_RETURN(RESULT_FAIL, "Writing the export of %s failed", path.c_str());
    }
    return LOG_RETURN(RESULT_OK, "");
}

// Adds one key if it is missing. Its parent must exist already, which ImportKey ensures by calling
// this in sorted order. *sqliteCode is written only on failure.
RESULT DataStoreImpl::EnsureImportKey(const std::string& keyPath, int* sqliteCode)
{
    int64_t id = FindKeyId(keyPath);
    if (id > 0) {
        return RESULT_OK;  // an ancestor of the target key that exists already
    }
    int64_t parentId = 0;
    size_t slash = keyPath.rfind('/');
    // The parent is looked up only when the key is known to be missing; a path without "/" keeps
    // parent id 0 and becomes a root key.
    if (id == 0 && slash != std::string::npos) {
        parentId = FindKeyId(keyPath.substr(0, slash));
    }
    SqlStatement statement(Statement(kSqlAddKey));
    // Four refusals in one: a failed lookup of the key, a failed lookup of the parent, a nested
    // path whose parent is not there, and an insert that could not be prepared.
    if (id < 0 || parentId < 0 || (slash != std::string::npos && parentId == 0) || !statement.IsValid()) {
        *sqliteCode = sqlite3_errcode(m_connection);
        return RESULT_FAIL;
    }
    statement.BindText(1, keyPath);
    statement.BindInt64(2, parentId);
    if (statement.Step() != SQLITE_DONE) {
        *sqliteCode = sqlite3_errcode(m_connection);
        return RESULT_FAIL;
    }
    return RESULT_OK;
}

// Parses the whole stream first, then creates the keys and values in one transaction. The target
// must not exist yet, but its ancestors may; missing ones are created.
RESULT DataStoreImpl::ImportKey(const std::string& keyPath, std::istream& stream)
{
    Guard guard(m_lock);
    std::string target;
    RESULT result = EnterWholeKey(keyPath, &target);
    if (Failed(result)) {
        return result;
    }
    bool exists = false;
    GetKeyExists(target, &exists);
    if (exists) {
        // An import always goes into a new key.
        return LOG_RETURN_AT_LEVEL(RESULT_DATASTORE_ADD_KEY_FAILED, LOG_LEVEL_SPEW);
    }
    StartTransaction();

    std::vector<ImportRecord> records;
    std::string error;
    if (!ParseImportStream(stream, &records, &error)) {
        return LOG_RETURN(RESULT_FAIL, "Import into %s refused: %s", target.c_str(), error.c_str());
    }
    // An empty stream is a success that writes nothing: not even the target key is created.
    if (records.empty()) {
        FinishTransaction();
        return LOG_RETURN(RESULT_OK, "");
    }

    // Every key that a record names, with its ancestors; byte order puts a
    // parent before the keys below it.
    std::set<std::string> paths;
    for (const ImportRecord& record : records) {
        std::string path = target + record.relativePath;
        // Collects each prefix that ends before a "/". Target "X/Y" with relative path "/B/C"
        // yields "X", "X/Y", "X/Y/B" and finally "X/Y/B/C". The set drops the repeats between
        // records.
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            paths.insert(path.substr(0, slash));
        }
        paths.insert(path);
    }

    // All or nothing: any failure rolls back every key and value so far.
    SqlTransaction transaction(m_connection);
    int rc = transaction.Begin();
    if (rc != SQLITE_OK) {
        return LOG_RETURN(RESULT_FAIL, "1-sqlite3_exec failed %d", rc);
    }
    for (const std::string& path : paths) {
        // rc is handed in to receive the SQLite code of a failure and is left unchanged on
        // success.
        if (Failed(EnsureImportKey(path, &rc))) {
            return LOG_RETURN(RESULT_FAIL, "1-sqlite3_exec failed %d", rc);
        }
    }
    for (const ImportRecord& record : records) {
        // All keys exist by now, so an id that is not positive means that the lookup failed.
        int64_t keyId = FindKeyId(target + record.relativePath);
        SqlStatement statement(Statement(record.isBytes ? kSqlInsertBlob : kSqlInsertText));
        if (!statement.IsValid() || keyId <= 0) {
            rc = sqlite3_errcode(m_connection);
            return record.isBytes ? LOG_RETURN(RESULT_FAIL, "1-sqlite3_prepare_v2 failed %d", rc)
                                  : LOG_RETURN(RESULT_FAIL, "2-sqlite3_exec failed %d", rc);
        }
        // Two records with the same key and value name collide on the unique pair at the second
        // insert, and then the whole import is undone.
        BindValueRow(statement, keyId, record.valueName, record.typeName);
        if (record.isBytes) {
            statement.BindBlob(4, record.bytes.data(), static_cast<uint32_t>(record.bytes.size()));
            if (statement.Step() != SQLITE_DONE) {
                return LOG_RETURN(RESULT_FAIL, "1-sqlite3_step failed");
            }
        } else {
            statement.BindText(4, record.text);
            if (statement.Step() != SQLITE_DONE) {
                return LOG_RETURN(RESULT_FAIL, "2-sqlite3_exec failed %d", sqlite3_errcode(m_connection));
            }
        }
    }
    rc = transaction.Commit();
    if (rc != SQLITE_OK) {
        return LOG_RETURN(RESULT_FAIL, "Committing the import of %s failed: %d", target.c_str(), rc);
    }
    FinishTransaction();
    return LOG_RETURN(RESULT_OK, "");
}

// Appends the key, its values and then its child keys, calling itself for each child. It uses the
// public getters, which lock again; the recursive mutex allows that.
void DataStoreImpl::AppendKeyXml(const std::string& keyPath, int depth, std::string* xml)
{
    if (depth == 0) {
        *xml += "<?xml version=\"1.0\"?>\r\n";
    }
    bool exists = false;
    GetKeyExists(keyPath, &exists);
    // At depth 0 the XML declaration has already been written, so a missing key produces that line
    // alone.
    if (!exists) {
        return;
    }
    // Four spaces per level: a key at depth 2 is indented by 8, and its values by 12.
    const std::string indent(static_cast<size_t>(depth) * 4, ' ');
    const std::string element = XmlElementName(keyPath);
    *xml += indent + "<" + element + ">\r\n";

    std::vector<std::string> names;
    GetValueNames(keyPath, &names);
    for (const std::string& name : names) {
        std::string text;
        // A String read accepts any text type, so numbers appear as their stored text. Bytes are
        // refused by it, and their element is written empty.
        if (Failed(GetValueString(keyPath, name, &text))) {
            text.clear();
        }
        const std::string valueElement = XmlElementName(name);
        *xml +=
            indent + "    <" + valueElement + ">" + XmlEscapeText(text) + indent + "    </" + valueElement + ">\r\n";
    }

    std::vector<std::string> children;
    // The full list is gathered before the recursion, because the calls below run the same cached
    // child query again.
    GetKeys(keyPath, &children);
    for (const std::string& child : children) {
        // The child comes as a full path, which the lookups need; XmlElementName cuts it down to
        // the last part.
        AppendKeyXml(child, depth + 1, xml);
    }
    *xml += indent + "</" + element + ">\r\n";
}

RESULT DataStoreImpl::ExportKeyXml(const std::string& keyPath, std::string* xml)
{
    // Held for the whole walk, so other threads using this store cannot change keys between the
    // many small reads.
    Guard guard(m_lock);
    if (xml == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    // The text is added to whatever *xml already holds, so a caller wanting just this document
    // passes an empty string.
    AppendKeyXml(keyPath, 0, xml);
    return LOG_RETURN(RESULT_OK, "");
}

}  // namespace tavrelo
