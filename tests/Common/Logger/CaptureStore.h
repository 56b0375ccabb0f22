#pragma once

#include "ILogStore.h"
#include "IRefCountImpl.h"
#include "Logger.h"

#include <mutex>
#include <string>
#include <vector>

// A log store that keeps the lines it receives, registered with the process
// logger for the life of the object.
class CaptureStore : public tavrelo::ILogStore, public tavrelo::IRefCountImpl {
public:
    struct Line {
        uint32_t level;
        std::string file;
        std::string function;
        int32_t line;
        std::string message;
    };

    void Write(uint32_t level, const std::string& file, const std::string& function, int64_t, uint32_t, int32_t line,
               const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(Line{level, file, function, line, message});
    }

    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// Registers a CaptureStore with a fresh process logger (default settings)
// and unregisters it at the end of the scope.
class ScopedCapture {
public:
    ScopedCapture()
    {
        tavrelo::ReleaseLogger();
        tavrelo::GetLogger(&logger);
        store = new CaptureStore();
        logger->AddLogStore(store);
    }
    ~ScopedCapture()
    {
        logger->RemoveLogStore(store);
        store->Release();
        logger->Release();
        tavrelo::ReleaseLogger();
    }
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

    tavrelo::ILogger* logger = nullptr;
    CaptureStore* store = nullptr;
};
