#pragma once

#include "IDataStore.h"
#include "IRefCountImpl.h"

#include <chrono>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrelo {

class DataStoreImpl : public IDataStore, public IRefCountImpl {
public:
    DataStoreImpl(const std::string& filePath, std::chrono::milliseconds busyTimeout,
                  std::chrono::milliseconds initializeBusyTimeout);
    ~DataStoreImpl() override;

    RESULT Initialize() override;
    RESULT StartTransaction() override;
    RESULT FinishTransaction() override;
    RESULT AddKey(const std::string& parentKeyPath, const std::string& name) override;
    RESULT DeleteKey(const std::string& keyPath) override;
    RESULT DeleteEverythingFromDatastore() override;

    RESULT AddValueInt8(const std::string& keyPath, const std::string& valueName, int8_t value) override;
    RESULT AddValueUint8(const std::string& keyPath, const std::string& valueName, uint8_t value) override;
    RESULT AddValueInt16(const std::string& keyPath, const std::string& valueName, int16_t value) override;
    RESULT AddValueUint16(const std::string& keyPath, const std::string& valueName, uint16_t value) override;
    RESULT AddValueInt32(const std::string& keyPath, const std::string& valueName, int32_t value) override;
    RESULT AddValueUint32(const std::string& keyPath, const std::string& valueName, uint32_t value) override;
    RESULT AddValueInt64(const std::string& keyPath, const std::string& valueName, int64_t value) override;
    RESULT AddValueUint64(const std::string& keyPath, const std::string& valueName, uint64_t value) override;
    RESULT AddValueFloat(const std::string& keyPath, const std::string& valueName, float value) override;
    RESULT AddValueDouble(const std::string& keyPath, const std::string& valueName, double value) override;
    RESULT AddValueBool(const std::string& keyPath, const std::string& valueName, bool value) override;
    RESULT AddValueString(const std::string& keyPath, const std::string& valueName, const std::string& value) override;
    RESULT AddValueBytes(const std::string& keyPath, const std::string& valueName, uint32_t byteCount,
                         const uint8_t* bytes) override;

    RESULT DeleteValue(const std::string& keyPath, const std::string& valueName) override;
    RESULT GetKeyExists(const std::string& keyPath, bool* exists) override;
    RESULT GetValueExists(const std::string& keyPath, const std::string& valueName, bool* exists) override;
    RESULT GetKeys(const std::string& keyPath, std::vector<std::string>* keys) override;
    RESULT GetValueNames(const std::string& keyPath, std::vector<std::string>* names) override;

    RESULT GetValueInt8(const std::string& keyPath, const std::string& valueName, int8_t* value) override;
    RESULT GetValueUint8(const std::string& keyPath, const std::string& valueName, uint8_t* value) override;
    RESULT GetValueInt16(const std::string& keyPath, const std::string& valueName, int16_t* value) override;
    RESULT GetValueUint16(const std::string& keyPath, const std::string& valueName, uint16_t* value) override;
    RESULT GetValueInt32(const std::string& keyPath, const std::string& valueName, int32_t* value) override;
    RESULT GetValueUint32(const std::string& keyPath, const std::string& valueName, uint32_t* value) override;
    RESULT GetValueInt64(const std::string& keyPath, const std::string& valueName, int64_t* value) override;
    RESULT GetValueUint64(const std::string& keyPath, const std::string& valueName, uint64_t* value) override;
    RESULT GetValueFloat(const std::string& keyPath, const std::string& valueName, float* value) override;
    RESULT GetValueDouble(const std::string& keyPath, const std::string& valueName, double* value) override;
    RESULT GetValueBool(const std::string& keyPath, const std::string& valueName, bool* value) override;
    RESULT GetValueString(const std::string& keyPath, const std::string& valueName, std::string* value) override;
    RESULT GetValueBytes(const std::string& keyPath, const std::string& valueName, uint32_t* byteCount,
                         uint8_t** bytes) override;
    RESULT GetValueType(const std::string& keyPath, const std::string& valueName, int32_t* typeCode,
                        std::string* typeName) override;
    RESULT CopyValue(const std::string& sourceKeyPath, const std::string& valueName,
                     const std::string& destinationKeyPath) override;

    RESULT SetValueInt8(const std::string& keyPath, const std::string& valueName, int8_t value) override;
    RESULT SetValueUint8(const std::string& keyPath, const std::string& valueName, uint8_t value) override;
    RESULT SetValueInt16(const std::string& keyPath, const std::string& valueName, int16_t value) override;
    RESULT SetValueUint16(const std::string& keyPath, const std::string& valueName, uint16_t value) override;
    RESULT SetValueInt32(const std::string& keyPath, const std::string& valueName, int32_t value) override;
    RESULT SetValueUint32(const std::string& keyPath, const std::string& valueName, uint32_t value) override;
    RESULT SetValueInt64(const std::string& keyPath, const std::string& valueName, int64_t value) override;
    RESULT SetValueUint64(const std::string& keyPath, const std::string& valueName, uint64_t value) override;
    RESULT SetValueFloat(const std::string& keyPath, const std::string& valueName, float value) override;
    RESULT SetValueDouble(const std::string& keyPath, const std::string& valueName, double value) override;
    RESULT SetValueBool(const std::string& keyPath, const std::string& valueName, bool value) override;
    RESULT SetValueString(const std::string& keyPath, const std::string& valueName, const std::string& value) override;
    RESULT SetValueBytes(const std::string& keyPath, const std::string& valueName, uint32_t byteCount,
                         const uint8_t* bytes) override;

    RESULT ExportKey(const std::string& keyPath, std::ostream& stream) override;
    RESULT ImportKey(const std::string& keyPath, std::istream& stream) override;
    RESULT ExportKeyXml(const std::string& keyPath, std::string* xml) override;

private:
    // What one lookup of (key path, value name) found.
    enum class Lookup { Error, KeyMissing, ValueMissing, Found };
    struct ValueRow {
        int64_t keyId = 0;
        int64_t valueId = 0;
        std::string type;
        std::string text;
    };

    // The one writer: a text value when bytes is null, otherwise a Bytes
    // value (always added).
    RESULT AddValueHelper(const std::string& keyPath, const std::string& valueName, const std::string& typeName,
                          const std::string& text, const uint8_t* bytes, uint32_t byteCount, bool add);
    RESULT GetValueHelper(const std::string& keyPath, const std::string& valueName, const std::string& typeName,
                          std::string* text);
    RESULT GetBlobValueHelper(const std::string& keyPath, const std::string& valueName, uint8_t** bytes,
                              uint32_t* byteCount);

    template <typename T>
    RESULT AddTyped(const char* typeName, const std::string& keyPath, const std::string& valueName, const T& value);
    template <typename T>
    RESULT SetTyped(const char* typeName, const std::string& keyPath, const std::string& valueName, const T& value);
    template <typename T>
    RESULT GetTyped(const char* typeName, const std::string& keyPath, const std::string& valueName, T* value);

    // The entry checks of the public operations: the store is initialised
    // and every out-pointer in `outs` is set; EnterKey and EnterValue then
    // upper-case and check the path (and value name).
    RESULT CheckReady(std::initializer_list<const void*> outs = {});
    RESULT EnterKey(const std::string& keyPath, std::string* path, std::initializer_list<const void*> outs = {});
    RESULT EnterValue(const std::string& keyPath, const std::string& valueName, std::string* path, std::string* name,
                      std::initializer_list<const void*> outs = {});
    // EnterKey for export and import, which work on one named key (and its
    // subtree): the empty path, the root, is refused first.
    RESULT EnterWholeKey(const std::string& keyPath, std::string* path);

    // Paths and names are upper-cased already.
    Lookup LookupValue(const std::string& keyPath, const std::string& valueName, ValueRow* row);
    // 0 when the key does not exist (no row has id 0), -1 on a query error.
    int64_t FindKeyId(const std::string& keyPath);
    // Runs a statement over a key and its subtree (BindSubtree); SQLITE_OK or
    // the connection's error code.
    int StepSubtree(const char* sql, const std::string& path);
    RESULT EnsureImportKey(const std::string& keyPath, int* sqliteCode);
    void AppendKeyXml(const std::string& keyPath, int depth, std::string* xml);

    // Prepared once per connection and reused; null when it cannot be
    // prepared.
    sqlite3_stmt* Statement(const char* sql);
    int Exec(const char* sql);
    void CloseConnection();
    // The busy handler of the connection: retries in short steps until the
    // busy time-out has passed since the statement's first try.
    static int WaitWhileBusy(void* store, int attempt);
    void WaitForOtherConnections();
    // Another connection held the file past the busy time-out.
    RESULT BusyResult() const;
    // A value look-up that failed: RESULT_DATASTORE_BUSY while another
    // connection holds the file, else RESULT_FAIL; logged with `what`.
    RESULT LookupFailure(const char* what) const;
    // What a failed first read of the file (SQLite code `rc`) says about it:
    // damaged or of another schema, held by another connection, or not
    // readable now. Logged with `what`.
    RESULT FirstReadFailure(int rc, const char* what) const;
    // Opens m_connection on the file, read-write where the file allows it;
    // an SQLite code.
    int OpenConnection();
    // Opens the file when it exists, else makes it with the schema.
    RESULT OpenOrCreate();
    // Checks the open file's schema version; a file that holds nothing (no
    // schema, no page beyond the first) gets the schema first.
    RESULT CheckExistingFile();
    // The open file's schema version into *version; *noSchemaYet when the
    // file holds nothing yet. Logs nothing but a file whose schema is lost.
    RESULT ReadSchemaVersion(int* version, bool* noSchemaYet);
    // SQLITE_OK with *empty set when the file holds no schema and nothing
    // else, *dataWithoutSchema when it holds pages of data but no schema;
    // or the failing SQLite code.
    int SchemaIsEmpty(bool* empty, bool* dataWithoutSchema);
    // RESULT_DATASTORE_CORRUPT, logged, for a file that holds data without a
    // schema.
    RESULT LostSchemaResult() const;
    // Writes the schema in one exclusive transaction unless the file holds
    // one by then.
    RESULT WriteSchemaIfMissing();

    bool m_initialized = false;
    const std::string m_filePath;
    const std::chrono::milliseconds m_busyTimeout;
    const std::chrono::milliseconds m_initializeBusyTimeout;
    // The wait of the busy handler: m_initializeBusyTimeout during
    // Initialize, m_busyTimeout otherwise. Under m_lock.
    std::chrono::milliseconds m_waitLimit;
    // When the statement now waiting for another connection first found the
    // file locked; only the busy handler uses it.
    std::chrono::steady_clock::time_point m_busySince;
    sqlite3* m_connection = nullptr;
    std::map<std::string, int32_t> m_typeTable;
    // Makes every operation one unit against other threads on this store.
    std::recursive_mutex m_lock;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

}  // namespace tavrelo
