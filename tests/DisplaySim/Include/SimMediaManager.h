#pragma once

// The display's media-manager service: elements of every kind, stacks,
// approvals, attributes, thumbnail subscriptions, obstruction, encodings and
// clock pings. It answers as a display does and tells every client that
// asked for media callbacks about each change, in order.

#include "DisplaySimulator.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_MEDIA_MANAGER;
extern const UUID SIM_IID_VIDEO_FILE_CALLBACK;
extern const UUID SIM_IID_AUDIO_SAMPLE;
extern const UUID SIM_MEDIA_TYPE_VP8;
// An image file sent whole.
extern const UUID SIM_MEDIA_TYPE_IMAGE_FILE;
// A video file the client serves and the display pulls.
extern const UUID SIM_MEDIA_TYPE_CLIENT_PLAYED_FILE;

struct SimMediaElement {
    UUID id;
    UUID mediaType;
    UUID owner;
};

struct SimMediaStack {
    UUID id;
    UUID owner;
    std::vector<UUID> members;  // front first
    UUID focus;
};

class SimMediaManager : public SimInterface {
public:
    explicit SimMediaManager(DisplaySimulator& sim);

    // What the display accepts for live frames, in the order it lists them
    // (VP8 at priority 10 by default).
    void SetEncodings(const std::vector<std::pair<UUID, uint32_t>>& encodings);
    void SetLocalVideoEnabled(bool enabled);
    // A stack that its last member leaves, taken out or deleted, goes, as on
    // a display (off by default: tests that feed the client by hand keep
    // their empty stacks).
    void SetDropEmptyStacks(bool drop);
    // The display's clock minus the machine's, in ms, for ping answers.
    void SetClockOffset(int64_t offsetMs);
    // Holds the replies of one method back until released (at most 30 s),
    // as a display that is slow for as long as a test needs.
    void HoldReplies(uint16_t method, bool hold);
    // Waits until a call of that method is being held.
    bool WaitForHeldCall(uint16_t method, uint32_t timeoutMs);

    std::vector<SimMediaElement> Elements();
    bool HasElement(const UUID& id);
    std::vector<SimMediaStack> Stacks();
    SimMediaStack Stack(const UUID& id);
    std::string Attribute(const UUID& element, const std::string& name);
    // Elements some client gets thumbnails of.
    std::set<UUID> ThumbnailSubscriptions();
    // A client whose callbacks connection closed gets no more thumbnails:
    // its subscriptions go, as a display forgets a client that left.
    void ForgetSubscriber(const UUID& callbacksConnectionId);
    std::set<UUID> Obstructed();
    std::vector<std::pair<UUID, bool>> ApprovalResponses();
    // Callbacks connections of the clients that asked for media callbacks.
    std::vector<UUID> Listeners();

    // An element posted by someone who is not one of the clients (a user
    // at the display itself): told to every client that asked for media
    // callbacks and placed on the screen, as method 2 does. Its id.
    UUID AddElement(const UUID& owner, const UUID& mediaType);
    // The same for an element of each owner, in that order, placed in one
    // change of the layout: thousands added one by one would be arranged
    // again at each. Their ids.
    std::vector<UUID> AddElements(const std::vector<UUID>& owners, const UUID& mediaType);

    // Calls every client that asked for media callbacks; their statuses.
    std::vector<RESULT> Push(uint16_t callback, const std::string& payload);
    // A thumbnail to every client subscribed to the element.
    std::vector<RESULT> PushThumbnail(const UUID& element, uint32_t width, uint32_t height, const std::string& jpeg);
    // The same thumbnail `count` times to every client that asked for media
    // callbacks, subscribed to the element or not, each sent without
    // waiting for the client: a display that floods it. How many sends
    // succeeded.
    size_t SendThumbnails(const UUID& element, uint32_t width, uint32_t height, const std::string& jpeg, size_t count);
    // The element's thumbnail as a display keeps it: queued to every client
    // subscribed to the element now and sent to each that subscribes later,
    // until the element goes. Nothing for an element that is gone.
    void SetThumbnail(const UUID& element, uint32_t width, uint32_t height, const std::string& jpeg);
    // The same, the JPEG's bytes shared by every element given them.
    void SetThumbnail(const UUID& element, uint32_t width, uint32_t height, std::shared_ptr<const std::string> jpeg);
    // A post that waits for approval, and its withdrawal, to the moderators.
    std::vector<RESULT> PushApprovalRequest(const UUID& element, const std::string& name, uint32_t first,
                                            uint32_t second, uint32_t third);
    std::vector<RESULT> PushApprovalCancelled(const UUID& element);
    // One command for a video the client serves.
    RESULT PushVideoFileCommand(const UUID& callbacksConnectionId, uint16_t command, const std::string& payload);

    // The JPEG with an EXIF Orientation tag put in front of its own segments.
    static std::string WithExifOrientation(const std::string& jpeg, uint16_t orientation);

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override;

private:
    struct Listener {
        UUID userId;
        UUID callbacksConnectionId;
    };
    struct Subscription {
        UUID callbacksConnectionId;
        UUID element;
        bool operator<(const Subscription& other) const
        {
            return callbacksConnectionId != other.callbacksConnectionId
                       ? callbacksConnectionId < other.callbacksConnectionId
                       : element < other.element;
        }
    };

    RESULT Answer(const UUID& connectionId, uint16_t method, const UUID& userId, IDataStream* request,
                  IDataStream* reply);
    RESULT AnswerStack(uint16_t method, const UUID& userId, IDataStream* request, IDataStream* reply);
    std::vector<RESULT> PushToModerators(uint16_t callback, const std::string& payload);
    // Under m_lock.
    std::vector<UUID> SubscribersOf(const UUID& element) const;
    // Callback 1 for the element, placed on the screen.
    static std::string CreatedPayload(const SimMediaElement& element);
    // The thumbnail callback's fields before the JPEG's bytes.
    static std::string ThumbnailHead(const UUID& element, uint32_t width, uint32_t height, uint32_t byteCount);
    static std::string ThumbnailPayload(const UUID& element, uint32_t width, uint32_t height, const std::string& jpeg);
    // Under m_lock: queues a callback to every listener.
    void Tell(uint16_t callback, const std::string& payload);
    void TellOwner(const UUID& owner, uint16_t callback, const std::string& payload);
    // Under m_lock: a client that asked for media callbacks hears of every
    // element and stack already there, as a display tells a newcomer.
    void TellNewcomer(const UUID& callbacksConnectionId);
    // Under m_lock: a moderator who asks for media callbacks hears of the
    // users still waiting at the door (SimConfig::waitingUsers).
    void TellWaitingUsers(const UUID& userId, const UUID& callbacksConnectionId);
    // Under m_lock: a deleted element leaves every stack; one it leaves
    // empty goes when empty stacks are dropped.
    void LeaveStacks(const UUID& element, const UUID& userId);

    std::mutex m_lock;
    std::vector<std::pair<UUID, uint32_t>> m_encodings;
    bool m_localVideoEnabled = true;
    bool m_dropEmptyStacks = false;
    int64_t m_clockOffsetMs = 0;
    std::set<uint16_t> m_holds;
    std::map<uint16_t, int> m_held;
    std::condition_variable m_holdChanged;

    std::vector<Listener> m_listeners;
    std::vector<SimMediaElement> m_elements;
    std::vector<SimMediaStack> m_stacks;
    std::map<std::pair<UUID, std::string>, std::string> m_attributes;
    std::set<Subscription> m_subscriptions;
    // Each element's kept thumbnail: its callback payload is head then JPEG.
    struct KeptThumbnail {
        std::shared_ptr<const std::string> head;
        std::shared_ptr<const std::string> jpeg;
    };
    std::map<UUID, KeptThumbnail> m_thumbnails;
    std::set<UUID> m_obstructed;
    std::vector<std::pair<UUID, bool>> m_approvals;
};

}  // namespace sim
}  // namespace tavrelo
