// The media controller's life and the notifications that build its model.

#include "MediaController.h"

#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "LogRecord.h"
#include "ModelLimit.h"
#include "PictureScaling.h"
#include "SDKListener.h"
#include "ThumbnailSubscriber.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <limits>
#include <new>
#include <set>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

bool IsServedOrPlayedVideo(const UUID& mediaType)
{
    UUID clientPlayed;
    UUID displayPlayed;
    GetClientPlayedFileMediaType(&clientPlayed);
    GetDisplayPlayedFileMediaType(&displayPlayed);
    return mediaType == clientPlayed || mediaType == displayPlayed;
}

// Erases the first occurrence; false when there is none.
bool EraseFirst(std::vector<UUID>& ids, const UUID& id)
{
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) {
        return false;
    }
    ids.erase(it);
    return true;
}

bool Contains(const std::vector<UUID>& ids, const UUID& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The ids as a set; false when one comes twice.
bool DistinctIds(const std::vector<UUID>& ids, std::set<UUID>* out)
{
    out->clear();
    for (const UUID& id : ids) {
        if (!out->insert(id).second) {
            return false;
        }
    }
    return true;
}

// Whether every id of the set is a member.
bool AllMembers(const std::vector<UUID>& members, const std::set<UUID>& ids)
{
    size_t found = 0;
    for (const UUID& member : members) {
        found += ids.count(member);
    }
    return found == ids.size();
}

// A block for `bytes` of pixels that are written at once, so not cleared;
// empty when there is no memory for it.
RefHolder<RefCountedBuffer> PixelBlock(uint64_t bytes)
{
    RefHolder<RefCountedBuffer> block;
    if (bytes != 0 && bytes <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        block.Attach(new (std::nothrow) RefCountedBuffer(static_cast<int32_t>(bytes)));
    }
    if (!block || block->GetBuffer() == nullptr) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "No memory for a thumbnail of %llu bytes",
                  static_cast<unsigned long long>(bytes));
        block.Reset();
    }
    return block;
}

uint8_t* PixelsOf(const RefHolder<RefCountedBuffer>& block)
{
    return reinterpret_cast<uint8_t*>(block->GetBuffer());
}

// The RGBA picture `from` at the kept size, in the scene's order (blue
// first), into `to`.
bool ScenePicture(const uint8_t* from, PictureSize given, uint8_t* to, PictureSize kept)
{
    return kept == given ? SwapRedAndBlue(from, given, to)
                         : ScalePicture(from, given, to, kept) && SwapRedAndBlue(to, kept, to);
}

// A picture MakeThumbnail made: in the scene's order, and smaller than the
// decoded thumbnail when scaled.
class MadePicture : public RefCountedBuffer {
public:
    MadePicture(int32_t bytes, bool scaled) : RefCountedBuffer(bytes), scaled(scaled) {}
    const bool scaled;
};

// Takes the ids out of the members in one pass.
void EraseAll(std::vector<UUID>& members, const std::set<UUID>& ids)
{
    members.erase(std::remove_if(members.begin(), members.end(), [&](const UUID& id) { return ids.count(id) != 0; }),
                  members.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

RESULT MediaController::CreateInstance(SDKListener* sdkListener, IMediaLayout* mediaLayout, IMediaManager* mediaManager,
                                       RefHolder<MediaController>* out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    if (sdkListener == nullptr || mediaLayout == nullptr || mediaManager == nullptr) {
        return RESULT_INVALID_ARG;
    }
    out->Attach(new MediaController(sdkListener, mediaLayout, mediaManager));
    return RESULT_OK;
    FUNCTION_GUARD_END
}

MediaController::MediaController(SDKListener* sdkListener, IMediaLayout* mediaLayout, IMediaManager* mediaManager)
{
    m_sdkListener = sdkListener;
    m_mediaLayout = mediaLayout;
    m_mediaManager = mediaManager;
    m_subscriber = std::make_unique<ThumbnailSubscriber>(mediaManager);
    m_subscriber->Start();
}

MediaController::~MediaController()
{
    // The removals wait for the listener's thread, which may be waiting for
    // the model lock to change the model: they run without it. On that thread
    // they could never complete, and the listener would keep calling a
    // controller that is gone.
    if (m_sdkListener->OnComponentThread()) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Media controller released on the SDK listener's thread");
        assert(false);
    }
    m_sdkListener->SetThumbnailMaker(nullptr);
    m_sdkListener->RemoveNotify(static_cast<IMediaLayout::INotify*>(this));
    m_sdkListener->RemoveNotify(static_cast<IMediaManager::INotify*>(this));
    // No event adds to it any more; waits for the request under way.
    m_subscriber->Shutdown();
    CriticalSectionLock lock(m_lock);
    ClearAllMediaItems();
    m_initialized = false;
    m_observers.TakeAll();
}

RESULT MediaController::Initialize()
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(m_lock);
    if (m_initialized) {
        return RESULT_ALREADY_INITIALIZED;
    }
    RESULT r = m_sdkListener->AddNotify(static_cast<IMediaLayout::INotify*>(this));
    if (Failed(r)) {
        return r;
    }
    r = m_sdkListener->AddNotify(static_cast<IMediaManager::INotify*>(this));
    if (Failed(r)) {
        return r;
    }
    m_sdkListener->SetThumbnailMaker(this);
    m_initialized = true;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Helpers, under the model lock

MediaController::MediaRecord MediaController::NewRecord(const UUID& id, const UUID& ownerId, bool onScreen)
{
    MediaRecord record;
    record.layout.elementId = id;
    record.owner = ownerId;
    // Placed on the screen, out of the off-screen list; else not placed.
    if (onScreen) {
        record.layout.area = IMediaLayout::AREA_ON_SCREEN;
        record.layout.listIndex = -1;
    } else {
        record.layout.area = IMediaLayout::AREA_NOT_PLACED;
    }
    return record;
}

MediaController::MediaRecord* MediaController::FindStack(const UUID& id)
{
    auto it = m_media.find(id);
    return it != m_media.end() && it->second.isStack ? &it->second : nullptr;
}

MediaController::MediaRecord* MediaController::FindPicture(const UUID& id)
{
    auto it = m_media.find(id);
    if (it != m_media.end()) {
        return &it->second;
    }
    it = m_pending.find(id);
    return it != m_pending.end() ? &it->second : nullptr;
}

void MediaController::DestroyStack(const UUID& stackId, Notifications& out)
{
    MediaRecord* stack = FindStack(stackId);
    if (stack == nullptr) {
        return;
    }
    for (const UUID& member : stack->members) {
        auto it = m_media.find(member);
        if (it != m_media.end()) {
            it->second.inStack = false;
            it->second.stackId = UUID();
        }
        out.push_back([stackId, member](INotify* o) { o->OnRemoveFromMediaStack(stackId, member); });
    }
    ForgetPicture(*stack);
    m_media.erase(stackId);
    out.push_back([stackId](INotify* o) { o->OnMediaStackDestroyed(stackId); });
}

size_t MediaController::PictureHolders() const
{
    // Stacks hold none, but counting them keeps this cheap enough to ask at
    // every thumbnail; they only make the share a little smaller.
    return m_media.size() + m_pending.size();
}

void MediaController::LowerPictureShare()
{
    const size_t holders = PictureHolders();
    const size_t share = kMaxThumbnailBytes / std::max<size_t>(holders + holders / 8, 1);
    if (share < m_pictureShare) {
        m_pictureShare = share;
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "%zu thumbnail holders: each thumbnail is kept within %zu bytes", holders,
                  m_pictureShare);
    }
}

void MediaController::ForgetPicture(MediaRecord& record)
{
    m_pictureBytes -= record.ThumbnailBytes();
    record.thumbnail.Reset();
    record.thumbnailWidth = 0;
    record.thumbnailHeight = 0;
    record.thumbnailScaled = false;
}

void MediaController::ShrinkPictures(const MediaRecord* except, Notifications& out)
{
    LowerPictureShare();
    for (MediaMap* map : {&m_media, &m_pending}) {
        for (auto& item : *map) {
            MediaRecord& record = item.second;
            if (&record == except || record.ThumbnailBytes() <= m_pictureShare) {
                continue;
            }
            // One that cannot be made smaller is not kept beyond the budget.
            if (!ShrinkPicture(record)) {
                ForgetPicture(record);
            }
            const UUID id = item.first;
            out.push_back([id](INotify* o) { o->OnThumbnail(id); });
        }
    }
}

bool MediaController::ShrinkPicture(MediaRecord& record)
{
    if (!record.thumbnail) {
        return false;
    }
    const PictureSize from{record.thumbnailWidth, record.thumbnailHeight};
    PictureSize size = from;
    RefHolder<RefCountedBuffer> pixels;
    if (!record.thumbnailScaled) {
        size = FitPicture(from, m_pictureShare);
        pixels = PixelBlock(size.Bytes());
        if (!pixels || !ScalePicture(PixelsOf(record.thumbnail), from, PixelsOf(pixels), size)) {
            return false;
        }
    } else {
        pixels = record.thumbnail;
        while (size.Bytes() > m_pictureShare) {
            const PictureSize half = HalfPicture(size);
            if (half == size) {
                return false;
            }
            RefHolder<RefCountedBuffer> halved = PixelBlock(half.Bytes());
            if (!halved || !HalvePicture(PixelsOf(pixels), size, PixelsOf(halved))) {
                return false;
            }
            pixels = std::move(halved);
            size = half;
        }
    }
    m_pictureBytes = m_pictureBytes - record.ThumbnailBytes() + size.Bytes();
    record.thumbnail = std::move(pixels);
    record.thumbnailWidth = size.width;
    record.thumbnailHeight = size.height;
    record.thumbnailScaled = true;
    return true;
}

void MediaController::Deliver(const Notifications& notifications)
{
    m_joinedDuringDelivery.clear();
    for (const auto& notify : notifications) {
        m_observers.ForEach([&](INotify* o) {
            if (std::find(m_joinedDuringDelivery.begin(), m_joinedDuringDelivery.end(), o) ==
                m_joinedDuringDelivery.end()) {
                notify(o);
            }
        });
    }
}

// ---------------------------------------------------------------------------
// Elements

void MediaController::OnMediaElementCreated(const UUID& elementId, const UUID& ownerId, const UUID& mediaType,
                                            bool onScreen)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    Notifications out;
    {
        CriticalSectionLock lock(m_lock);
        if (m_media.count(elementId) != 0 ||
            !RoomFor(m_media.size(), kMaxMediaItems, m_mediaRefusalLogged, "media elements and stacks")) {
            return;
        }
        // A post this client approved was asked for with its request. The
        // others are asked for on the subscriber's thread, so that the
        // notifications behind this one never wait for the display.
        if (m_pending.count(elementId) == 0) {
            m_subscriber->Add(elementId);
        }
        AddElement(elementId, ownerId, mediaType, onScreen, out);
    }
    Deliver(out);
    FUNCTION_GUARD_END
}

void MediaController::AddElement(const UUID& elementId, const UUID& ownerId, const UUID& mediaType, bool onScreen,
                                 Notifications& out)
{
    MediaRecord record = NewRecord(elementId, ownerId, onScreen);
    record.mediaType = mediaType;

    auto pending = m_pending.find(elementId);
    if (pending != m_pending.end()) {
        // A post this client approved: its thumbnail may have come first.
        const bool hasThumbnail = pending->second.thumbnailWidth != 0 && pending->second.thumbnailHeight != 0;
        if (hasThumbnail) {
            record.thumbnailWidth = pending->second.thumbnailWidth;
            record.thumbnailHeight = pending->second.thumbnailHeight;
            record.thumbnailScaled = pending->second.thumbnailScaled;
            record.thumbnail = std::move(pending->second.thumbnail);
        }
        m_pending.erase(pending);
        m_media[elementId] = std::move(record);
        out.push_back([=](INotify* o) { o->OnMediaAdded(elementId, mediaType, ownerId); });
        if (hasThumbnail) {
            out.push_back([=](INotify* o) { o->OnThumbnail(elementId); });
        }
    } else {
        if (m_observers.Empty()) {
            std::printf("ERROR!! Media Added in MEDIA CONTROLLER, notify set size: %d\n", 0);
            std::fflush(stdout);
        }
        out.push_back([=](INotify* o) { o->OnMediaAdded(elementId, mediaType, ownerId); });
        m_media[elementId] = std::move(record);
    }

    AcquirePlaybackControl(elementId, mediaType);
}

bool MediaController::AcquirePlaybackControl(const UUID& elementId, const UUID& mediaType)
{
    if (!IsServedOrPlayedVideo(mediaType)) {
        return false;
    }
    IPlaybackControl* control = nullptr;
    if (Failed(m_mediaManager->GetMediaPlaybackControl(elementId, &control)) || control == nullptr) {
        return false;
    }
    m_playback[elementId].Attach(control);
    return true;
}

// The display's owner id is not used: the model's is reported.
void MediaController::OnMediaElementDestroyed(const UUID& elementId, const UUID& /*ownerId*/)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    Notifications out;
    {
        CriticalSectionLock lock(m_lock);
        UUID owner;
        auto element = m_media.find(elementId);
        if (element != m_media.end()) {
            owner = element->second.owner;
            if (element->second.inStack) {
                const UUID stackId = element->second.stackId;
                bool emptied = false;
                if (MediaRecord* stack = FindStack(stackId)) {
                    std::vector<UUID>& members = stack->members;
                    if (stack->focus == elementId) {
                        // The focus moves on to the next member, wrapping round.
                        auto at = std::find(members.begin(), members.end(), elementId);
                        UUID next;
                        if (at == members.end()) {
                            next = members.empty() ? UUID() : members.front();
                        } else if (members.size() > 1) {
                            next = at + 1 != members.end() ? *(at + 1) : members.front();
                        }
                        stack->focus = next;
                        out.push_back([stackId, next](INotify* o) { o->OnSetMediaStackFocusElement(stackId, next); });
                    }
                    EraseFirst(members, elementId);
                    emptied = members.empty();
                }
                element->second.inStack = false;
                element->second.stackId = UUID();
                out.push_back([stackId, elementId](INotify* o) { o->OnRemoveFromMediaStack(stackId, elementId); });
                if (emptied) {
                    DestroyStack(stackId, out);
                }
            }
        }
        out.push_back([elementId, owner](INotify* o) { o->OnMediaRemoved(elementId, owner); });
        m_subscriber->Remove(elementId);
        if (element != m_media.end()) {
            ForgetPicture(element->second);
            m_media.erase(element);
        }
        m_playback.erase(elementId);
    }
    Deliver(out);
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Stacks

void MediaController::OnMediaStackCreated(const UUID& stackId, const UUID& ownerId, bool onScreen)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    {
        CriticalSectionLock lock(m_lock);
        if (m_media.count(stackId) == 0 &&
            !RoomFor(m_media.size(), kMaxMediaItems, m_mediaRefusalLogged, "media elements and stacks")) {
            return;
        }
        MediaRecord record = NewRecord(stackId, ownerId, onScreen);
        record.isStack = true;
        // What it replaces (an element of the same id too) is held no more.
        auto replaced = m_media.find(stackId);
        if (replaced != m_media.end()) {
            ForgetPicture(replaced->second);
        }
        m_media[stackId] = std::move(record);
    }
    Deliver({[&](INotify* o) { o->OnMediaStackCreated(stackId, ownerId); }});
    FUNCTION_GUARD_END
}

void MediaController::OnMediaStackDestroyed(const UUID& stackId, const UUID& /*secondId*/, bool /*flag*/)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    Notifications out;
    {
        CriticalSectionLock lock(m_lock);
        DestroyStack(stackId, out);
    }
    Deliver(out);
    FUNCTION_GUARD_END
}

void MediaController::OnAddToMediaStack(const UUID& stackId, const UUID& /*secondId*/,
                                        const std::vector<UUID>& elementIds, const UUID& afterElementId)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    Notifications out;
    {
        CriticalSectionLock lock(m_lock);
        MediaRecord* stack = FindStack(stackId);
        if (stack == nullptr || elementIds.empty()) {
            return;
        }
        std::vector<UUID>& members = stack->members;
        auto at = members.begin();
        if (!afterElementId.IsNil()) {
            at = std::find(members.begin(), members.end(), afterElementId);
            if (at == members.end()) {
                return;
            }
            ++at;
        }
        // Only elements of no stack yet, each once: a stack holds no stack
        // (itself least of all), and an element sits in one stack at a time.
        std::set<UUID> added;
        if (!DistinctIds(elementIds, &added)) {
            return;
        }
        for (const UUID& id : elementIds) {
            auto element = m_media.find(id);
            if (element == m_media.end() || element->second.isStack || element->second.inStack) {
                return;
            }
        }
        if (stack->focus.IsNil()) {
            stack->focus = elementIds.front();
        }
        members.insert(at, elementIds.begin(), elementIds.end());
        const UUID focus = stack->focus;
        for (const UUID& id : elementIds) {
            MediaRecord& element = m_media[id];
            element.inStack = true;
            element.stackId = stackId;
            element.layout.area = IMediaLayout::AREA_IN_STACK;
            if (id == focus) {
                out.push_back([stackId, id](INotify* o) { o->OnSetMediaStackFocusElement(stackId, id); });
            }
            out.push_back([stackId, id](INotify* o) { o->OnAddToMediaStack(stackId, id); });
        }
    }
    Deliver(out);
    FUNCTION_GUARD_END
}

void MediaController::OnReorderMediaStack(const UUID& stackId, const UUID& /*secondId*/,
                                          const std::vector<UUID>& elementIds, const UUID& afterElementId)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    std::vector<UUID> order;
    {
        CriticalSectionLock lock(m_lock);
        MediaRecord* stack = FindStack(stackId);
        if (stack == nullptr) {
            return;
        }
        std::vector<UUID>& members = stack->members;
        std::set<UUID> moved;
        if (!DistinctIds(elementIds, &moved) || !AllMembers(members, moved)) {
            return;
        }
        EraseAll(members, moved);
        // Behind the after-id while it is still there; at the end when it was
        // moved itself or is no member.
        auto at = members.begin();
        if (!afterElementId.IsNil()) {
            at = std::find(members.begin(), members.end(), afterElementId);
            if (at != members.end()) {
                ++at;
            }
        }
        members.insert(at, elementIds.begin(), elementIds.end());
        order = members;
    }
    Deliver({[&](INotify* o) { o->OnReorderMediaStack(stackId, order); }});
    FUNCTION_GUARD_END
}

void MediaController::OnRemoveFromMediaStack(const UUID& stackId, const UUID& /*secondId*/,
                                             const std::vector<UUID>& elementIds)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    Notifications out;
    {
        CriticalSectionLock lock(m_lock);
        MediaRecord* stack = FindStack(stackId);
        if (stack == nullptr) {
            return;
        }
        // Members only, each once: an element of another stack stays there.
        std::set<UUID> removed;
        if (!DistinctIds(elementIds, &removed) || !AllMembers(stack->members, removed)) {
            return;
        }
        bool focusRemoved = false;
        for (const UUID& id : elementIds) {
            auto element = m_media.find(id);
            if (element != m_media.end()) {
                element->second.inStack = false;
                element->second.stackId = UUID();
                element->second.layout.area = IMediaLayout::AREA_NOT_PLACED;
            }
            focusRemoved = focusRemoved || id == stack->focus;
        }
        EraseAll(stack->members, removed);
        if (focusRemoved) {
            const UUID focus = stack->members.empty() ? UUID() : stack->members.front();
            stack->focus = focus;
            out.push_back([stackId, focus](INotify* o) { o->OnSetMediaStackFocusElement(stackId, focus); });
        }
        for (const UUID& id : elementIds) {
            out.push_back([stackId, id](INotify* o) { o->OnRemoveFromMediaStack(stackId, id); });
        }
    }
    Deliver(out);
    FUNCTION_GUARD_END
}

void MediaController::OnSetMediaStackFocusElement(const UUID& stackId, const UUID& /*secondId*/, const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    {
        CriticalSectionLock lock(m_lock);
        MediaRecord* stack = FindStack(stackId);
        if (stack == nullptr || m_media.count(elementId) == 0 || !Contains(stack->members, elementId)) {
            return;
        }
        stack->focus = elementId;
    }
    Deliver({[&](INotify* o) { o->OnSetMediaStackFocusElement(stackId, elementId); }});
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Posts that await this client's approval

void MediaController::OnMediaElementApprovalRequest(const UUID& elementId,
                                                    const IMediaManager::ApprovalRequestStruct& /*request*/)
{
    FUNCTION_GUARD_BEGIN
    {
        CriticalSectionLock lock(m_lock);
        if (m_pending.count(elementId) == 0 &&
            !RoomFor(m_pending.size(), kMaxPendingPosts, m_pendingRefusalLogged, "posts awaiting approval")) {
            return;
        }
    }
    // Without the subscription no thumbnail would come to keep. Asked here,
    // not on the subscriber's thread, because a post whose subscription
    // fails gets no pending record; and without the model lock, since the
    // call waits for the display (up to 5 s).
    if (Failed(m_mediaManager->SubscribeThumbnails({elementId}, false))) {
        return;
    }
    CriticalSectionLock lock(m_lock);
    // A post asked about again starts afresh; the picture it had is no
    // longer held.
    auto pending = m_pending.find(elementId);
    if (pending != m_pending.end()) {
        ForgetPicture(pending->second);
    }
    m_pending[elementId] = MediaRecord();
    FUNCTION_GUARD_END
}

void MediaController::OnMediaElementApprovalRequestCancelled(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    m_mediaManager->UnsubscribeThumbnails({elementId}, false);
    CriticalSectionLock lock(m_lock);
    auto pending = m_pending.find(elementId);
    if (pending != m_pending.end()) {
        ForgetPicture(pending->second);
        m_pending.erase(pending);
    }
    FUNCTION_GUARD_END
}

void MediaController::OnMediaElementApprovalRequestResult(const UUID& elementId, bool approved, const std::string& text)
{
    (void)text;
    // An approved post keeps its pending record until the element comes.
    if (!approved) {
        OnMediaElementApprovalRequestCancelled(elementId);
    }
}

// ---------------------------------------------------------------------------
// Thumbnails and playback

RefCountedBuffer* MediaController::MakeThumbnail(const UUID& elementId, uint32_t width, uint32_t height,
                                                 const uint8_t* pixels, uint32_t* madeWidth, uint32_t* madeHeight)
{
    FUNCTION_GUARD_BEGIN
    const PictureSize given{width, height};
    PictureSize kept;
    {
        CriticalSectionLock lock(m_lock);
        if (pixels == nullptr || given.Bytes() == 0 || FindPicture(elementId) == nullptr) {
            return nullptr;
        }
        // As OnThumbnail would keep it now; it checks again when it keeps it.
        if (PictureHolders() * given.Bytes() > kMaxThumbnailBytes) {
            LowerPictureShare();
        }
        kept = FitPicture(given, m_pictureShare);
    }
    // Written here at once, so not cleared; the decoded pixels are scaled
    // straight into it, with no full-size copy of them.
    RefHolder<RefCountedBuffer> made;
    if (kept.Bytes() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        made.Attach(new (std::nothrow) MadePicture(static_cast<int32_t>(kept.Bytes()), kept != given));
    }
    if (!made || made->GetBuffer() == nullptr) {
        return nullptr;
    }
    if (!ScenePicture(pixels, given, PixelsOf(made), kept)) {
        return nullptr;
    }
    *madeWidth = kept.width;
    *madeHeight = kept.height;
    // The caller's reference.
    made->AddRef();
    return made.Get();
    FUNCTION_GUARD_END
}

void MediaController::OnThumbnail(const UUID& elementId, uint32_t width, uint32_t height, RefCountedBuffer* pixels)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    Notifications out;
    {
        CriticalSectionLock lock(m_lock);
        MediaRecord* found = FindPicture(elementId);
        if (found == nullptr) {
            return;
        }
        MediaRecord& record = *found;
        // The sizes come from the display: the buffer must hold every pixel
        // they promise, counted where it cannot overflow.
        const PictureSize given{width, height};
        const uint64_t bytes = given.Bytes();
        const bool whole = bytes != 0 && pixels != nullptr && pixels->GetBuffer() != nullptr &&
                           bytes <= static_cast<uint64_t>(std::max<int32_t>(pixels->GetCapacity(), 0));
        if (!whole) {
            ForgetPicture(record);
            return;
        }
        // A join brings the thumbnails of elements the model holds already:
        // when they cannot all be kept whole, none is, rather than the first
        // ones whole and then all of those again smaller.
        if (PictureHolders() * bytes > kMaxThumbnailBytes) {
            LowerPictureShare();
        }
        PictureSize kept = FitPicture(given, m_pictureShare);
        if (m_pictureBytes - record.ThumbnailBytes() + kept.Bytes() > kMaxThumbnailBytes) {
            ShrinkPictures(&record, out);
            kept = FitPicture(given, m_pictureShare);
        }
        // Memory running out drops the new thumbnail (the old one stays), not
        // the session.
        // Kept in the scene's order (SwapRedAndBlue), in a block of its own:
        // the decoder's block is the other listeners' too. A picture made for
        // the model is that already, and kept as it is when it still fits.
        const auto* made = dynamic_cast<const MadePicture*>(pixels);
        RefHolder<RefCountedBuffer> keptPixels;
        if (made != nullptr && kept == given) {
            keptPixels = pixels;
        } else {
            keptPixels = PixelBlock(kept.Bytes());
        }
        if (keptPixels && keptPixels.Get() != pixels) {
            const auto* first = reinterpret_cast<const uint8_t*>(pixels->GetBuffer());
            uint8_t* to = PixelsOf(keptPixels);
            const bool done =
                made != nullptr ? ScalePicture(first, given, to, kept) : ScenePicture(first, given, to, kept);
            if (!done) {
                keptPixels.Reset();
            }
        }
        if (keptPixels) {
            m_pictureBytes = m_pictureBytes - record.ThumbnailBytes() + kept.Bytes();
            record.thumbnail = std::move(keptPixels);
            record.thumbnailWidth = kept.width;
            record.thumbnailHeight = kept.height;
            record.thumbnailScaled = kept != given || (made != nullptr && made->scaled);
            out.push_back([elementId](INotify* o) { o->OnThumbnail(elementId); });
        } else {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "A thumbnail of %ux%u could not be kept at %ux%u", width, height, kept.width,
                      kept.height);
        }
    }
    Deliver(out);
    FUNCTION_GUARD_END
}

void MediaController::OnPlaybackEvent(const UUID& elementId, const IMediaManager::PlaybackEventStruct* event)
{
    FUNCTION_GUARD_BEGIN
    if (event == nullptr) {
        return;
    }
    CriticalSectionLock delivery(m_deliveryLock);
    Deliver({[&](INotify* o) { o->OnPlaybackEvent(elementId, *event); }});
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Layout

void MediaController::OnMediaLayoutChange(int32_t layoutMode,
                                          const std::vector<IMediaLayout::MediaElementLayoutStruct>& layout)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    {
        CriticalSectionLock lock(m_lock);
        m_layoutMode = layoutMode;
    }
    // The ninth value of a record is its place in the off-screen list, -1
    // for an item on the screen. An item that changes area is told with the
    // lock released and its old record still stored, and stored after.
    for (const IMediaLayout::MediaElementLayoutStruct& item : layout) {
        {
            CriticalSectionLock lock(m_lock);
            auto it = m_media.find(item.elementId);
            if (it == m_media.end()) {
                continue;
            }
            if (it->second.layout.area == item.area) {
                it->second.layout = item;
                continue;
            }
        }
        Deliver({[&](INotify* o) { o->OnMediaAreaChange(item.elementId, item.area); }});
        CriticalSectionLock lock(m_lock);
        auto it = m_media.find(item.elementId);
        if (it != m_media.end()) {
            it->second.layout = item;
        }
    }
    Deliver({[](INotify* o) { o->OnLayoutChange(); }});
    FUNCTION_GUARD_END
}

void MediaController::OnDisplayAspectRatioChange(float aspectRatio)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    // Stored first, so that an observer added later replays the new value.
    {
        CriticalSectionLock lock(m_lock);
        m_aspectRatio = aspectRatio;
        m_aspectRatioReported = true;
    }
    Deliver({[&](INotify* o) { o->OnDisplayAspectRatioChange(aspectRatio); }});
    FUNCTION_GUARD_END
}

void MediaController::OnEnableFullScreenPreview(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    Deliver({[&](INotify* o) { o->OnEnableFullScreenPreview(elementId); }});
    FUNCTION_GUARD_END
}

void MediaController::OnDisableFullScreenPreview()
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock delivery(m_deliveryLock);
    Deliver({[](INotify* o) { o->OnDisableFullScreenPreview(); }});
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
