#pragma once

#include <cstdint>

namespace tavrelo {

// Counting interface of every object handed out between components. Derive
// from it virtually so an object with several interfaces has one counter.
class IRefCount {
public:
    virtual int32_t AddRef() = 0;
    // Returns the new count; at 0 the object has been destroyed.
    virtual int32_t Release() = 0;
    virtual ~IRefCount() = default;
};

}  // namespace tavrelo
