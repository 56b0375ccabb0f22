#include "CriticalSectionLock.h"
#include "DirectoryServiceProxy.h"
#include "DiscoveryImpl.h"
#include "FunctionGuard.h"

#include <algorithm>
#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
constexpr int32_t PASS_PAUSE_MS = 1000;
constexpr int32_t STOP_TIMEOUT_MS = 200;
}  // namespace

DiscoveryImpl::DirectoryServiceNotify::DirectoryServiceNotify(DiscoveryImpl* discovery)
    : Thread(false), m_discovery(discovery)
{
    SetStopTimeout(STOP_TIMEOUT_MS);
}

DiscoveryImpl::DirectoryServiceNotify::~DirectoryServiceNotify()
{
    Shutdown();
}

void DiscoveryImpl::DirectoryServiceNotify::Shutdown()
{
    m_stopEvent.Set();
    Thread::Stop();
    // Released outside the lock: the proxy's tear-down waits for a list
    // delivery in progress, and the delivery waits for this lock.
    RefHolder<IDirectoryService> proxy;
    {
        CriticalSectionLock lock(m_lock);
        proxy = m_proxy;
        m_proxy.Reset();
    }
    proxy.Reset();
    CriticalSectionLock lock(m_lock);
    m_discovery = nullptr;
}

bool DiscoveryImpl::DirectoryServiceNotify::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    bool recreate = false;
    uint32_t passes = RECREATE_PASSES;
    RefHolder<IDirectoryService> old;
    {
        CriticalSectionLock lock(m_lock);
        if (m_discovery != nullptr) {
            passes = m_discovery->GetDirectoryServiceRefreshPasses();
        }
        recreate = m_discovery != nullptr;
        old = m_proxy;
        m_proxy.Reset();
    }
    // The old proxy goes outside the lock (see Shutdown).
    old.Reset();

    if (recreate && !IsStopRequested()) {
        // Connecting and registering need none of the notifier's state, so
        // they run outside its lock; the request does not, so that a list
        // arriving before its reply waits for this pass.
        std::string host;
        uint16_t port = DIRECTORY_SERVICE_PORT;
        {
            CriticalSectionLock lock(m_lock);
            if (m_discovery != nullptr) {
                host = m_discovery->GetVdsHostName();
                port = m_discovery->GetDirectoryServicePort();
            }
        }
        IDirectoryService* created = nullptr;
        if (Succeeded(DirectoryServiceProxy::CreateInstance(&created, port))) {
            RefHolder<IDirectoryService> proxy;
            proxy.Attach(created);
            const bool ready = Succeeded(proxy->Initialize(host));
            CriticalSectionLock lock(m_lock);
            // A proxy that failed stays current, idle, until the next one.
            m_proxy = proxy.Get();
            if (ready && Succeeded(m_proxy->AddNotify(this))) {
                m_proxy->RequestDisplayEnumeration();
            }
        }
    }
    // The next proxy is due after that many one-second passes, which one
    // wait covers; Shutdown cuts it short.
    m_stopEvent.Wait(static_cast<int32_t>(std::min<uint64_t>(uint64_t{PASS_PAUSE_MS} * passes, INT32_MAX)));
    return !IsStopRequested();
    FUNCTION_GUARD_END
}

void DiscoveryImpl::DirectoryServiceNotify::OnDisplayEnumeration(std::vector<IDirectoryService::DisplayRecord> records,
                                                                 bool final)
{
    CriticalSectionLock lock(m_lock);
    if (m_discovery == nullptr) {
        return;
    }
    for (const IDirectoryService::DisplayRecord& record : records) {
        DiscoveryAnnouncement announcement;
        announcement.id = record.id;
        announcement.ipv4 = record.ipv4;
        announcement.port = record.port;
        announcement.name = record.name;
        announcement.flags = record.flags;
        announcement.attributes = record.attributes;
        m_discovery->OnDiscoveryInternal(&announcement, 1);
    }
    if (final && m_proxy) {
        m_proxy->RemoveNotify(this);
    }
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
