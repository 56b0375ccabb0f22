#pragma once

#include "IRefCount.h"

#include <cstdint>
#include <string>

namespace tavrelo {

// A sink of log lines (the rolling file store). Each store serialises its
// own writes; the logger calls every store on the logging thread.
class ILogStore : public virtual IRefCount {
public:
    virtual void Write(uint32_t level, const std::string& sourceFile, const std::string& function, int64_t time,
                       uint32_t threadId, int32_t line, const std::string& message) = 0;
};

}  // namespace tavrelo
