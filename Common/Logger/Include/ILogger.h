#pragma once

#include "ILogStore.h"
#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>
#include <string>

namespace tavrelo {

// The process-wide logger: a level mask, a maximum verbosity and a list of
// stores that receive every line that passes the filter. Every operation
// returns RESULT_OK.
class ILogger : public virtual IRefCount {
public:
    // Lists the store once, at the end, holding one reference to it.
    virtual RESULT AddLogStore(ILogStore* store) = 0;
    // Unlists the store and releases the logger's reference; unknown stores
    // are ignored.
    virtual RESULT RemoveLogStore(ILogStore* store) = 0;
    // *out = the level's bits are all in the mask and verbosity <= maximum.
    virtual RESULT ShouldLog(uint32_t level, uint32_t verbosity, bool* out) = 0;
    virtual RESULT SetLevelMask(uint32_t mask) = 0;
    virtual RESULT GetLevelMask(uint32_t* out) = 0;
    virtual RESULT SetVerbosity(uint32_t maxVerbosity) = 0;
    virtual RESULT GetVerbosity(uint32_t* out) = 0;
    // Hands the line to every listed store, in the order they were added.
    // time: local wall-clock ms since 1970 (GetLocalTimeMs).
    virtual RESULT Log(uint32_t level, const std::string& sourceFile, const std::string& function, int64_t time,
                       uint32_t threadId, int32_t line, const std::string& message) = 0;
};

// Makes the process's logger on first use; *out gets a reference owned by
// the caller. Always RESULT_OK.
RESULT GetLogger(ILogger** out);
// Drops the process's reference; the next GetLogger makes a fresh logger
// with default settings and no stores.
RESULT ReleaseLogger();

}  // namespace tavrelo
