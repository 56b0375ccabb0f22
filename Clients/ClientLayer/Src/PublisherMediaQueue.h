#pragma once

#include "CriticalSection.h"
#include "IMediaManager.h"
#include "IRefCountImpl.h"
#include "PublishedShares.h"
#include "Publisher.h"
#include "RefHolder.h"
#include "Thread.h"
#include "UUID.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Posts batches of image and video files one at a time, in the order they
// were queued, on a worker thread of its own at below-normal priority. The
// first failure drops every file still waiting.
class Publisher::MediaQueue : public Thread, public virtual IRefCountImpl {
public:
    // Starts the worker.
    MediaQueue();
    // Drops what waits; the file in progress is finished and reported first.
    ~MediaQueue() override;

    // Each path becomes an element with a new id; into the stack unless it
    // is nil. Reports go to notify on the worker thread.
    void PostFiles(IMediaManager* mediaManager, IFilePublishNotify* notify, const std::vector<std::string>& paths,
                   const UUID& stackId);
    // An image asked for on its own, queued like a file of a batch; the
    // display's element for it, or its failure, goes to `shares` as the
    // outcome of the share request `requestedId` (see MediaClosure).
    void PostImage(IMediaManager* mediaManager, IFilePublishNotify* notify, const std::string& path,
                   const UUID& requestedId, std::shared_ptr<PublishedShares> shares);
    // Drops every file that waits, without reports.
    void Clear();
    // Clear, and the file being posted leaves the display as soon as its
    // element exists: what the user had posted so far is to go.
    void Withdraw();
    // Only the upload of that element, when it is the one under way; the
    // files that wait stay.
    void Withdraw(const UUID& elementId);
    // After Withdraw, on another thread than the worker's: the withdrawn
    // image still on its way leaves the display now, not once its transfer
    // has ended.
    void RemoveWithdrawnUpload();

    bool ThreadFunc() override;

private:
    CriticalSection m_lock;
    // New files at the front, the worker takes them from the back.
    std::deque<RefHolder<MediaClosure>> m_items;
    // The file the worker is posting, if any.
    RefHolder<MediaClosure> m_current;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
