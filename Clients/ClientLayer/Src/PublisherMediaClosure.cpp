#include "PublisherMediaClosure.h"

#include "FileHelpers.h"
#include "FunctionGuard.h"
#include "IStreamWriter.h"
#include "LogRecord.h"
#include "PublisherMediaQueue.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <istream>
#include <memory>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Tested in this order on the lower-cased path.
const char* const kVideoSuffixes[] = {".3g2", ".3gp", ".3gp2", ".3gpp", ".asf", ".wmv", ".avi",
                                      ".m4v", ".mov", ".mp4",  ".mpg",  ".mkv", ".ts",  ".webm"};

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The file as the media manager reads it, a block at a time, each asking
// first whether to go on: a withdrawn file ends there, and its transfer
// fails instead of carrying the rest to the display.
class GatedFile : public std::streambuf {
public:
    GatedFile(std::streambuf* file, std::function<bool()> goOn) : m_file(file), m_goOn(std::move(goOn)) {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        if (!m_goOn()) {
            return traits_type::eof();
        }
        const std::streamsize got = m_file->sgetn(m_block, sizeof(m_block));
        if (got <= 0) {
            return traits_type::eof();
        }
        setg(m_block, m_block, m_block + got);
        return traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode which) override
    {
        // The file stands past what this block still holds.
        if (from == std::ios_base::cur) {
            offset -= egptr() - gptr();
        }
        setg(m_block, m_block, m_block);
        return m_file->pubseekoff(offset, from, which);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        setg(m_block, m_block, m_block);
        return m_file->pubseekpos(position, which);
    }

private:
    std::streambuf* const m_file;
    const std::function<bool()> m_goOn;
    char m_block[16384];
};

}  // namespace

Publisher::MediaClosure::MediaClosure(IMediaManager* mediaManager, const std::string& path, const UUID& elementId,
                                      const UUID& stackId, IFilePublishNotify* notify, MediaQueue* owner)
    : m_path(path), m_elementId(elementId), m_stackId(stackId), m_notify(notify), m_owner(owner)
{
    m_mediaManager = mediaManager;
}

Publisher::MediaClosure::MediaClosure(IMediaManager* mediaManager, const std::string& path, const UUID& requestedId,
                                      std::shared_ptr<PublishedShares> shares, IFilePublishNotify* notify,
                                      MediaQueue* owner)
    : m_path(path), m_elementId(requestedId), m_notify(notify), m_owner(owner), m_requestedId(requestedId),
      m_shares(std::move(shares))
{
    m_mediaManager = mediaManager;
}

void Publisher::MediaClosure::Dropped()
{
    AnswerRefused(RESULT_FAIL);
}

bool Publisher::MediaClosure::IsVideo(const std::string& path)
{
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(std::begin(kVideoSuffixes), std::end(kVideoSuffixes),
                       [&](const char* suffix) { return EndsWith(lower, suffix); });
}

RESULT Publisher::MediaClosure::Write()
{
    FUNCTION_GUARD_BEGIN
    // Its caller was told the request failed, so the display must never see
    // it: nothing is made, and nothing more is reported.
    if (m_shares && !m_shares->TurnCame(m_requestedId)) {
        std::lock_guard<std::mutex> lock(m_uploadLock);
        m_answered = true;
        return RESULT_TIMEOUT;
    }
    // A share request names an image, whatever its suffix.
    const bool video = !m_shares && IsVideo(m_path);
    RESULT r = video ? PostVideo() : PostImage();
    if (Succeeded(r)) {
        // Checked again after the report: a withdrawal in between found the
        // report queued ahead of it, or is seen here.
        if (RemovedIfWithdrawn()) {
            return RESULT_OK;
        }
        if (video) {
            m_notify->OnFilePublished(m_elementId, PublishVideo_t(m_path, false));
        } else {
            m_notify->OnFilePublished(m_elementId, PublishImage_t(m_path));
        }
        if (RemovedIfWithdrawn()) {
            return RESULT_OK;
        }
    }
    if (Succeeded(r) && !m_stackId.IsNil()) {
        r = m_mediaManager->AddToMediaStack(m_stackId, {m_elementId}, UUID());
    }
    // A withdrawn file's transfer is cut short on purpose; the files queued
    // since the withdrawal are the user's new choice and stay. A share
    // request failing leaves the files of the user's batch alone.
    if (Failed(r) && !m_withdrawn.load()) {
        if (!m_shares) {
            m_owner->Clear();
        }
        m_notify->OnFilePublishFailed(m_elementId, m_path, r);
    }
    if (Failed(r)) {
        AnswerRefused(r);
        EndAnswered();
    }
    return r;
    FUNCTION_GUARD_END
}

bool Publisher::MediaClosure::RemovedIfWithdrawn()
{
    if (!m_withdrawn.load()) {
        return false;
    }
    // Also when RemoveWithdrawnUpload took it off the display already: the
    // media manager entered it once its transfer ended.
    m_mediaManager->DestroyMediaElement(m_elementId);
    EndAnswered();
    return true;
}

void Publisher::MediaClosure::Withdraw()
{
    std::lock_guard<std::mutex> lock(m_uploadLock);
    m_withdrawn.store(true);
}

bool Publisher::MediaClosure::WithdrawUpload(const UUID& elementId)
{
    std::lock_guard<std::mutex> lock(m_uploadLock);
    if (m_uploading.IsNil() || m_uploading != elementId) {
        return false;
    }
    m_withdrawn.store(true);
    return true;
}

bool Publisher::MediaClosure::ReadOn()
{
    std::lock_guard<std::mutex> lock(m_uploadLock);
    if (m_uploading.IsNil()) {
        m_uploading = m_elementId;
        // The display made the element: its id is the answer now, not once
        // the whole file has crossed a slow link.
        if (m_shares && !m_answered && !m_withdrawn.load()) {
            m_answered = true;
            if (!m_shares->Created(m_requestedId, m_elementId)) {
                m_withdrawn.store(true);  // its caller was told it failed
            }
        }
    }
    return !m_withdrawn.load();
}

void Publisher::MediaClosure::AnswerRefused(RESULT result)
{
    std::lock_guard<std::mutex> lock(m_uploadLock);
    if (!m_shares || m_answered) {
        return;
    }
    m_answered = true;
    m_shares->Refused(m_requestedId, result);
}

void Publisher::MediaClosure::EndAnswered()
{
    // Nothing when the element was never entered as a share.
    if (m_shares) {
        m_shares->Ended(m_elementId);
    }
}

void Publisher::MediaClosure::RemoveWithdrawnUpload()
{
    FUNCTION_GUARD_BEGIN
    UUID element;
    {
        std::lock_guard<std::mutex> lock(m_uploadLock);
        if (!m_withdrawn.load() || m_uploading.IsNil() || m_uploadRemoved) {
            return;
        }
        m_uploadRemoved = true;
        element = m_uploading;
    }
    m_mediaManager->DestroyMediaElement(element);
    FUNCTION_GUARD_END
}

RESULT Publisher::MediaClosure::PostVideo()
{
    std::unique_ptr<std::istream> file;
    const RESULT r = OpenVideoFile(m_path, &file);
    if (Failed(r)) {
        return r;
    }
    return m_mediaManager->CreateMediaElementFromAudioVideoFile(m_path, &file, &m_elementId);
}

RESULT Publisher::MediaClosure::PostImage()
{
    std::unique_ptr<std::istream> opened;
    const RESULT r = OpenSharedFile(m_path, &opened);
    if (Failed(r)) {
        return r;
    }
    // Before the display is asked for an element: one made for a file it
    // cannot take would come and go on every screen, and a share request
    // would be answered with it.
    if (!CompressedImageStream::IsSupportedImage(opened.get())) {
        return LOG_RETURN(RESULT_UNSUPPORTED_IMAGE, "Not a JPEG or PNG file.");
    }
    if (!CompressedImageStream::FitsLength(opened.get())) {
        return LOG_RETURN(RESULT_IMAGE_STREAM_WRITE_FAILED, "Image file too large to send.");
    }
    GatedFile gated(opened->rdbuf(), [this] { return ReadOn(); });
    std::istream file(&gated);
    const bool displaySettings = true;
    return m_mediaManager->CreateMediaElementFromImageFile(&file, &m_elementId, &displaySettings);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
