#pragma once

#include "DetachableStub.h"
#include "IConnectionInternal.h"
#include "IFileEnumerator.h"
#include "IRefCountImpl.h"
#include "ObserverSet.h"
#include "RefHolder.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// Lists the display's public folder: requests on the main connection, the
// listing back as calls to the callback receiver on the callbacks connection.
class FileEnumeratorImpl : public IFileEnumerator, public IRefCountImpl {
public:
    explicit FileEnumeratorImpl(IConnectionInternal* connection);

    RESULT Initialize() override;
    RESULT AddNotify(INotify* listener) override;
    RESULT RemoveNotify(INotify* listener) override;
    RESULT ListDirectories(const std::string& startDirectory) override;
    RESULT ListFiles(const std::string& startDirectory) override;

    using CallbackStub = DetachableStub<FileEnumeratorImpl>;

    // Entries one listing hands on at most, across its batches: what a
    // person could browse, far below what a display could send.
    static constexpr uint32_t kMaxListingEntries = 20000;

protected:
    ~FileEnumeratorImpl() override;

private:
    RESULT List(uint16_t method, const std::string& startDirectory);
    RESULT HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request, IDataStream* response);
    void OnFiles(IDataStream* request);
    void OnDirectories(IDataStream* request);
    // How many more entries the listing under way may hand on; the first
    // batch cut short is logged.
    uint32_t EntriesLeft() const;
    void EntriesHandedOn(uint32_t count, bool cut);

    std::mutex m_initializeLock;
    std::atomic<bool> m_initialized{false};
    RefHolder<IConnectionInternal> m_connection;
    RefHolder<CallbackStub> m_callbackStub;
    ObserverSet<INotify> m_listeners;
    // Since the last request or end of a listing; on the callbacks thread,
    // reset by the requests as well.
    std::atomic<uint32_t> m_listingEntries{0};
    std::atomic<bool> m_listingCutLogged{false};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
