#include "PublisherMediaClosure.h"

#include "FileHelpers.h"
#include "FunctionGuard.h"
#include "PublisherMediaQueue.h"

#include <algorithm>
#include <cctype>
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

}  // namespace

Publisher::MediaClosure::MediaClosure(IMediaManager* mediaManager, const std::string& path, const UUID& elementId,
                                      const UUID& stackId, IFilePublishNotify* notify, MediaQueue* owner)
    : m_path(path), m_elementId(elementId), m_stackId(stackId), m_notify(notify), m_owner(owner)
{
    m_mediaManager = mediaManager;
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
    const bool video = IsVideo(m_path);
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
    if (Failed(r)) {
        m_owner->Clear();
        if (!m_withdrawn.load()) {
            m_notify->OnFilePublishFailed(m_elementId, m_path, r);
        }
    }
    return r;
    FUNCTION_GUARD_END
}

bool Publisher::MediaClosure::RemovedIfWithdrawn()
{
    if (!m_withdrawn.load()) {
        return false;
    }
    m_mediaManager->DestroyMediaElement(m_elementId);
    return true;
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
    const std::unique_ptr<std::istream> file = OpenRegularFile(m_path);
    const bool displaySettings = true;
    return m_mediaManager->CreateMediaElementFromImageFile(file.get(), &m_elementId, &displaySettings);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
