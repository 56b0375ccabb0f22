// The server side of the media-manager service.

#include "SimMediaManager.h"

#include "DateTime.h"
#include "SimMediaLayout.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace tavrelo {
namespace sim {

const UUID SIM_IID_MEDIA_MANAGER("24424730-7add-11e1-b0c4-0800200c9a66");
const UUID SIM_IID_VIDEO_FILE_CALLBACK("799b184f-7f9b-4ff3-929c-01e25c0e292c");
const UUID SIM_IID_AUDIO_SAMPLE("b1f74bd0-b8f1-11e3-a5e2-0800200c9a66");
const UUID SIM_MEDIA_TYPE_VP8("d98ce903-af15-11e1-afa6-0800200c9a66");
const UUID SIM_MEDIA_TYPE_IMAGE_FILE("7c03ee16-7053-4654-8323-497de046f2af");
const UUID SIM_MEDIA_TYPE_CLIENT_PLAYED_FILE("fadfa172-a316-4302-9939-cf2de79f6b38");

namespace {

// The callback that carries a thumbnail.
constexpr uint16_t THUMBNAIL = 2;

// Ids of a list, as far as the bytes hold them.
bool ReadIds(IDataStream* request, std::vector<UUID>* ids)
{
    uint32_t count = 0;
    if (Failed(request->ReadUint32(count))) {
        return false;
    }
    // The count is not used to reserve memory; ids are read one by one, so a count larger than the
    // list ends at the first id that cannot be read. The ids read until then stay in the vector,
    // and callers discard them by returning an error.
    for (uint32_t i = 0; i < count; ++i) {
        UUID id;
        if (Failed(ReadUuid(request, id))) {
            return false;
        }
        ids->push_back(id);
    }
    return true;
}

void WriteIds(IDataStream* out, const std::vector<UUID>& ids)
{
    out->WriteUint32(static_cast<uint32_t>(ids.size()));
    for (const UUID& id : ids) {
        id.Serialize(out);
    }
}

UUID NewId()
{
    UUID id;
    id.Generate();
    return id;
}

// Places ids after `after` (nil: at the front), taking them out first.
void PlaceAfter(std::vector<UUID>* members, const std::vector<UUID>& ids, const UUID& after)
{
    // Taking the ids out first keeps a moved member from appearing twice, and the position is
    // looked up afterwards because the erase shifts the vector. From A B C D, placing D and A
    // after B leaves B C and then gives B D A C. If the id to place after is not there, or was
    // itself among those taken out, the ids go to the end.
    for (const UUID& id : ids) {
        members->erase(std::remove(members->begin(), members->end(), id), members->end());
    }
    auto at = members->begin();
    if (!after.IsNil()) {
        at = std::find(members->begin(), members->end(), after);
        at = at == members->end() ? members->end() : at + 1;
    }
    members->insert(at, ids.begin(), ids.end());
}

}  // namespace

SimMediaManager::SimMediaManager(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_MEDIA_MANAGER)
{
    m_encodings.push_back({SIM_MEDIA_TYPE_VP8, 10});
}

// ---------------------------------------------------------------------------
// Configuration and state

void SimMediaManager::SetEncodings(const std::vector<std::pair<UUID, uint32_t>>& encodings)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_encodings = encodings;
}

void SimMediaManager::SetLocalVideoEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_localVideoEnabled = enabled;
}

// The setting is looked at when members leave a stack, in LeaveStacks and in method 20. Changing
// it does not remove stacks that are already empty.
void SimMediaManager::SetDropEmptyStacks(bool drop)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dropEmptyStacks = drop;
}

void SimMediaManager::SetClockOffset(int64_t offsetMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_clockOffsetMs = offsetMs;
}

// Lets a test stop calls of one method in Handle before they take effect: hold, wait with
// WaitForHeldCall, then release. The tests and the held calls wait on the same condition variable,
// so notify_all is needed to reach the right one.
void SimMediaManager::HoldReplies(uint16_t method, bool hold)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (hold) {
        m_holds.insert(method);
    } else {
        m_holds.erase(method);
    }
    m_holdChanged.notify_all();
}

bool SimMediaManager::WaitForHeldCall(uint16_t method, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // This counts calls held at the moment, not past ones. If the call does not come, or came
    // before the hold was set, the wait ends with false after the timeout.
    return m_holdChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_held[method] > 0; });
}

std::vector<SimMediaElement> SimMediaManager::Elements()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_elements;
}

bool SimMediaManager::HasElement(const UUID& id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return std::any_of(m_elements.begin(), m_elements.end(), [&](const SimMediaElement& e) { return e.id == id; });
}

std::vector<SimMediaStack> SimMediaManager::Stacks()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stacks;
}

SimMediaStack SimMediaManager::Stack(const UUID& id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const SimMediaStack& stack : m_stacks) {
        if (stack.id == id) {
            return stack;
        }
    }
    // An unknown id gives a default stack rather than an error, so compare the returned id to tell
    // the cases apart.
    return SimMediaStack();
}

std::string SimMediaManager::Attribute(const UUID& element, const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Uses find instead of operator[] so that asking does not add an entry. A missing attribute
    // and an empty one look the same to the caller.
    auto found = m_attributes.find({element, name});
    return found == m_attributes.end() ? std::string() : found->second;
}

std::set<UUID> SimMediaManager::ThumbnailSubscriptions()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::set<UUID> elements;
    for (const Subscription& s : m_subscriptions) {
        elements.insert(s.element);
    }
    return elements;
}

void SimMediaManager::ForgetSubscriber(const UUID& callbacksConnectionId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
        it = it->callbacksConnectionId == callbacksConnectionId ? m_subscriptions.erase(it) : std::next(it);
    }
}

std::set<UUID> SimMediaManager::Obstructed()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_obstructed;
}

std::vector<std::pair<UUID, bool>> SimMediaManager::ApprovalResponses()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_approvals;
}

// Takes m_lock, which is not recursive: code that holds it already, such as Answer and what it
// calls, uses m_listeners directly, as Tell does. The copy lets Push send without the lock.
std::vector<UUID> SimMediaManager::Listeners()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<UUID> ids;
    for (const Listener& l : m_listeners) {
        ids.push_back(l.callbacksConnectionId);
    }
    return ids;
}

UUID SimMediaManager::AddElement(const UUID& owner, const UUID& mediaType)
{
    return AddElements({owner}, mediaType).front();
}

// Adds elements as method 2 does for a client, but hands the whole list to the layout in one call,
// so many elements lead to one arrangement instead of one each. The ids come back in the order of
// owners, one per owner, which is why AddElement can take the front.
std::vector<UUID> SimMediaManager::AddElements(const std::vector<UUID>& owners, const UUID& mediaType)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<UUID> ids;
    ids.reserve(owners.size());
    for (const UUID& owner : owners) {
        const SimMediaElement element{NewId(), mediaType, owner};
        m_elements.push_back(element);
        Tell(1, CreatedPayload(element));
        ids.push_back(element.id);
    }
    // m_lock is still held here, so the layout must not call back into a method of this class that
    // locks it.
    m_sim.MediaLayout().ItemsAdded(ids, true);
    return ids;
}

// Built in one place so that Tell and TellNewcomer send the same bytes for an element, whether a
// client was there at its creation or came later.
std::string SimMediaManager::CreatedPayload(const SimMediaElement& element)
{
    SimPayload created;
    element.id.Serialize(created.Get());
    created->WriteBool(true);
    element.owner.Serialize(created.Get());
    created->WriteUint64(0);
    element.mediaType.Serialize(created.Get());
    return created.Bytes();
}

// ---------------------------------------------------------------------------
// Pushes

std::vector<RESULT> SimMediaManager::Push(uint16_t callback, const std::string& payload)
{
    std::vector<RESULT> statuses;
    // Listeners returns a copy, so m_lock is free while PushObject runs and requests that arrive
    // meanwhile can be answered. The results are in listener order; with no listener the vector is
    // empty.
    for (const UUID& id : Listeners()) {
        statuses.push_back(m_sim.PushObject(id, SIM_IID_MEDIA_MANAGER, callback, payload));
    }
    return statuses;
}

std::vector<RESULT> SimMediaManager::PushThumbnail(const UUID& element, uint32_t width, uint32_t height,
                                                   const std::string& jpeg)
{
    std::vector<UUID> targets;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        targets = SubscribersOf(element);
    }
    const std::string payload = ThumbnailPayload(element, width, height, jpeg);
    std::vector<RESULT> statuses;
    for (const UUID& target : targets) {
        statuses.push_back(m_sim.PushObject(target, SIM_IID_MEDIA_MANAGER, THUMBNAIL, payload));
    }
    return statuses;
}

// Goes to the listeners whether or not they subscribed to the element, unlike PushThumbnail. The
// listeners and the payload are fixed before the first round, and the result counts successful
// sends: 3 rounds to 2 listeners give at most 6.
size_t SimMediaManager::SendThumbnails(const UUID& element, uint32_t width, uint32_t height, const std::string& jpeg,
                                       size_t count)
{
    const std::vector<UUID> targets = Listeners();
    const std::string payload = ThumbnailPayload(element, width, height, jpeg);
    size_t sent = 0;
    for (size_t i = 0; i < count; ++i) {
        for (const UUID& target : targets) {
            sent += Succeeded(m_sim.SendObject(target, SIM_IID_MEDIA_MANAGER, THUMBNAIL, payload)) ? 1 : 0;
        }
    }
    return sent;
}

void SimMediaManager::SetThumbnail(const UUID& element, uint32_t width, uint32_t height, const std::string& jpeg)
{
    SetThumbnail(element, width, height, std::make_shared<const std::string>(jpeg));
}

void SimMediaManager::SetThumbnail(const UUID& element, uint32_t width, uint32_t height,
                                   std::shared_ptr<const std::string> jpeg)
{
    if (!jpeg) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // Deleting an element erases its thumbnail as well, so a picture kept for an unknown id would
    // miss that clean-up.
    if (std::none_of(m_elements.begin(), m_elements.end(), [&](const SimMediaElement& e) { return e.id == element; })) {
        return;
    }
    // The size goes into the head here, before jpeg is moved from in the next statement. The
    // assignment there yields the entry in the map, so kept refers to stored data, and the
    // subscribers share one head and one picture through the pointers.
    auto head =
        std::make_shared<const std::string>(ThumbnailHead(element, width, height, static_cast<uint32_t>(jpeg->size())));
    const KeptThumbnail& kept = m_thumbnails[element] = KeptThumbnail{std::move(head), std::move(jpeg)};
    for (const UUID& target : SubscribersOf(element)) {
        m_sim.QueueThumbnail(target, SIM_IID_MEDIA_MANAGER, THUMBNAIL, kept.head, kept.jpeg);
    }
}

// Takes no lock; PushThumbnail and SetThumbnail hold m_lock around the call. An element without
// subscribers gives an empty list.
std::vector<UUID> SimMediaManager::SubscribersOf(const UUID& element) const
{
    std::vector<UUID> targets;
    for (const Subscription& s : m_subscriptions) {
        if (s.element == element) {
            targets.push_back(s.callbacksConnectionId);
        }
    }
    return targets;
}

// The byte count is last, right before the picture, so head and picture joined in order make up
// the payload. ThumbnailPayload joins them in one string, while SetThumbnail hands them over as
// two parts to avoid copying the picture.
std::string SimMediaManager::ThumbnailHead(const UUID& element, uint32_t width, uint32_t height, uint32_t byteCount)
{
    SimPayload head;
    element.Serialize(head.Get());
    head->WriteUint32(width);
    head->WriteUint32(height);
    head->WriteUint32(byteCount);
    return head.Bytes();
}

std::string SimMediaManager::ThumbnailPayload(const UUID& element, uint32_t width, uint32_t height,
                                              const std::string& jpeg)
{
    return ThumbnailHead(element, width, height, static_cast<uint32_t>(jpeg.size())) + jpeg;
}

std::vector<RESULT> SimMediaManager::PushApprovalRequest(const UUID& element, const std::string& name, uint32_t first,
                                                         uint32_t second, uint32_t third)
{
    SimPayload payload;
    element.Serialize(payload.Get());
    payload->WriteString(name);
    payload->WriteUint32(first);
    payload->WriteUint32(second);
    payload->WriteUint32(third);
    return PushToModerators(5, payload.Bytes());
}

std::vector<RESULT> SimMediaManager::PushApprovalCancelled(const UUID& element)
{
    SimPayload payload;
    element.Serialize(payload.Get());
    return PushToModerators(6, payload.Bytes());
}

// Holds one lock at a time: the listeners are copied under m_lock, the moderators picked under the
// simulator's lock, and the pushes made with neither. Where both are held, as in Answer, m_lock
// comes first; nesting them the other way round here could deadlock. The session pointer is used
// only while the simulator's lock is held.
std::vector<RESULT> SimMediaManager::PushToModerators(uint16_t callback, const std::string& payload)
{
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        listeners = m_listeners;
    }
    std::vector<UUID> targets;
    {
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        for (const Listener& l : listeners) {
            DisplaySimulator::Session* session = m_sim.FindSessionOfUser(l.userId);
            if (session != nullptr && session->moderator) {
                targets.push_back(l.callbacksConnectionId);
            }
        }
    }
    std::vector<RESULT> statuses;
    for (const UUID& target : targets) {
        statuses.push_back(m_sim.PushObject(target, SIM_IID_MEDIA_MANAGER, callback, payload));
    }
    return statuses;
}

RESULT SimMediaManager::PushVideoFileCommand(const UUID& callbacksConnectionId, uint16_t command,
                                             const std::string& payload)
{
    return m_sim.PushObject(callbacksConnectionId, SIM_IID_VIDEO_FILE_CALLBACK, command, payload);
}

// Inserts the block after the first two bytes, where a JPEG has its start marker, and leaves the
// other bytes unchanged. The orientation is written high byte first to match the big-endian
// header: 6 becomes 0x00, 0x06. Input shorter than the marker comes back as it is.
std::string SimMediaManager::WithExifOrientation(const std::string& jpeg, uint16_t orientation)
{
    if (jpeg.size() < 2) {
        return jpeg;
    }
    // APP1 "Exif": a big-endian TIFF header and one IFD with the Orientation
    // tag (0x0112, SHORT, one value).
    const unsigned char app1[] = {0xFF,
                                  0xE1,
                                  0x00,
                                  0x22,
                                  'E',
                                  'x',
                                  'i',
                                  'f',
                                  0x00,
                                  0x00,
                                  'M',
                                  'M',
                                  0x00,
                                  0x2A,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x08,
                                  0x00,
                                  0x01,
                                  0x01,
                                  0x12,
                                  0x00,
                                  0x03,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x01,
                                  static_cast<unsigned char>(orientation >> 8),
                                  static_cast<unsigned char>(orientation & 0xFF),
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00};
    // The length is given explicitly because the block contains zero bytes, at which a string
    // built from the pointer alone would end.
    return jpeg.substr(0, 2) + std::string(reinterpret_cast<const char*>(app1), sizeof app1) + jpeg.substr(2);
}

void SimMediaManager::Tell(uint16_t callback, const std::string& payload)
{
    for (const Listener& l : m_listeners) {
        m_sim.QueuePushObject(l.callbacksConnectionId, SIM_IID_MEDIA_MANAGER, callback, payload);
    }
}

void SimMediaManager::TellNewcomer(const UUID& callbacksConnectionId)
{
    // What is on the display already, as it was told to those who were
    // there: the elements, then the stacks with their members.
    auto tell = [&](uint16_t callback, const SimPayload& payload) {
        m_sim.QueuePushObject(callbacksConnectionId, SIM_IID_MEDIA_MANAGER, callback, payload.Bytes());
    };
    for (const SimMediaElement& element : m_elements) {
        m_sim.QueuePushObject(callbacksConnectionId, SIM_IID_MEDIA_MANAGER, 1, CreatedPayload(element));
    }
    for (const SimMediaStack& stack : m_stacks) {
        SimPayload created;
        stack.id.Serialize(created.Get());
        stack.owner.Serialize(created.Get());
        created->WriteBool(true);
        tell(9, created);
        // A stack without members is told with its creation alone; the focus is skipped as well,
        // since it follows the members.
        if (stack.members.empty()) {
            continue;
        }
        SimPayload added;
        stack.id.Serialize(added.Get());
        stack.owner.Serialize(added.Get());
        WriteIds(added.Get(), stack.members);
        // A nil id stands for the front, as in PlaceAfter. The member list is complete, so the
        // client can rebuild the order from this one push.
        UUID().Serialize(added.Get());
        tell(11, added);
        if (!stack.focus.IsNil()) {
            SimPayload focus;
            stack.id.Serialize(focus.Get());
            stack.owner.Serialize(focus.Get());
            stack.focus.Serialize(focus.Get());
            tell(14, focus);
        }
    }
}

void SimMediaManager::TellWaitingUsers(const UUID& userId, const UUID& callbacksConnectionId)
{
    // Only those without a client of their own: a waiting client's request
    // went to the moderators there were when it came.
    std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
    const DisplaySimulator::Session* session = m_sim.FindSessionOfUser(userId);
    // A moderator who is still pending is told nothing. Answer holds m_lock at this point, so the
    // simulator's lock is nested inside it.
    if (session == nullptr || !session->moderator || session->pending) {
        return;
    }
    for (const SimUser& waiting : m_sim.PendingLocked()) {
        if (m_sim.FindSessionOfUser(waiting.userId) == nullptr) {
            m_sim.QueuePush(callbacksConnectionId, 105, DisplaySimulator::EncodeUser(waiting));
        }
    }
}

void SimMediaManager::TellOwner(const UUID& owner, uint16_t callback, const std::string& payload)
{
    for (const Listener& l : m_listeners) {
        if (l.userId == owner) {
            m_sim.QueuePushObject(l.callbacksConnectionId, SIM_IID_MEDIA_MANAGER, callback, payload);
        }
    }
}

// ---------------------------------------------------------------------------
// Requests

RESULT SimMediaManager::Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply)
{
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The hold comes before the request is read, so a held call has changed nothing yet.
        // Waiting releases m_lock, which lets a test look at the state and other calls go on.
        // After 30 seconds the call proceeds even if the hold is still set.
        if (m_holds.count(method) != 0) {
            ++m_held[method];
            m_holdChanged.notify_all();
            m_holdChanged.wait_for(lock, std::chrono::seconds(30), [&] { return m_holds.count(method) == 0; });
            --m_held[method];
        }
    }
    // Every request names its user: the element or media type may come
    // first (methods 2 and 3).
    UUID leading;
    UUID userId;
    if (method == 2 || method == 3) {
        if (Failed(ReadUuid(request, leading)) || Failed(ReadUuid(request, userId))) {
            return RESULT_INVALID_ARG;
        }
    } else if (Failed(ReadUuid(request, userId))) {
        return RESULT_INVALID_ARG;
    }
    {
        // This lock is released before Answer runs. Answer takes m_lock and may then take the
        // simulator's lock inside it, so keeping it here would reverse the order.
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        if (m_sim.Requester(connectionId, userId) == nullptr) {
            return SIM_NOT_AUTHENTICATED;
        }
    }
    if (method == 2 || method == 3) {
        // Put the leading id back in front for Answer.
        SimPayload rest;
        // Both ids are consumed by now. The new stream holds the leading id and what followed the
        // user id, so Answer finds the method's own arguments at the start, as it does for the
        // other methods.
        leading.Serialize(rest.Get());
        std::string tail;
        uint32_t length = 0;
        request->ReadRemaining(tail, length);
        rest->WriteBytes(tail.data(), static_cast<uint32_t>(tail.size()));
        return Answer(connectionId, method, userId, rest.Get(), reply);
    }
    return Answer(connectionId, method, userId, request, reply);
}

RESULT SimMediaManager::Answer(const UUID& connectionId, uint16_t method, const UUID& userId, IDataStream* request,
                               IDataStream* reply)
{
    // m_lock covers the whole method, including the calls into the layout and the simulator, so
    // other threads see a change and the queuing of its pushes as one step. Tell, TellOwner,
    // LeaveStacks and AnswerStack take no m_lock and count on this one.
    std::lock_guard<std::mutex> lock(m_lock);
    switch (method) {
    case 0:
    case 1: {
        UUID callbacks;
        if (Failed(ReadUuid(request, callbacks))) {
            return RESULT_INVALID_ARG;
        }
        // Removing before adding keeps one entry per callbacks connection when a client registers
        // again. The newcomer is told the state under the same lock, so no change can fall between
        // that snapshot and the first regular push.
        m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                         [&](const Listener& l) { return l.callbacksConnectionId == callbacks; }),
                          m_listeners.end());
        if (method == 0) {
            m_listeners.push_back({userId, callbacks});
            TellNewcomer(callbacks);
            TellWaitingUsers(userId, callbacks);
        }
        return RESULT_OK;
    }
    case 2: {
        UUID mediaType;
        ReadUuid(request, mediaType);
        SimMediaElement element{NewId(), mediaType, userId};
        m_elements.push_back(element);
        element.id.Serialize(reply);
        Tell(1, CreatedPayload(element));
        m_sim.MediaLayout().ItemAdded(element.id, true);
        return RESULT_OK;
    }
    case 3:
    case 8: {
        UUID only;
        if (method == 3) {
            ReadUuid(request, only);
        }
        bool found = false;
        // Method 3 deletes one element by id, method 8 those the user owns. The push, the layout,
        // the thumbnails and the stacks still need it->id, so the erase comes last. Having no
        // elements is fine for 8, while an unknown id is an error for 3.
        for (auto it = m_elements.begin(); it != m_elements.end();) {
            const bool match = method == 3 ? it->id == only : it->owner == userId;
            if (!match) {
                ++it;
                continue;
            }
            found = true;
            SimPayload destroyed;
            it->id.Serialize(destroyed.Get());
            it->owner.Serialize(destroyed.Get());
            Tell(0, destroyed.Bytes());
            m_sim.MediaLayout().ItemRemoved(it->id);
            m_thumbnails.erase(it->id);
            LeaveStacks(it->id, userId);
            it = m_elements.erase(it);
        }
        return found || method == 8 ? RESULT_OK : RESULT_INVALID_ARG;
    }
    case 9:
    case 10: {
        UUID callbacks;
        std::vector<UUID> ids;
        bool flag = false;
        if (Failed(ReadUuid(request, callbacks)) || !ReadIds(request, &ids) || Failed(request->ReadBool(flag))) {
            return RESULT_INVALID_ARG;
        }
        for (const UUID& id : ids) {
            if (method == 9) {
                // A thumbnail made before the client asked comes now.
                const auto kept = m_thumbnails.find(id);
                // insert reports true for a new pair, so subscribing twice does not send the
                // picture twice. Once method 10 has removed the pair, a new subscription brings it
                // again.
                if (m_subscriptions.insert({callbacks, id}).second && kept != m_thumbnails.end()) {
                    m_sim.QueueThumbnail(callbacks, SIM_IID_MEDIA_MANAGER, THUMBNAIL, kept->second.head,
                                         kept->second.jpeg);
                }
            } else {
                m_subscriptions.erase({callbacks, id});
            }
        }
        return RESULT_OK;
    }
    case 11: {
        UUID element;
        bool approve = false;
        if (Failed(ReadUuid(request, element)) || Failed(request->ReadBool(approve))) {
            return RESULT_INVALID_ARG;
        }
        // The response is recorded even if the element is gone. The owner is told only while the
        // element is in m_elements, because that entry names the owner.
        m_approvals.push_back({element, approve});
        for (const SimMediaElement& e : m_elements) {
            if (e.id == element) {
                SimPayload result;
                element.Serialize(result.Get());
                result->WriteBool(approve);
                result->WriteString(approve ? "" : "Refused by the moderator");
                TellOwner(e.owner, 7, result.Bytes());
            }
        }
        return RESULT_OK;
    }
    case 12:
    case 13: {
        UUID element;
        std::string name;
        if (Failed(ReadUuid(request, element)) || Failed(request->ReadString(name))) {
            return RESULT_INVALID_ARG;
        }
        if (method == 12) {
            // operator[] adds an empty value when there is none, so a missing attribute is
            // answered with an empty string and not with an error.
            reply->WriteString(m_attributes[{element, name}]);
            return RESULT_OK;
        }
        std::string value;
        if (Failed(request->ReadString(value))) {
            return RESULT_INVALID_ARG;
        }
        m_attributes[{element, name}] = value;
        return RESULT_OK;
    }
    case 15:
        reply->WriteBool(m_localVideoEnabled);
        return RESULT_OK;
    case 16: {
        std::vector<UUID> users;
        if (!ReadIds(request, &users)) {
            return RESULT_INVALID_ARG;
        }
        std::vector<UUID> owned;
        for (const SimMediaElement& e : m_elements) {
            if (std::find(users.begin(), users.end(), e.owner) != users.end()) {
                owned.push_back(e.id);
            }
        }
        WriteIds(reply, owned);
        return RESULT_OK;
    }
    case 23:
        reply->WriteUint32(static_cast<uint32_t>(m_encodings.size()));
        for (const auto& encoding : m_encodings) {
            encoding.first.Serialize(reply);
            reply->WriteUint32(encoding.second);
        }
        return RESULT_OK;
    case 24:
    case 25: {
        UUID element;
        if (Failed(ReadUuid(request, element))) {
            return RESULT_INVALID_ARG;
        }
        if (method == 24) {
            m_obstructed.insert(element);
        } else {
            m_obstructed.erase(element);
        }
        return RESULT_OK;
    }
    case 26: {
        int64_t sent = 0;
        if (Failed(request->ReadInt64(sent))) {
            return RESULT_INVALID_ARG;
        }
        UUID callbacks;
        {
            std::lock_guard<std::recursive_mutex> simLock(m_sim.Lock());
            DisplaySimulator::Session* session = m_sim.FindSession(connectionId);
            callbacks = session != nullptr ? session->callbacksConnectionId : UUID();
        }
        SimPayload answer;
        // The sent value is echoed next to the display's time with the test's offset added: a
        // clock of 1000000 and an offset of -250 give 999750. The answer goes out as callback 18
        // on the callbacks connection, and the reply stays empty.
        answer->WriteInt64(sent);
        answer->WriteInt64(static_cast<int64_t>(GetSystemTimeMs()) + m_clockOffsetMs);
        m_sim.QueuePushObject(callbacks, SIM_IID_MEDIA_MANAGER, 18, answer.Bytes());
        return RESULT_OK;
    }
    default:
        break;
    }
    // Methods 17 to 22 act on stacks, and each tells the listeners with the callback numbered
    // method - 8: 19 gives 11, 22 gives 14. Dropping a stack that became empty adds a callback 10.
    if (method >= 17 && method <= 22) {
        return AnswerStack(method, userId, request, reply);
    }
    return RESULT_NOT_IMPLEMENTED;
}

void SimMediaManager::LeaveStacks(const UUID& element, const UUID& userId)
{
    for (auto stack = m_stacks.begin(); stack != m_stacks.end();) {
        auto& members = stack->members;
        const auto gone = std::remove(members.begin(), members.end(), element);
        if (gone == members.end()) {
            ++stack;
            continue;
        }
        members.erase(gone, members.end());
        // The focus is cleared without a callback 14; the listeners have already been sent the
        // deletion of the element.
        if (stack->focus == element) {
            stack->focus = UUID();
        }
        if (!m_dropEmptyStacks || !members.empty()) {
            ++stack;
            continue;
        }
        // Its last member was deleted: the stack goes as when it is taken
        // out, so that no empty stack covers the screen of a client that
        // joins later.
        SimPayload told;
        stack->id.Serialize(told.Get());
        userId.Serialize(told.Get());
        told->WriteBool(false);
        Tell(10, told.Bytes());
        m_sim.MediaLayout().ItemRemoved(stack->id);
        stack = m_stacks.erase(stack);
    }
}

RESULT SimMediaManager::AnswerStack(uint16_t method, const UUID& userId, IDataStream* request, IDataStream* reply)
{
    SimPayload told;
    if (method == 17) {
        bool placed = false;
        if (Failed(request->ReadBool(placed))) {
            return RESULT_INVALID_ARG;
        }
        // Creating is handled before the lookup below, since its request carries no stack id. The
        // new id goes into the reply for the caller and into the push for the listeners.
        SimMediaStack stack;
        stack.id = NewId();
        stack.owner = userId;
        m_stacks.push_back(stack);
        stack.id.Serialize(reply);
        stack.id.Serialize(told.Get());
        userId.Serialize(told.Get());
        told->WriteBool(placed);
        Tell(9, told.Bytes());
        m_sim.MediaLayout().ItemAdded(stack.id, placed);
        return RESULT_OK;
    }
    UUID stackId;
    if (Failed(ReadUuid(request, stackId))) {
        return RESULT_INVALID_ARG;
    }
    auto stack =
        std::find_if(m_stacks.begin(), m_stacks.end(), [&](const SimMediaStack& s) { return s.id == stackId; });
    if (stack == m_stacks.end()) {
        return RESULT_INVALID_ARG;
    }
    // The pushes of the remaining methods begin with stack and user, and the branches append their
    // own fields, so nothing else may be written to told before this.
    stackId.Serialize(told.Get());
    userId.Serialize(told.Get());
    if (method == 18) {
        bool flag = false;
        if (Failed(request->ReadBool(flag))) {
            return RESULT_INVALID_ARG;
        }
        // Copied because the erase destroys the stack, while the layout still needs the members to
        // bring them back on screen.
        const std::vector<UUID> members = stack->members;
        m_stacks.erase(stack);
        told->WriteBool(flag);
        Tell(10, told.Bytes());
        m_sim.MediaLayout().ItemsUnstacked(members);
        m_sim.MediaLayout().ItemRemoved(stackId);
        return RESULT_OK;
    }
    if (method == 22) {
        UUID element;
        if (Failed(ReadUuid(request, element))) {
            return RESULT_INVALID_ARG;
        }
        stack->focus = element;
        element.Serialize(told.Get());
        Tell(14, told.Bytes());
        return RESULT_OK;
    }
    std::vector<UUID> ids;
    if (!ReadIds(request, &ids)) {
        return RESULT_INVALID_ARG;
    }
    WriteIds(told.Get(), ids);
    if (method == 20) {
        for (const UUID& id : ids) {
            stack->members.erase(std::remove(stack->members.begin(), stack->members.end(), id), stack->members.end());
        }
        Tell(12, told.Bytes());
        m_sim.MediaLayout().ItemsUnstacked(ids);
        // told already carries the ids, so the removal of the stack gets a payload of its own.
        // After the erase the iterator is void, and stackId is used instead.
        if (m_dropEmptyStacks && stack->members.empty()) {
            m_stacks.erase(stack);
            SimPayload gone;
            stackId.Serialize(gone.Get());
            userId.Serialize(gone.Get());
            gone->WriteBool(false);
            Tell(10, gone.Bytes());
            m_sim.MediaLayout().ItemRemoved(stackId);
        }
        return RESULT_OK;
    }
    UUID after;
    if (Failed(ReadUuid(request, after))) {
        return RESULT_INVALID_ARG;
    }
    // Method 19 adds members and 21 moves them, and both place the ids the same way. The push has
    // the ids and then the id they follow, as in TellNewcomer. The order inside a stack is no part
    // of the layout, so 21 does not call it.
    PlaceAfter(&stack->members, ids, after);
    after.Serialize(told.Get());
    Tell(method == 19 ? 11 : 13, told.Bytes());
    if (method == 19) {
        m_sim.MediaLayout().ItemsStacked(stackId, ids);
    }
    return RESULT_OK;
}

}  // namespace sim
}  // namespace tavrelo
