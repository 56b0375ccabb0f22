#include "IRefCountImpl.h"

namespace tavrelo {

int32_t IRefCountImpl::AddRef()
{
    return m_count.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t IRefCountImpl::Release()
{
    // acq_rel: the thread that destroys the object sees every write made
    // under the other references.
    const int32_t count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        delete static_cast<IRefCount*>(this);
    }
    return count;
}

}  // namespace tavrelo
