#pragma once

#include "IMediaManager.h"
#include "IRefCountImpl.h"
#include "Publisher.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <atomic>
#include <mutex>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// One queued file of the file-posting queue.
class Publisher::MediaClosure : public virtual IRefCountImpl {
public:
    MediaClosure(IMediaManager* mediaManager, const std::string& path, const UUID& elementId, const UUID& stackId,
                 IFilePublishNotify* notify, MediaQueue* owner);

    // Posts the file (a video by its suffix, else an image), adds it to the
    // stack and reports the outcome; a failure first clears the owner,
    // unless the file was withdrawn.
    RESULT Write();
    // The user took back what was posted: an image's transfer stops at its
    // next read of the file, the element goes again as soon as it exists,
    // and nothing more is reported for it.
    void Withdraw() { m_withdrawn.store(true); }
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
    bool ReadOn();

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
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
