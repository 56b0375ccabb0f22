#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace tavrelo {

// Hierarchical key-value store in one SQLite file. Keys are paths of names
// joined by "/"; every key holds named, typed values. Key paths and value
// names are case-insensitive (stored upper-cased). A key path may not hold
// "'" or a double quote; a single name may not hold "/" either.
//
// One store may be used from several threads at once: every operation runs
// as a whole under the store's own lock.
class IDataStore : public virtual IRefCount {
public:
    // Opens the file, or creates it with the schema when it does not exist.
    // A file is refused and left untouched when SQLite finds it damaged or
    // it is not a store of this schema (RESULT_DATASTORE_CORRUPT), when it is
    // a store of a later schema (RESULT_DATASTORE_NEWER_VERSION), while
    // another connection holds it (RESULT_DATASTORE_BUSY), or when it cannot
    // be opened or read now (RESULT_DATASTORE_OPEN_FAILED); the file cannot
    // be made (RESULT_DATASTORE_CREATE_FAILED).
    virtual RESULT Initialize() = 0;
    // No-ops kept for callers that bracket their work; every operation is
    // atomic by itself.
    virtual RESULT StartTransaction() = 0;
    virtual RESULT FinishTransaction() = 0;
    // Creates parentKeyPath + "/" + name, or the root key name when
    // parentKeyPath is empty.
    virtual RESULT AddKey(const std::string& parentKeyPath, const std::string& name) = 0;
    // Deletes the key, every key below it and all their values.
    virtual RESULT DeleteKey(const std::string& keyPath) = 0;
    virtual RESULT DeleteEverythingFromDatastore() = 0;

    // Adds a value that does not exist yet.
    virtual RESULT AddValueInt8(const std::string& keyPath, const std::string& valueName, int8_t value) = 0;
    virtual RESULT AddValueUint8(const std::string& keyPath, const std::string& valueName, uint8_t value) = 0;
    virtual RESULT AddValueInt16(const std::string& keyPath, const std::string& valueName, int16_t value) = 0;
    virtual RESULT AddValueUint16(const std::string& keyPath, const std::string& valueName, uint16_t value) = 0;
    virtual RESULT AddValueInt32(const std::string& keyPath, const std::string& valueName, int32_t value) = 0;
    virtual RESULT AddValueUint32(const std::string& keyPath, const std::string& valueName, uint32_t value) = 0;
    virtual RESULT AddValueInt64(const std::string& keyPath, const std::string& valueName, int64_t value) = 0;
    virtual RESULT AddValueUint64(const std::string& keyPath, const std::string& valueName, uint64_t value) = 0;
    virtual RESULT AddValueFloat(const std::string& keyPath, const std::string& valueName, float value) = 0;
    virtual RESULT AddValueDouble(const std::string& keyPath, const std::string& valueName, double value) = 0;
    virtual RESULT AddValueBool(const std::string& keyPath, const std::string& valueName, bool value) = 0;
    virtual RESULT AddValueString(const std::string& keyPath, const std::string& valueName,
                                  const std::string& value) = 0;
    // The bytes are copied during the call.
    virtual RESULT AddValueBytes(const std::string& keyPath, const std::string& valueName, uint32_t byteCount,
                                 const uint8_t* bytes) = 0;

    // A value that does not exist is not an error.
    virtual RESULT DeleteValue(const std::string& keyPath, const std::string& valueName) = 0;
    virtual RESULT GetKeyExists(const std::string& keyPath, bool* exists) = 0;
    virtual RESULT GetValueExists(const std::string& keyPath, const std::string& valueName, bool* exists) = 0;
    // Appends the whole paths of the key's direct children (of the root keys
    // for an empty path); the list is not cleared.
    virtual RESULT GetKeys(const std::string& keyPath, std::vector<std::string>* keys) = 0;
    // Appends the key's value names; the list is not cleared.
    virtual RESULT GetValueNames(const std::string& keyPath, std::vector<std::string>* names) = 0;

    // The out value is written only on success.
    virtual RESULT GetValueInt8(const std::string& keyPath, const std::string& valueName, int8_t* value) = 0;
    virtual RESULT GetValueUint8(const std::string& keyPath, const std::string& valueName, uint8_t* value) = 0;
    virtual RESULT GetValueInt16(const std::string& keyPath, const std::string& valueName, int16_t* value) = 0;
    virtual RESULT GetValueUint16(const std::string& keyPath, const std::string& valueName, uint16_t* value) = 0;
    virtual RESULT GetValueInt32(const std::string& keyPath, const std::string& valueName, int32_t* value) = 0;
    virtual RESULT GetValueUint32(const std::string& keyPath, const std::string& valueName, uint32_t* value) = 0;
    virtual RESULT GetValueInt64(const std::string& keyPath, const std::string& valueName, int64_t* value) = 0;
    virtual RESULT GetValueUint64(const std::string& keyPath, const std::string& valueName, uint64_t* value) = 0;
    virtual RESULT GetValueFloat(const std::string& keyPath, const std::string& valueName, float* value) = 0;
    virtual RESULT GetValueDouble(const std::string& keyPath, const std::string& valueName, double* value) = 0;
    virtual RESULT GetValueBool(const std::string& keyPath, const std::string& valueName, bool* value) = 0;
    // Reads the text of a value of any text type (an Int32 gives its decimal).
    virtual RESULT GetValueString(const std::string& keyPath, const std::string& valueName, std::string* value) = 0;
    // On success *bytes is a new array (new[]) that the caller frees with
    // delete[].
    virtual RESULT GetValueBytes(const std::string& keyPath, const std::string& valueName, uint32_t* byteCount,
                                 uint8_t** bytes) = 0;
    // Type codes: Int8 0, Uint8 1, Int16 2, Uint16 3, Int32 4, Uint32 5,
    // Int64 6, Uint64 7, Float 8, Double 9, Bool 10, String 11, Bytes 12.
    virtual RESULT GetValueType(const std::string& keyPath, const std::string& valueName, int32_t* typeCode,
                                std::string* typeName) = 0;
    // Adds to the destination key a value of the same name, type and content.
    virtual RESULT CopyValue(const std::string& sourceKeyPath, const std::string& valueName,
                             const std::string& destinationKeyPath) = 0;

    // Changes an existing value of that type.
    virtual RESULT SetValueInt8(const std::string& keyPath, const std::string& valueName, int8_t value) = 0;
    virtual RESULT SetValueUint8(const std::string& keyPath, const std::string& valueName, uint8_t value) = 0;
    virtual RESULT SetValueInt16(const std::string& keyPath, const std::string& valueName, int16_t value) = 0;
    virtual RESULT SetValueUint16(const std::string& keyPath, const std::string& valueName, uint16_t value) = 0;
    virtual RESULT SetValueInt32(const std::string& keyPath, const std::string& valueName, int32_t value) = 0;
    virtual RESULT SetValueUint32(const std::string& keyPath, const std::string& valueName, uint32_t value) = 0;
    virtual RESULT SetValueInt64(const std::string& keyPath, const std::string& valueName, int64_t value) = 0;
    virtual RESULT SetValueUint64(const std::string& keyPath, const std::string& valueName, uint64_t value) = 0;
    virtual RESULT SetValueFloat(const std::string& keyPath, const std::string& valueName, float value) = 0;
    virtual RESULT SetValueDouble(const std::string& keyPath, const std::string& valueName, double value) = 0;
    virtual RESULT SetValueBool(const std::string& keyPath, const std::string& valueName, bool value) = 0;
    virtual RESULT SetValueString(const std::string& keyPath, const std::string& valueName,
                                  const std::string& value) = 0;
    // Replaces a value of any type, or adds it when there is none.
    virtual RESULT SetValueBytes(const std::string& keyPath, const std::string& valueName, uint32_t byteCount,
                                 const uint8_t* bytes) = 0;

    // Writes every value of the key's subtree as "path|type|name|text!"
    // records (Bytes: "path|Bytes|name|count|<bytes>!").
    virtual RESULT ExportKey(const std::string& keyPath, std::ostream& stream) = 0;
    // Reads such a stream into a new key; all or nothing.
    virtual RESULT ImportKey(const std::string& keyPath, std::istream& stream) = 0;
    // Appends the key's subtree as indented XML.
    virtual RESULT ExportKeyXml(const std::string& keyPath, std::string* xml) = 0;
};

}  // namespace tavrelo
