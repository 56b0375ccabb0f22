/*
 * Creates media elements on the display, feeds them, and keeps the tables that tie an element id
 * to its client-side object. A creation method gets an id through CreateMediaElement, opens a
 * stream with OpenElementStream, sends or attaches the content and enters the id in the table for
 * its kind; a step that fails after the id was granted destroys the element again. m_lock guards
 * the tables and must allow re-entry by the same thread, since methods that hold it call others
 * that take it. References taken out of the tables collect in a Released, so that the last one can
 * go after m_lock is dropped. Live frames also negotiate their media type from the encodings the
 * display offers.
 */
#include "MediaManagerImpl.h"

#include "BoundedReads.h"
#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "IPlaybackControl.h"
#include "IStreamWriter.h"
#include "Logger.h"
#include "MediaControlImpl.h"
#include "MediaStreamImpl.h"
#include "PlaybackControlImpl.h"
#include "VideoFileStreamImpl.h"

#include <algorithm>
#include <new>
#include <thread>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
// These numbers travel with IID_MEDIA_MANAGER in each request, so they are part of the protocol
// with the display. MediaManagerImpl.cpp holds the other numbers of the same interface; a new one
// must be free in both lists.
constexpr uint16_t METHOD_CREATE_ELEMENT = 2;
constexpr uint16_t METHOD_DESTROY_ELEMENT = 3;
constexpr uint16_t METHOD_GET_USER_MEDIA = 16;
constexpr uint16_t METHOD_SUPPORTED_ENCODINGS = 23;
}  // namespace

// The MEDIA_TYPE_ constants index this array, so its order must follow theirs. The array is built
// on the first call and lives until the process ends, so callers may keep the pointer.
const UUID* GetWellKnownMediaTypes()
{
    static const UUID types[WELL_KNOWN_MEDIA_TYPE_COUNT] = {
        UUID("d98ce903-af15-11e1-afa6-0800200c9a66"), UUID("47050B1A-0F95-4B3C-AD6F-C07A6A785CB2"),
        UUID("7C03EE16-7053-4654-8323-497DE046F2AF"), UUID("FADFA172-A316-4302-9939-CF2DE79F6B38"),
        UUID("63935A17-77A2-4a7c-B4E4-7C16945D2B71")};
    return types;
}

// Writes through out without a null test and returns the same pointer, so that the call can stand
// inside an expression.
UUID* GetClientPlayedFileMediaType(UUID* out)
{
    *out = GetWellKnownMediaTypes()[MEDIA_TYPE_CLIENT_PLAYED_FILE];
    return out;
}

UUID* GetDisplayPlayedFileMediaType(UUID* out)
{
    *out = GetWellKnownMediaTypes()[MEDIA_TYPE_DISPLAY_PLAYED_FILE];
    return out;
}

// ---------------------------------------------------------------------------
// The element tables

void MediaManagerImpl::Released::Add(IRefCount* object)
{
    // The slot is filled by assignment and not by Attach: the table's holder still owns its own
    // reference, which goes when the caller erases the entry.
    objects.emplace_back();
    objects.back() = object;
}

void MediaManagerImpl::Released::AddServed(IServedVideoFile* video)
{
    // A served entry can outlive its video and then has an empty holder; there is nothing to stop
    // or keep for it.
    if (video == nullptr) {
        return;
    }
    // Serving stops at once, while the caller still works on the tables; only the release of the
    // object waits for Clear.
    video->StopServing();
    served.emplace_back();
    served.back() = video;
}

void MediaManagerImpl::Released::Clear()
{
    // Plain objects are released on the calling thread, so call this without m_lock.
    objects.clear();
    if (!served.empty()) {
        // Served videos are released on a thread of their own, so the caller does not wait for
        // their destructors. The vector moves into the thread, which therefore needs nothing from
        // this Released.
        std::thread([videos = std::move(served)]() mutable { videos.clear(); }).detach();
        // A moved-from vector has no promised content; clearing it makes sure that a second Clear
        // finds it empty and starts no second thread.
        served.clear();
    }
}

// Takes one element out of the tables; the caller holds m_lock. With includeDisplayPlayed false,
// an id in m_displayPlayedVideos stays known.
void MediaManagerImpl::Forget(const UUID& elementId, bool includeDisplayPlayed, Released* released)
{
    auto live = m_liveStreams.find(elementId);
    if (live != m_liveStreams.end()) {
        // The reference is copied to released before the erase. Otherwise the erase could drop the
        // last one and run the stream's destructor under m_lock.
        released->Add(live->second.Get());
        m_liveStreams.erase(live);
        // m_syncLock is taken inside m_lock, here and in ForgetAll. Taking them the other way
        // round elsewhere could deadlock.
        std::lock_guard<std::mutex> lock(m_syncLock);
        // The sync stream may belong to another live element, in which case it has to stay.
        if (m_syncElement == elementId) {
            released->Add(m_syncStream.Get());
            m_syncStream.Reset();
        }
    }
    m_imageElements.erase(elementId);
    auto served = m_servedVideos.find(elementId);
    if (served != m_servedVideos.end()) {
        released->AddServed(served->second.Get());
        m_servedVideos.erase(served);
    }
    if (includeDisplayPlayed) {
        m_displayPlayedVideos.erase(elementId);
    }
}

// Empties all the tables for ResetLocal and the destructor, which hold m_lock. Both loops hand
// over the references before the clears below, so no destructor of a listed object has to run
// here.
void MediaManagerImpl::ForgetAll(Released* released)
{
    for (auto& entry : m_liveStreams) {
        released->Add(entry.second.Get());
    }
    for (auto& entry : m_servedVideos) {
        released->AddServed(entry.second.Get());
    }
    m_liveStreams.clear();
    m_imageElements.clear();
    m_servedVideos.clear();
    m_displayPlayedVideos.clear();
    m_seekPending.clear();
    std::lock_guard<std::mutex> lock(m_syncLock);
    // Add makes no null test, so without a sync stream this only stores an empty slot.
    released->Add(m_syncStream.Get());
    m_syncStream.Reset();
}

// Tells an entry that still has its video from one whose holder is empty; GetMediaPlaybackControl
// accepts both. It takes no lock itself, so the caller must hold m_lock.
bool MediaManagerImpl::IsServedVideoWithStream(const UUID& elementId) const
{
    auto served = m_servedVideos.find(elementId);
    return served != m_servedVideos.end() && served->second;
}

RESULT MediaManagerImpl::ResetLocal()
{
    FUNCTION_GUARD_BEGIN
    Released released;
    // released is declared before the lock. Locals are destroyed in reverse order, so even when an
    // exception leaves this scope the lock goes first and the objects after it. The display is not
    // told anything.
    CriticalSectionLock lock(m_lock);
    ForgetAll(&released);
    lock.Unlock();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::EndStreams()
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    // Runs without m_lock and without a test for a live connection. m_initialized is set after
    // m_connection, so the pointer is there once the test above has passed.
    m_connection->EndStreams();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Elements on the display

RESULT MediaManagerImpl::CreateMediaElement(const UUID& mediaType, UUID* elementId)
{
    // elementId is input and output: its value on entry goes to the display, and the id the
    // display answers with replaces it only on success.
    FUNCTION_GUARD_BEGIN
    if (elementId == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    const RESULT ready = CheckReady();
    if (Failed(ready)) {
        return ready;
    }
    // The reply is read into a copy, so a failed call or a refused id leaves the caller's value as
    // it was.
    UUID created = *elementId;
    const RESULT r = Call(
        METHOD_CREATE_ELEMENT,
        [&](IDataStream* request) {
            // The media type comes before the user id here. UserCall would write the user id
            // first, so this method uses Call and does its own lock and readiness check.
            mediaType.Serialize(request);
            WriteUserId(request);
            elementId->Serialize(request);
        },
        [&](IDataStream* reply) { return ReadUuid(reply, created); });
    if (Failed(r)) {
        return r;
    }
    // Taking it would end the stream that owns it, under this lock; the
    // element stays as it is, since it is that stream's.
    if (m_liveStreams.count(created) != 0 || m_imageElements.count(created) != 0 ||
        m_servedVideos.count(created) != 0 || m_displayPlayedVideos.count(created) != 0) {
        return LOG_RETURN(RESULT_FAIL, "The display answered with an element id already in use.");
    }
    *elementId = created;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// When the manager is not ready this returns before Forget, and the local entries stay until a
// later destroy or ResetLocal. Once the request has been tried they go, and the result only tells
// how the display answered.
RESULT MediaManagerImpl::DestroyMediaElement(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    Released released;
    CriticalSectionLock lock(m_lock);
    const RESULT ready = CheckReady();
    if (Failed(ready)) {
        return ready;
    }
    const RESULT r = Call(METHOD_DESTROY_ELEMENT, [&](IDataStream* request) {
        // The element id goes before the user id, the reverse of what UserCall writes, hence the
        // direct Call.
        elementId.Serialize(request);
        WriteUserId(request);
    });
    // Gone here whatever the display answered.
    Forget(elementId, true, &released);
    // Unlocked by hand so that released, which is destroyed at the end of the scope, lets go of
    // its objects outside this lock.
    lock.Unlock();
    return r;
    FUNCTION_GUARD_END
}

// Makes a new stream object on each call and hands the caller one reference to release. It does
// not look the id up in the tables, because creation methods call it before they enter the
// element.
RESULT MediaManagerImpl::GetMediaStream(const UUID& elementId, IMediaStream** out, bool displaySettings)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    const RESULT ready = CheckReady();
    if (Failed(ready)) {
        return ready;
    }
    RefHolder<MediaStreamImpl> stream;
    stream.Attach(new (std::nothrow) MediaStreamImpl());
    // The null test comes first because a nothrow new can give null. A stream whose Initialize
    // failed is released by the holder on return.
    if (!stream || Failed(stream->Initialize(m_connection.Get(), elementId, displaySettings))) {
        return RESULT_FAIL;
    }
    // The holder gives up its reference on return; this one is the caller's.
    stream->AddRef();
    *out = stream.Get();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// On failure the element is already destroyed here, so the creation methods only report the error
// and do not destroy it a second time.
RESULT MediaManagerImpl::OpenElementStream(const UUID& elementId, bool displaySettings, RefHolder<IMediaStream>* stream)
{
    IMediaStream* raw = nullptr;
    const RESULT r = GetMediaStream(elementId, &raw, displaySettings);
    if (Failed(r)) {
        DestroyMediaElement(elementId);
        return r;
    }
    // Attach takes over the reference GetMediaStream added, without adding another.
    stream->Attach(raw);
    return RESULT_OK;
}

RESULT MediaManagerImpl::CreateMediaElementFromImageFile(std::istream* file, UUID* elementId,
                                                         const bool* displaySettings)
{
    FUNCTION_GUARD_BEGIN
    if (file == nullptr || elementId == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    RESULT r = CreateMediaElement(GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE], elementId);
    // Nothing to destroy yet: *elementId still has the caller's value, which may even name an
    // element in use.
    if (Failed(r)) {
        return r;
    }
    RefHolder<IMediaStream> mediaStream;
    // A null displaySettings counts as false.
    r = OpenElementStream(*elementId, displaySettings != nullptr && *displaySettings, &mediaStream);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to get media stream.");
    }
    IStreamWriter* rawWriter = nullptr;
    r = CompressedImageStream::CreateInstance(file, mediaStream.Get(), &rawWriter);
    if (Failed(r)) {
        // From here on the element exists and OpenElementStream is past, so each failing step has
        // to destroy it itself.
        DestroyMediaElement(*elementId);
        return r;
    }
    RefHolder<IStreamWriter> writer;
    writer.Attach(rawWriter);
    r = writer->Initialize();
    if (Failed(r)) {
        DestroyMediaElement(*elementId);
        return LOG_RETURN(r, "Unable to initialize.");
    }
    r = writer->Write();
    if (Failed(r)) {
        DestroyMediaElement(*elementId);
        return LOG_RETURN(r, "Unable to write to stream.");
    }
    // Locked only now: the calls above take m_lock for themselves, and Initialize and Write run
    // without it, so other threads need not wait for the image. Just the id is kept; writer and
    // stream go on return.
    CriticalSectionLock lock(m_lock);
    m_imageElements.insert(*elementId);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::CreateMediaElementFromAudioVideoFile(const std::string& path,
                                                              std::unique_ptr<std::istream>* file, UUID* elementId)
{
    FUNCTION_GUARD_BEGIN
    if (file == nullptr || elementId == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    RESULT r = CreateMediaElement(GetWellKnownMediaTypes()[MEDIA_TYPE_CLIENT_PLAYED_FILE], elementId);
    if (Failed(r)) {
        return r;
    }
    RefHolder<IMediaStream> mediaStream;
    r = OpenElementStream(*elementId, true, &mediaStream);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to get media stream.");
    }
    // Held until the file is announced, so the display's first command finds
    // the stream ready.
    CriticalSectionLock lock(m_lock);
    RefHolder<IServedVideoFile> video;
    r = CreateServedVideoFile(*elementId, path, file, mediaStream.Get(), &video);
    if (Succeeded(r)) {
        // The entry goes in before Initialize, which announces the file, and comes out again if
        // that fails. The local holder keeps the video alive through the erase.
        m_servedVideos[*elementId] = video.Get();
        r = video->Initialize();
        if (Failed(r)) {
            m_servedVideos.erase(*elementId);
        }
    }
    if (Failed(r)) {
        // m_lock is still held here and DestroyMediaElement takes it again, so this path depends
        // on the lock being re-entrant.
        DestroyMediaElement(*elementId);
        return LOG_RETURN(r, "Unable to create video file stream.");
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Only builds the object. The caller must call Initialize, and only after the entry is in
// m_servedVideos. Plain new throws instead of giving null, so the result here is RESULT_OK.
RESULT MediaManagerImpl::CreateServedVideoFile(const UUID& elementId, const std::string& path,
                                               std::unique_ptr<std::istream>* file, IMediaStream* mediaStream,
                                               RefHolder<IServedVideoFile>* out)
{
    out->Attach(new VideoFileStreamImpl(m_connection.Get(), elementId, path, file, mediaStream, m_listeners));
    return RESULT_OK;
}

RESULT MediaManagerImpl::CreateMediaElementServerAudioVideoFile(const std::string& name, UUID* elementId)
{
    FUNCTION_GUARD_BEGIN
    if (elementId == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    RESULT r = CreateMediaElement(GetWellKnownMediaTypes()[MEDIA_TYPE_DISPLAY_PLAYED_FILE], elementId);
    if (Failed(r)) {
        return r;
    }
    RefHolder<IMediaStream> mediaStream;
    r = OpenElementStream(*elementId, false, &mediaStream);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to get media stream.");
    }
    // The name is written between Begin and End. When a step in between fails, End is not called
    // and the element is destroyed instead.
    r = mediaStream->Begin();
    if (Failed(r)) {
        DestroyMediaElement(*elementId);
        return LOG_RETURN(r, "Unable to begin writing to media stream.");
    }
    IDataStream* rawData = nullptr;
    // The size asked for is the length of the name plus 4: a name of 10 bytes asks for 14.
    r = mediaStream->CreateStream(&rawData, static_cast<uint32_t>(name.size()) + 4);
    RefHolder<IDataStream> data;
    // Attached before the result is tested, so whatever CreateStream stored has an owner on each
    // path. data is used only while r is a success, and the one failure branch below serves all
    // three steps.
    data.Attach(rawData);
    if (Succeeded(r)) {
        r = data->WriteString(name);
    }
    if (Succeeded(r)) {
        r = mediaStream->Write(data.Get(), false);
    }
    if (Failed(r)) {
        DestroyMediaElement(*elementId);
        return LOG_RETURN(r, "Unable to write to data stream.");
    }
    r = mediaStream->End();
    if (Failed(r)) {
        DestroyMediaElement(*elementId);
        return LOG_RETURN(r, "Unable to end writing to data stream.");
    }
    CriticalSectionLock lock(m_lock);
    // Only the name was sent and the client has nothing to serve, so the id alone is kept.
    // GetMediaPlaybackControl looks in m_servedVideos and therefore refuses such an element.
    m_displayPlayedVideos.insert(*elementId);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::CreateMediaElementLiveFrame(IFrameProvider* provider, int32_t pixelFormat, UUID* elementId)
{
    FUNCTION_GUARD_BEGIN
    IImageStream* stream = nullptr;
    const RESULT r = CreateMediaElementLiveFrame(provider, pixelFormat, elementId, &stream);
    // The pointer is tested and not r: the other overload can fail after it has created the
    // stream, and that reference must go too. On success the reference in m_liveStreams keeps the
    // stream alive.
    if (stream != nullptr) {
        stream->Release();
    }
    return r;
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::CreateMediaElementLiveFrame(IFrameProvider* provider, int32_t pixelFormat, UUID* elementId,
                                                     IImageStream** stream)
{
    FUNCTION_GUARD_BEGIN
    if (provider == nullptr || elementId == nullptr || stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    UUID mediaType;
    // The same type goes to CreateMediaElement and to the image stream below, so that the frames
    // match what the element was created for.
    NegotiateMediaType(&mediaType);
    RESULT r = CreateMediaElement(mediaType, elementId);
    if (Failed(r)) {
        return r;
    }
    RefHolder<IMediaStream> mediaStream;
    r = OpenElementStream(*elementId, true, &mediaStream);
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to get media stream.");
        return r;
    }
    // The zeros go on to CreateInstance if the dimensions are not filled in.
    uint32_t size[2] = {0, 0};
    mediaStream->GetDisplayResolutionDimensions(size);
    r = LossyImageStream::CreateInstance(stream, size[0], size[1], &mediaType);
    if (Failed(r)) {
        DestroyMediaElement(*elementId);
        return r;
    }
    r = (*stream)->Initialize(mediaStream.Get(), pixelFormat, provider);
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to create image stream.");
        DestroyMediaElement(*elementId);
        return r;
    }
    CriticalSectionLock lock(m_lock);
    // The table takes a reference of its own; the one from CreateInstance stays with the caller,
    // who must release it.
    m_liveStreams[*elementId] = *stream;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Encodings

RESULT MediaManagerImpl::GetClientPreferredEncodings(std::vector<UUID>* out)
{
    // The order of the list is the client's order of preference, so a further type belongs where
    // it ranks. The entry is appended to what out already holds.
    out->push_back(GetWellKnownMediaTypes()[MEDIA_TYPE_LIVE_VP8]);
    return RESULT_OK;
}

// Gives a usable type in each case, falling back to VP8 when the query fails or nothing matches.
// Example: with offers of priority 5, 5 and 3 and VP8 only in the last, the group 0 to 2 has no
// match, begin becomes 2, and the group 2 to 3 yields VP8.
UUID* MediaManagerImpl::NegotiateMediaType(UUID* out)
{
    *out = UUID();
    std::vector<EncodingStruct> offered;
    std::vector<UUID> preferred;
    const RESULT r = GetSupportedEncodings(&offered);
    GetClientPreferredEncodings(&preferred);
    // A failed query may leave entries in offered that were read before the error and never
    // sorted, so they are not used.
    if (Succeeded(r)) {
        // The display's list, highest priority first, in groups of equal
        // priority; within the first group that holds any of our types, our
        // own order decides.
        for (size_t begin = 0; begin < offered.size() && out->IsNil();) {
            // end starts at begin and the first comparison is of an entry with itself, so each
            // group has at least one entry and the outer loop moves on.
            size_t end = begin;
            while (end < offered.size() && offered[end].priority == offered[begin].priority) {
                ++end;
            }
            for (const UUID& type : preferred) {
                auto inGroup = [&](const EncodingStruct& e) { return e.mediaType == type; };
                if (std::any_of(offered.begin() + static_cast<std::ptrdiff_t>(begin),
                                offered.begin() + static_cast<std::ptrdiff_t>(end), inGroup)) {
                    *out = type;
                    // Leaves only the loop over our types; the outer loop stops because out is no
                    // longer nil.
                    break;
                }
            }
            begin = end;
        }
    }
    if (out->IsNil()) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "No media type selected during negotiation.  VP8 default.");
        *out = GetWellKnownMediaTypes()[MEDIA_TYPE_LIVE_VP8];
    }
    return out;
}

RESULT MediaManagerImpl::GetSupportedEncodings(std::vector<EncodingStruct>* out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    const RESULT ready = CheckReady();
    if (Failed(ready)) {
        return LOG_RETURN(ready, "");
    }
    // New entries are appended, and first marks where they start, so the sort leaves earlier ones
    // alone. With two entries already there and three read, positions 2 to 4 are sorted.
    const size_t first = out->size();
    RESULT readResult = RESULT_OK;
    const RESULT r = Call(
        METHOD_SUPPORTED_ENCODINGS, [&](IDataStream* request) { WriteUserId(request); },
        [&](IDataStream* reply) {
            uint32_t count = 0;
            readResult = reply->ReadUint32(count);
            if (Failed(readResult)) {
                return LOG_RETURN(readResult, "Failed to read number of encodings from stream.");
            }
            // Every entry read takes 20 bytes, so a wild count ends with them.
            for (uint32_t i = 0; i < count; ++i) {
                EncodingStruct entry;
                const RESULT typeRead = ReadUuid(reply, entry.mediaType);
                const RESULT priorityRead = reply->ReadUint32(entry.priority);
                if (Failed(typeRead) || Failed(priorityRead)) {
                    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to read UUID and uint32 from encoding stream.");
                    // Or-ing keeps a failure of either read visible when the other succeeded, as
                    // long as a failure is marked by a bit. Entries read before this one stay in
                    // out.
                    readResult = typeRead | priorityRead;
                    return readResult;
                }
                out->push_back(entry);
            }
            // NegotiateMediaType needs equal priorities side by side, highest first. The stable
            // sort keeps the display's order among equals: priorities 1, 3, 3 become 3, 3, 1 with
            // the two 3s as they came.
            std::stable_sort(out->begin() + static_cast<std::ptrdiff_t>(first), out->end(),
                             [](const EncodingStruct& a, const EncodingStruct& b) { return a.priority > b.priority; });
            return RESULT_OK;
        });
    // The reader has logged its own failures already, so only a failure of the call itself is
    // logged here.
    if (Failed(r) && Succeeded(readResult)) {
        return LOG_RETURN(r, "");
    }
    return r;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Per-element objects and queries

RESULT MediaManagerImpl::GetMediaControl(const UUID& elementId, RefHolder<IMediaControl>* out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    const RESULT ready = CheckReady();
    if (Failed(ready)) {
        return ready;
    }
    RefHolder<MediaControlImpl> control;
    control.Attach(new (std::nothrow) MediaControlImpl());
    if (!control) {
        return RESULT_FAIL;
    }
    *out = control.Get();
    if (Failed(control->Initialize(m_connection.Get(), elementId))) {
        // out was set before Initialize and has to be emptied again, or the caller would keep a
        // control that does not work.
        out->Reset();
        return RESULT_FAIL;
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::GetMediaPlaybackControl(const UUID& elementId, IPlaybackControl** out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_lock);
    const RESULT ready = CheckReady();
    if (Failed(ready)) {
        return ready;
    }
    // An entry whose file the display let go of still plays.
    if (m_servedVideos.count(elementId) == 0) {
        // Live, image and display-played elements end here, since they have no entry in this
        // table.
        return RESULT_FAIL;
    }
    IPlaybackControl* control = nullptr;
    if (Failed(CreatePlaybackControl(elementId, &control)) || control == nullptr) {
        return RESULT_FAIL;
    }
    *out = control;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Leaves *out untouched on failure, which is why the caller starts with a null pointer.
RESULT MediaManagerImpl::CreatePlaybackControl(const UUID& elementId, IPlaybackControl** out)
{
    RefHolder<PlaybackControlImpl> control;
    control.Attach(new PlaybackControlImpl());
    const RESULT r = control->Initialize(elementId, m_connection.Get(), this);
    if (Failed(r)) {
        return r;
    }
    *out = control.Get();
    // The holder's own reference goes on return; this one belongs to the caller.
    control->AddRef();
    return RESULT_OK;
}

RESULT MediaManagerImpl::GetUserMedia(const std::vector<UUID>& userIds, std::vector<UUID>* elementIds)
{
    FUNCTION_GUARD_BEGIN
    if (elementIds == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    const RESULT r = UserCall(
        METHOD_GET_USER_MEDIA,
        [&](IDataStream* request) {
            // UserCall has written the caller's own user id already; the counted list of the users
            // asked about follows it.
            request->WriteUint32(static_cast<uint32_t>(userIds.size()));
            for (const UUID& id : userIds) {
                id.Serialize(request);
            }
        },
        [&](IDataStream* reply) {
            // Cleared only when a reply is there to read, so a failed call leaves the caller's
            // list alone. A count that cannot be read gives an empty list.
            elementIds->clear();
            uint32_t count = 0;
            if (Succeeded(reply->ReadUint32(count))) {
                ReadIdList(reply, count, elementIds);
            }
            return RESULT_OK;
        });
    // Any other success code becomes plain RESULT_OK.
    return Failed(r) ? r : RESULT_OK;
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
