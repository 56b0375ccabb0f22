#include "Logger.h"

#include "FoundationLogSink.h"
#include "LogRecord.h"
#include "Mutex.h"
#include "MutexLock.h"

#include <algorithm>
#include <new>

namespace tavrelo {

namespace {

// The logger mutex and the instance live for the whole process: they are
// built on first use (before any code can log, whatever the order of static
// initialisers) and never destroyed, so statistics that log from static
// destructors at exit still find them.
struct LoggerGlobals {
    Mutex mutex;
    ILogger* instance = nullptr;
};

LoggerGlobals& Globals()
{
    alignas(LoggerGlobals) static unsigned char storage[sizeof(LoggerGlobals)];
    static LoggerGlobals* globals = new (storage) LoggerGlobals();
    return *globals;
}

void WriteFoundationLine(uint32_t level, uint32_t verbosity, const char* file, int32_t line, const char* function,
                         const char* format, va_list args)
{
    LogRecord record(level, verbosity, file, line, function);
    if (record.IsEnabled()) {
        record.LogV(format, args);
    }
}

static_assert(FOUNDATION_LOG_WARNING == LOG_LEVEL_WARNING && FOUNDATION_LOG_SEVERE == LOG_LEVEL_SEVERE,
              "Foundation's level bits are the logger's");

}  // namespace

RESULT GetLogger(ILogger** out)
{
    LoggerGlobals& g = Globals();
    MutexLock lock(g.mutex, -1);
    if (g.instance == nullptr) {
        g.instance = new Logger();  // the process's reference
        SetFoundationLogSink(&WriteFoundationLine);
    }
    if (out != nullptr) {
        g.instance->AddRef();
        *out = g.instance;
    }
    return RESULT_OK;
}

RESULT ReleaseLogger()
{
    LoggerGlobals& g = Globals();
    ILogger* old = nullptr;
    {
        MutexLock lock(g.mutex, -1);
        old = g.instance;
        g.instance = nullptr;
    }
    // Released outside the mutex: the last release destroys the stores,
    // which may log.
    if (old != nullptr) {
        old->Release();
    }
    return RESULT_OK;
}

std::shared_ptr<const Logger::StoreList> Logger::Snapshot()
{
    std::lock_guard<std::mutex> lock(m_storesLock);
    return m_stores;
}

RESULT Logger::AddLogStore(ILogStore* store)
{
    if (store == nullptr) {
        return RESULT_OK;
    }
    std::shared_ptr<const StoreList> old;
    {
        std::lock_guard<std::mutex> lock(m_storesLock);
        auto next = std::make_shared<StoreList>();
        next->reserve(m_stores->size() + 1);
        for (const auto& held : *m_stores) {
            if (held.Get() != store) {
                next->push_back(held);
            }
        }
        RefHolder<ILogStore> added;
        added = store;
        next->push_back(added);
        old = std::move(m_stores);
        m_stores = std::move(next);
    }
    return RESULT_OK;
}

RESULT Logger::RemoveLogStore(ILogStore* store)
{
    std::shared_ptr<const StoreList> old;
    {
        std::lock_guard<std::mutex> lock(m_storesLock);
        auto it = std::find_if(m_stores->begin(), m_stores->end(),
                               [store](const RefHolder<ILogStore>& h) { return h.Get() == store; });
        if (it == m_stores->end()) {
            return RESULT_OK;
        }
        auto next = std::make_shared<StoreList>();
        next->reserve(m_stores->size());
        bool removed = false;
        for (const auto& held : *m_stores) {
            if (!removed && held.Get() == store) {
                removed = true;
                continue;
            }
            next->push_back(held);
        }
        old = std::move(m_stores);
        m_stores = std::move(next);
    }
    // `old` goes out of scope here, outside the lock: the store's reference
    // is given up now unless a line is still being written to it.
    return RESULT_OK;
}

RESULT Logger::ShouldLog(uint32_t level, uint32_t verbosity, bool* out)
{
    if (out != nullptr) {
        *out = ((m_levelMask.load(std::memory_order_relaxed) & level) == level) &&
               (verbosity <= m_maxVerbosity.load(std::memory_order_relaxed));
    }
    return RESULT_OK;
}

RESULT Logger::SetLevelMask(uint32_t mask)
{
    m_levelMask.store(mask);
    return RESULT_OK;
}

RESULT Logger::GetLevelMask(uint32_t* out)
{
    if (out != nullptr) {
        *out = m_levelMask.load();
    }
    return RESULT_OK;
}

RESULT Logger::SetVerbosity(uint32_t maxVerbosity)
{
    m_maxVerbosity.store(maxVerbosity);
    return RESULT_OK;
}

RESULT Logger::GetVerbosity(uint32_t* out)
{
    if (out != nullptr) {
        *out = m_maxVerbosity.load();
    }
    return RESULT_OK;
}

RESULT Logger::Log(uint32_t level, const std::string& sourceFile, const std::string& function, int64_t time,
                   uint32_t threadId, int32_t line, const std::string& message)
{
    const std::shared_ptr<const StoreList> stores = Snapshot();
    if (stores->empty()) {
        return RESULT_OK;
    }
    // Every store receives the same copies.
    const std::string file(sourceFile);
    const std::string func(function);
    const std::string text(message);
    for (const auto& store : *stores) {
        store->Write(level, file, func, time, threadId, line, text);
    }
    return RESULT_OK;
}

}  // namespace tavrelo
