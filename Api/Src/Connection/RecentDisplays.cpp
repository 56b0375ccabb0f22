/*
 * Keeps the process-wide recent-displays object and forwards the static Connection functions to
 * it. Exchange swaps the object, LetGo ends the replaced one, and Hold takes a counted reference
 * for the length of a call. With none installed, the list functions answer RESULT_FAIL, while
 * finalizing still succeeds.
 */
#include "IConnection.h"
#include "IRecentDisplays.h"
#include "RefHolder.h"
#include "StringUtils.h"

#include <mutex>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Read and replaced under its own lock; each user takes a counted reference
// and calls outside the lock, so replaced recent displays live until the
// calls already using them return.
std::mutex& HolderLock()
{
    // Built on first use, so it is ready even for a call made during static initialisation.
    static std::mutex lock;
    return lock;
}
IRecentDisplays* g_current = nullptr;

RefHolder<IRecentDisplays> Hold()
{
    RefHolder<IRecentDisplays> held;
    // Current has already added the reference, so it is adopted here, not counted again.
    held.Attach(RecentDisplays::Current());
    return held;
}

}  // namespace

// The global owns one reference to its object. The old one's passes to the caller, who must hand
// the result to LetGo.
IRecentDisplays* RecentDisplays::Exchange(IRecentDisplays* displays)
{
    if (displays != nullptr) {
        displays->AddRef();
    }
    std::lock_guard<std::mutex> lock(HolderLock());
    IRecentDisplays* old = g_current;
    g_current = displays;
    return old;
}

void RecentDisplays::LetGo(IRecentDisplays* replaced)
{
    if (replaced != nullptr) {
        // Retire comes first, as the release may destroy the object.
        replaced->Retire();
        replaced->Release();
    }
}

IRecentDisplays* RecentDisplays::Current()
{
    std::lock_guard<std::mutex> lock(HolderLock());
    if (g_current != nullptr) {
        // Counted under the lock; otherwise an exchange could free the object before the caller
        // holds it.
        g_current->AddRef();
    }
    return g_current;
}

std::string RecentDisplays::EndpointText(const std::string& hostName, uint32_t ipv4, uint16_t port)
{
    std::string host = hostName;
    if (host.empty()) {
        host = FormatString("%u.%u.%u.%u", ipv4 >> 24, (ipv4 >> 16) & 0xFFu, (ipv4 >> 8) & 0xFFu, ipv4 & 0xFFu);
    }
    ToLower(host);
    return host + ":" + std::to_string(port);
}

bool RecentDisplays::StoreUnusable(RESULT r)
{
    return r == RESULT_DATASTORE_BUSY || r == RESULT_DATASTORE_OPEN_FAILED || r == RESULT_DATASTORE_NEWER_VERSION ||
           r == RESULT_DATASTORE_CREATE_FAILED;
}

RESULT Connection::FinalizeMostRecentlyUsedList()
{
    RecentDisplays::LetGo(RecentDisplays::Exchange(nullptr));
    return RESULT_OK;
}

RESULT Connection::ClearMostRecentlyUsedList()
{
    RefHolder<IRecentDisplays> current = Hold();
    return current ? current->ClearMRUList() : RESULT_FAIL;
}

RESULT Connection::GetMostRecentlyUsedList(std::vector<DisplayInformation>* list)
{
    RefHolder<IRecentDisplays> current = Hold();
    return current ? current->GetMRUList(list) : RESULT_FAIL;
}

RESULT Connection::SetMruFilterTags(const std::vector<std::string>& tags)
{
    RefHolder<IRecentDisplays> current = Hold();
    if (!current) {
        return RESULT_FAIL;
    }
    current->SetMruFilterTags(tags);
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
