#pragma once

#include "IMediaManager.h"
#include "IRefCountImpl.h"
#include "PublishedShares.h"
#include "Publisher.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// One queued file of the file-posting queue.
class Publisher::MediaClosure : public virtual IRefCountImpl {
public:
    // A file of the user's batch.
    MediaClosure(IMediaManager* mediaManager, const std::string& path, const UUID& elementId, const UUID& stackId,
                 IFilePublishNotify* notify, MediaQueue* owner);
    // An image asked for on its own as the share request `requestedId`,
    // whose outcome goes to `shares`: the element's id as soon as the
    // display made it (the upload goes on), or the failure.
    MediaClosure(IMediaManager* mediaManager, const std::string& path, const UUID& requestedId,
                 std::shared_ptr<PublishedShares> shares, IFilePublishNotify* notify, MediaQueue* owner);

    // Posts the file (a video by its suffix, else an image; one that is
    // neither JPEG nor PNG is refused before the display is asked for an
    // element), adds it to the stack and reports the outcome; a failure of a
    // batch's file first clears the owner, unless the file was withdrawn. A
    // share request its caller gave up on is skipped without a report.
    RESULT Write();
    // Taken out of the queue before it ran: a share request is answered as
    // refused.
    void Dropped();
    // The user took back what was posted: an image's transfer stops at its
    // next read of the file, the element goes again as soon as it exists,
    // and nothing more is reported for it.
    void Withdraw();
    // Withdraw, when this is the upload of that element; whether it was.
    bool WithdrawUpload(const UUID& elementId);
    // After Withdraw, on another thread than Write's: takes the element off
    // the display now, when its image is still on its way; once only.
    void RemoveWithdrawnUpload();

    // By the file name's suffix, without regard to case.
    static bool IsVideo(const std::string& path);

private:
    // Each creates the element; the report is Write's.
    RESULT PostVideo();
    RESULT PostImage();
    // Takes a withdrawn file's element off the display again.
    bool RemovedIfWithdrawn();
    // Write's thread, at each read of the image file: false once withdrawn.
    // The first read tells the share request its element.
    bool ReadOn();
    // The share request's outcome, once; nothing for a batch's file.
    void AnswerRefused(RESULT result);
    void EndAnswered();

    RefHolder<IMediaManager> m_mediaManager;
    const std::string m_path;
    // As the display's answer to the create request left it.
    UUID m_elementId;
    const UUID m_stackId;
    IFilePublishNotify* const m_notify;
    MediaQueue* const m_owner;
    std::atomic<bool> m_withdrawn{false};
    // The element of the image on its way, known from the first read of the
    // file (the media manager reads it only once the display made the
    // element), and whether another thread removed it already.
    std::mutex m_uploadLock;
    UUID m_uploading;
    bool m_uploadRemoved = false;
    // The share request, when there is one (else nil and null), and whether
    // its outcome was given; under m_uploadLock, so that a withdrawal comes
    // either before the answer or after it.
    const UUID m_requestedId;
    const std::shared_ptr<PublishedShares> m_shares;
    bool m_answered = false;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
