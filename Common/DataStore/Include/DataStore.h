#pragma once

#include "IDataStore.h"

#include <string>

namespace tavrelo {

class DataStore {
public:
    // Makes a store for filePath (UTF-8) without touching the file; the
    // caller calls IDataStore::Initialize next and releases the store when
    // that fails.
    static RESULT CreateInstance(const std::string& filePath, IDataStore** out);
};

}  // namespace tavrelo
