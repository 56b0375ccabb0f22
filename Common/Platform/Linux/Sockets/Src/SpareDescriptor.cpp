/*
 * Keeps one descriptor in reserve so that a process that has run out can still accept a waiting
 * connection and close it, instead of leaving it queued.
 */
#include "SpareDescriptor.h"

#include <fcntl.h>
#include <cerrno>

namespace tavrelo {

SpareDescriptor::~SpareDescriptor()
{
    SocketApi::Close(m_handle);
}

bool SpareDescriptor::Hold()
{
    if (m_handle == SocketApi::INVALID_HANDLE) {
        const int saved = errno;
        m_handle = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        errno = saved;
    }
    return m_handle != SocketApi::INVALID_HANDLE;
}

bool SpareDescriptor::RefuseWaiting(SocketApi::Handle listener)
{
    if (m_handle == SocketApi::INVALID_HANDLE)
        return false;
    const int saved = errno;
    // Frees the slot that Accept needs; Hold then tries to take one back.
    SocketApi::Close(m_handle);
    m_handle = SocketApi::INVALID_HANDLE;
    const SocketApi::Handle refused = SocketApi::Accept(listener);
    SocketApi::Close(refused);
    Hold();
    errno = saved;
    return refused != SocketApi::INVALID_HANDLE;
}

}  // namespace tavrelo
