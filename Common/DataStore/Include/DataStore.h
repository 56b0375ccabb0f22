#pragma once

#include "IDataStore.h"

#include <chrono>
#include <string>

namespace tavrelo {

class DataStore {
public:
    // How long one operation waits for another connection's lock on the
    // file. Every commit waits for the disk (synchronous FULL), and on a
    // loaded disk one commit holds the lock for hundreds of milliseconds: the
    // wait must outlast several commits of another process, not one.
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{10000};

    // Makes a store for filePath (UTF-8) without touching the file; the
    // caller calls IDataStore::Initialize next and releases the store when
    // that fails.
    static RESULT CreateInstance(const std::string& filePath, IDataStore** out);
    // The same with the longest time one call waits for another connection
    // (another process or store object on the file) to let the file go.
    static RESULT CreateInstance(const std::string& filePath, std::chrono::milliseconds busyTimeout, IDataStore** out);
    // The same with a wait of its own for IDataStore::Initialize, for a
    // caller that must not be held up by a file another process holds: it
    // gets RESULT_DATASTORE_BUSY instead and may try again later.
    static RESULT CreateInstance(const std::string& filePath, std::chrono::milliseconds busyTimeout,
                                 std::chrono::milliseconds initializeBusyTimeout, IDataStore** out);
};

}  // namespace tavrelo
