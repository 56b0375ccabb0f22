#pragma once

#include "IDataStore.h"

#include <chrono>
#include <string>

namespace tavrelo {

class DataStore {
public:
    // Makes a store for filePath (UTF-8) without touching the file; the
    // caller calls IDataStore::Initialize next and releases the store when
    // that fails.
    static RESULT CreateInstance(const std::string& filePath, IDataStore** out);
    // The same with the longest time one call waits for another connection
    // (another process or store object on the file) to let the file go.
    static RESULT CreateInstance(const std::string& filePath, std::chrono::milliseconds busyTimeout, IDataStore** out);
};

}  // namespace tavrelo
