#pragma once

#include "IRefCount.h"

#include <atomic>

namespace tavrelo {

// The one implementation of IRefCount. A new object starts with one
// reference, owned by its creator; the Release that brings the count to zero
// destroys the object on the calling thread.
class IRefCountImpl : public virtual IRefCount {
public:
    IRefCountImpl() = default;
    IRefCountImpl(const IRefCountImpl&) = delete;
    IRefCountImpl& operator=(const IRefCountImpl&) = delete;
    ~IRefCountImpl() override = default;

    int32_t AddRef() override;
    int32_t Release() override;

private:
    std::atomic<int32_t> m_count{1};
};

}  // namespace tavrelo
