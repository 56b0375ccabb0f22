// The media controller's observers, commands and queries: the user
// interface's side of it.

#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "MediaController.h"
#include "PictureScaling.h"

#include <cstdlib>
#include <limits>

namespace tavrelo {
namespace vantorra {
namespace client {

// ---------------------------------------------------------------------------
// Observers

RESULT MediaController::AddNotify(INotify* notify)
{
    // Registers an observer and brings it up to date by replaying the current model as if the
    // events had just happened. The calls are collected first and made afterwards, in the order
    // aspect ratio, stacks, elements, then one layout change. Adding an observer the set already
    // holds returns RESULT_OK without a second replay.
    FUNCTION_GUARD_BEGIN
    if (notify == nullptr) {
        return RESULT_INVALID_ARG;
    }
    // The delivery lock keeps events out from the snapshot to the end of the
    // replay: the observer gets each change once, after its replay.
    CriticalSectionLock delivery(m_deliveryLock);
    // Each entry captures copies of the ids and values it reports, not references into m_media,
    // because the entries run after the model lock is released and the records may have changed or
    // gone by then.
    Notifications replay;
    {
        // Taken inside the delivery lock and held only for registration and the snapshot. Code
        // that needs both locks must take them in this order. The observer is called after this
        // scope ends, so a callback that waits for another thread does not keep that thread out of
        // the model.
        CriticalSectionLock lock(m_lock);
        if (!m_observers.Add(notify)) {
            return RESULT_OK;
        }
        // Until an aspect ratio has been reported, m_aspectRatio holds nothing worth passing on,
        // so the observer hears nothing about it.
        if (m_aspectRatioReported) {
            const float aspectRatio = m_aspectRatio;
            replay.push_back([aspectRatio](INotify* o) { o->OnDisplayAspectRatioChange(aspectRatio); });
        }
        // Stacks get their own pass ahead of the elements. A single pass in map order could
        // announce that an element joined a stack the observer has not yet been told of.
        for (const auto& item : m_media) {
            if (item.second.isStack) {
                const UUID stackId = item.first;
                const UUID owner = item.second.owner;
                replay.push_back([stackId, owner](INotify* o) { o->OnMediaStackCreated(stackId, owner); });
            }
        }
        for (const auto& item : m_media) {
            const MediaRecord& record = item.second;
            if (record.isStack) {
                continue;
            }
            const UUID id = item.first;
            const UUID mediaType = record.mediaType;
            const UUID owner = record.owner;
            // Added comes before thumbnail and before the stack membership below, so an observer
            // knows the id by the time anything else refers to it.
            replay.push_back([id, mediaType, owner](INotify* o) {
                o->OnMediaAdded(id, mediaType, owner);
                o->OnThumbnail(id);
            });
            if (record.inStack) {
                const UUID stackId = record.stackId;
                replay.push_back([stackId, id](INotify* o) { o->OnAddToMediaStack(stackId, id); });
            }
        }
    }
    m_joinedDuringDelivery.push_back(notify);
    for (const auto& call : replay) {
        call(notify);
    }
    notify->OnLayoutChange();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT MediaController::RemoveNotify(INotify* notify)
{
    // A false from the set, where nothing was removed, becomes RESULT_FAIL. Callers must not hold
    // the model lock here either, for the reason given below.
    FUNCTION_GUARD_BEGIN
    if (notify == nullptr) {
        return RESULT_INVALID_ARG;
    }
    // Not under the model lock: the set waits for a delivery to this
    // observer on another thread, which may itself be waiting for the lock.
    return m_observers.Remove(notify) ? RESULT_OK : RESULT_FAIL;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Layout and stack commands: straight through, without the model lock

RESULT MediaController::MediaDragBegin(const UUID& id, int32_t area, float hotSpotX, float hotSpotY)
{
    // A drag is three calls: this one, then MediaDrag for the positions along the way, then
    // MediaDragComplete. Nothing here checks that order or whether the id is known; the layout's
    // own result is returned unchanged.
    FUNCTION_GUARD_BEGIN
    return m_mediaLayout->MediaMoveBegin(id, static_cast<uint32_t>(area), hotSpotX, hotSpotY);
    FUNCTION_GUARD_END
}

RESULT MediaController::MediaDrag(const UUID& id, int32_t area, float x, float y)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaLayout->MediaMoveInProgress(id, static_cast<uint32_t>(area), x, y);
    FUNCTION_GUARD_END
}

RESULT MediaController::MediaDragComplete(const UUID& id, int32_t area)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaLayout->MediaMoveComplete(id, static_cast<uint32_t>(area));
    FUNCTION_GUARD_END
}

// Sends a list of one id through the same layout call that MoveAll uses for many. Unlike MoveAll,
// it does not look at the element's current area first.
RESULT MediaController::MoveMediaOnScreen(const UUID& id)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaLayout->MediaMoveArea({id}, IMediaLayout::AREA_ON_SCREEN);
    FUNCTION_GUARD_END
}

RESULT MediaController::MoveMediaOffScreen(const UUID& id)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaLayout->MediaMoveArea({id}, IMediaLayout::AREA_OFF_SCREEN);
    FUNCTION_GUARD_END
}

RESULT MediaController::EnableMediaQuickview(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaLayout->EnableFullScreenPreview(elementId);
    FUNCTION_GUARD_END
}

RESULT MediaController::DisableMediaQuickview()
{
    FUNCTION_GUARD_BEGIN
    return m_mediaLayout->DisableFullScreenPreview(false);
    FUNCTION_GUARD_END
}

RESULT MediaController::PresentMedia(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaLayout->PresentMediaElement(elementId);
    FUNCTION_GUARD_END
}

// The one factor fills both scale arguments, so the two cannot differ.
RESULT MediaController::ScaleMediaRelative(const UUID& elementId, float factor)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaLayout->ScaleMediaElement(elementId, factor, factor, false);
    FUNCTION_GUARD_END
}

// The layout takes the mode as eight bits, so callers keep it within 0 to 255. The mode is not
// stored here: GetOsaLayoutMode answers from m_layoutMode, which this command leaves alone.
RESULT MediaController::SetOsaLayoutMode(int32_t mode)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaLayout->SetLayoutMode(static_cast<uint8_t>(mode));
    FUNCTION_GUARD_END
}

// The stack commands go to the media manager and do not touch m_media. GetMediaStackElements and
// GetMediaIsInStack read m_media, so success here does not by itself change what they answer.
RESULT MediaController::AddToMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds,
                                        const UUID& afterElementId)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaManager->AddToMediaStack(stackId, elementIds, afterElementId);
    FUNCTION_GUARD_END
}

RESULT MediaController::RemoveFromMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaManager->RemoveFromMediaStack(stackId, elementIds);
    FUNCTION_GUARD_END
}

RESULT MediaController::ReorderMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds,
                                          const UUID& afterElementId)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaManager->ReorderMediaStack(stackId, elementIds, afterElementId);
    FUNCTION_GUARD_END
}

RESULT MediaController::SetMediaStackFocusElement(const UUID& stackId, const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    return m_mediaManager->SetMediaStackFocusElement(stackId, elementId);
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Commands that read the model or hold it across their call

RESULT MediaController::MoveAllOnScreen(const UUID& ownerId)
{
    return MoveAll(ownerId, IMediaLayout::AREA_ON_SCREEN);
}

RESULT MediaController::MoveAllOffScreen(const UUID& ownerId)
{
    return MoveAll(ownerId, IMediaLayout::AREA_OFF_SCREEN);
}

// Collects the ids to move from the model, then hands them to the layout in one call, with the
// model lock held throughout. A nil ownerId means everybody's media. Stacks are listed first, then
// loose elements; the call is made even when the list is empty.
RESULT MediaController::MoveAll(const UUID& ownerId, uint32_t area)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(m_lock);
    const bool everybody = ownerId.IsNil();
    std::vector<UUID> ids;
    // A stack goes when all its members are the user's (an empty one always).
    for (const auto& item : m_media) {
        if (!item.second.isStack) {
            continue;
        }
        // Members missing from m_media do not count as somebody else's. For user A, a stack
        // holding A's element and an unknown id moves, while one holding A's and B's elements
        // stays.
        bool others = false;
        if (!everybody) {
            for (const UUID& member : item.second.members) {
                auto it = m_media.find(member);
                others = others || (it != m_media.end() && it->second.owner != ownerId);
            }
        }
        if (!others) {
            ids.push_back(item.first);
        }
    }
    for (const auto& item : m_media) {
        const MediaRecord& record = item.second;
        // Elements inside a stack are skipped because they are moved, or left, with their stack.
        // Loose elements already in the target area are skipped too, a test the stacks above do
        // not get.
        if (!record.isStack && record.layout.area != static_cast<int32_t>(area) && !record.inStack &&
            (everybody || record.owner == ownerId)) {
            ids.push_back(item.first);
        }
    }
    return m_mediaLayout->MediaMoveArea(ids, area);
    FUNCTION_GUARD_END
}

// Reads the metadata flag and writes back its opposite. The lock spans both calls, so two flips
// made through here cannot both read the same old value and cancel into one.
RESULT MediaController::FlipMedia(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(m_lock);
    RefHolder<IMediaControl> control;
    const RESULT r = m_mediaManager->GetMediaControl(elementId, &control);
    if (Failed(r)) {
        return r;
    }
    // The getter's result is not examined: if it leaves the flag unwritten, false stands and the
    // element is asked to show its metadata.
    bool visible = false;
    control->GetMetadataVisible(&visible);
    return control->SetMetadataVisible(!visible);
    FUNCTION_GUARD_END
}

// Shared path of the video commands below: finds the element's playback control, runs the call on
// it and returns that call's result. The call runs under the model lock and before this method
// returns, which is why the callers' lambdas may capture their arguments by reference.
template <class Call>
RESULT MediaController::WithPlaybackControl(const UUID& elementId, Call&& call)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(m_lock);
    auto it = m_playback.find(elementId);
    if (it == m_playback.end()) {
        // The display's notice of a video this client serves can overtake
        // the media manager's record of it: asked again while the element
        // is known.
        auto element = m_media.find(elementId);
        if (element == m_media.end() || !AcquirePlaybackControl(elementId, element->second.mediaType)) {
            return RESULT_INVALID_ARG;
        }
        // Looked up again because the iterator from the first search is still end(). This relies
        // on a successful AcquirePlaybackControl having put an entry for this id in m_playback.
        it = m_playback.find(elementId);
    }
    return call(it->second.Get());
    FUNCTION_GUARD_END
}

RESULT MediaController::PlayVideo(const UUID& elementId)
{
    return WithPlaybackControl(elementId, [](IPlaybackControl* c) { return c->Play(); });
}

RESULT MediaController::PauseVideo(const UUID& elementId)
{
    return WithPlaybackControl(elementId, [](IPlaybackControl* c) { return c->Pause(); });
}

RESULT MediaController::SeekVideo(const UUID& elementId, uint32_t positionSeconds)
{
    return WithPlaybackControl(elementId, [&](IPlaybackControl* c) { return c->Seek(positionSeconds); });
}

RESULT MediaController::SetVideoLoop(const UUID& elementId, bool enabled)
{
    return WithPlaybackControl(elementId, [&](IPlaybackControl* c) { return c->SetLoopEnabled(enabled); });
}

RESULT MediaController::SetVideoMute(const UUID& elementId, bool muted)
{
    return WithPlaybackControl(elementId, [&](IPlaybackControl* c) { return c->SetMuteEnabled(muted); });
}

RESULT MediaController::SetVideoVolume(const UUID& elementId, float volume)
{
    return WithPlaybackControl(elementId, [&](IPlaybackControl* c) { return c->SetVolume(volume); });
}

// Each record's picture is released through ForgetPicture before the map is cleared, since that
// call needs the record itself. No observer is called from here.
RESULT MediaController::ClearAllMediaItems()
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(m_lock);
    for (auto& item : m_media) {
        ForgetPicture(item.second);
    }
    m_media.clear();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Queries

RESULT MediaController::GetMediaIsInStack(const UUID& id, bool* inStack, UUID* stackId)
{
    FUNCTION_GUARD_BEGIN
    if (inStack == nullptr || stackId == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    // An unknown id is not an error: it reports false with RESULT_OK. The iterator is dereferenced
    // below only when inStack is true, which implies the id was found. Otherwise stackId keeps
    // whatever the caller had in it.
    auto it = m_media.find(id);
    *inStack = it != m_media.end() && it->second.inStack;
    if (*inStack) {
        *stackId = it->second.stackId;
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT MediaController::GetMediaPos(const UUID& id, int32_t* area, float* left, float* top, float* right, float* bottom,
                                    float* listIndex, bool offScreenWanted)
{
    FUNCTION_GUARD_BEGIN
    if (area == nullptr || left == nullptr || top == nullptr || right == nullptr || bottom == nullptr ||
        listIndex == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    auto it = m_media.find(id);
    if (it == m_media.end()) {
        return RESULT_FAIL;
    }
    const IMediaLayout::MediaElementLayoutStruct& layout = it->second.layout;
    *area = layout.area;
    // The reported area is the element's real one, even when the rectangle is not from it. An
    // element on screen asked for with offScreenWanted yields its on-screen area together with its
    // off-screen rectangle.
    const bool offScreen = offScreenWanted || layout.area == IMediaLayout::AREA_OFF_SCREEN;
    const IMediaLayout::RectStruct& rect = offScreen ? layout.offScreen : layout.onScreen;
    *left = rect.left;
    *top = rect.top;
    *right = rect.right;
    *bottom = rect.bottom;
    *listIndex = layout.listIndex;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT MediaController::GetMediaStackElements(const UUID& stackId, std::vector<UUID>* elementIds)
{
    FUNCTION_GUARD_BEGIN
    if (elementIds == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    const MediaRecord* stack = FindStack(stackId);
    if (stack == nullptr) {
        return RESULT_INVALID_ARG;
    }
    // Appends in the stack's member order without clearing first: a vector holding x and a stack
    // of a and b gives x, a, b. Callers who want only this stack's members pass an empty vector.
    elementIds->insert(elementIds->end(), stack->members.begin(), stack->members.end());
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT MediaController::GetOsaLayoutMode(int32_t* mode)
{
    FUNCTION_GUARD_BEGIN
    if (mode == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    *mode = m_layoutMode;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Hands out the stored buffer by reference count, without copying pixels, so they stay in the
// scene's channel order, unlike those from GetThumbnail. The buffer is shared with the record and
// must not be written to.
RESULT MediaController::ShareThumbnail(const UUID& id, uint32_t* width, uint32_t* height,
                                       RefHolder<RefCountedBuffer>* pixels)
{
    FUNCTION_GUARD_BEGIN
    if (width == nullptr || height == nullptr || pixels == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    *width = 0;
    *height = 0;
    pixels->Reset();
    const MediaRecord* record = FindPicture(id);
    if (record == nullptr) {
        return RESULT_FAIL;
    }
    // A known picture without a thumbnail yet still succeeds, with zero sizes and an empty holder,
    // so callers test the holder as well as the result.
    if (record->thumbnail) {
        *width = record->thumbnailWidth;
        *height = record->thumbnailHeight;
        *pixels = record->thumbnail;
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Gives the caller its own copy of the thumbnail with red and blue swapped. The block comes from
// malloc, and the caller releases it with free. The outputs are zeroed up front and filled only at
// the end, so a failure past the pointer check leaves zeros and a null pointer.
RESULT MediaController::GetThumbnail(const UUID& id, int32_t* width, int32_t* height, int32_t* byteCount,
                                     uint8_t** pixels)
{
    FUNCTION_GUARD_BEGIN
    if (width == nullptr || height == nullptr || byteCount == nullptr || pixels == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    *width = 0;
    *height = 0;
    *byteCount = 0;
    *pixels = nullptr;
    const MediaRecord* found = FindPicture(id);
    if (found == nullptr) {
        return RESULT_FAIL;
    }
    const MediaRecord& record = *found;
    // The sizes come from the display: counted in 64 bits and bounded by
    // the byte count's type before they size the block.
    const uint64_t bytes = record.ThumbnailBytes();
    // The largest count accepted is 2147483647; 2147483648 bytes would turn negative in byteCount
    // and is refused before anything is allocated.
    if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return RESULT_FAIL;
    }
    const auto size = static_cast<size_t>(bytes);
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    // For a size of zero, malloc may return null or a pointer that can be freed. Both count as
    // success, so callers go by byteCount, not by the pointer.
    if (block == nullptr && size != 0) {
        return RESULT_OUT_OF_MEMORY;
    }
    // Kept in the scene's order; handed out as the display sent it.
    if (size != 0 && !SwapRedAndBlue(reinterpret_cast<const uint8_t*>(record.thumbnail->GetBuffer()),
                                     {record.thumbnailWidth, record.thumbnailHeight}, block)) {
        std::free(block);
        return RESULT_FAIL;
    }
    *width = static_cast<int32_t>(record.thumbnailWidth);
    *height = static_cast<int32_t>(record.thumbnailHeight);
    *byteCount = static_cast<int32_t>(size);
    *pixels = block;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Stacks are entries of m_media as well, so they are counted: one stack with three member elements
// gives 4.
RESULT MediaController::GetTotalMediaCount(uint32_t* count)
{
    FUNCTION_GUARD_BEGIN
    if (count == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    *count = static_cast<uint32_t>(m_media.size());
    return RESULT_OK;
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
