#pragma once

#include "ILogger.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrelo {

// The one ILogger. Lines are handed to a snapshot of the store list, so a
// store added or removed while other threads log neither races with them nor
// dies under them: a removed store is released once the last line that was
// already on its way to it is written.
class Logger : public ILogger, public IRefCountImpl {
public:
    Logger() = default;
    ~Logger() override = default;

    RESULT AddLogStore(ILogStore* store) override;
    RESULT RemoveLogStore(ILogStore* store) override;
    RESULT ShouldLog(uint32_t level, uint32_t verbosity, bool* out) override;
    RESULT SetLevelMask(uint32_t mask) override;
    RESULT GetLevelMask(uint32_t* out) override;
    RESULT SetVerbosity(uint32_t maxVerbosity) override;
    RESULT GetVerbosity(uint32_t* out) override;
    RESULT Log(uint32_t level, const std::string& sourceFile, const std::string& function, int64_t time,
               uint32_t threadId, int32_t line, const std::string& message) override;

private:
    using StoreList = std::vector<RefHolder<ILogStore>>;

    std::shared_ptr<const StoreList> Snapshot();

    std::atomic<uint32_t> m_levelMask{0xFFFFFFFFu};
    std::atomic<uint32_t> m_maxVerbosity{0};
    std::mutex m_storesLock;  // guards the pointer, not the list it names
    std::shared_ptr<const StoreList> m_stores = std::make_shared<const StoreList>();
};

}  // namespace tavrelo

// Logger.h is the one header a component includes to log.
#include "LogRecord.h"
