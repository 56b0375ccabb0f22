// The server side of the general administration interface: the display
// image (uploaded in chunks, kept as a file, served back as its thumbnail),
// the display resolution, the start-up, session, appearance and clock
// settings, the time zones and disconnecting everybody. Changes need a
// moderator.

#include "SimInterfaces.h"
#include "SimSettingsStore.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace tavrelo {
namespace sim {

namespace {

constexpr uint16_t SERVER_IMAGE_BEGIN = 19;
constexpr uint16_t SERVER_IMAGE_CHUNK = 20;
constexpr uint16_t SERVER_IMAGE_END = 21;
constexpr uint16_t GET_SERVER_IMAGE_THUMBNAIL = 23;
constexpr uint16_t GET_SERVER_IMAGE_FILENAME = 32;
constexpr uint16_t GET_RESOLUTION = 33;
constexpr uint16_t SET_RESOLUTION = 34;
constexpr uint16_t GET_AVAILABLE_RESOLUTIONS = 35;
constexpr uint16_t GET_RESOLUTION_DIMENSIONS = 46;
constexpr uint16_t GET_VANTORRA_ENABLED = 10;
constexpr uint16_t SET_VANTORRA_ENABLED = 11;
constexpr uint16_t DISCONNECT_ALL_USERS = 12;
constexpr uint16_t GET_MODIFICATION_TIMESTAMP = 22;
constexpr uint16_t GET_ALL_TIME_ZONES = 37;
constexpr uint16_t SET_TIME_ZONE = 38;
constexpr uint16_t GET_TIME_ZONE = 39;
constexpr uint16_t SET_TIME = 40;
constexpr uint16_t GET_TIME = 41;

// The largest chunk in bytes; a longer one is refused before its data is read.
constexpr uint32_t MAX_CHUNK = 102400;
// Sent in place of an image kind in SERVER_IMAGE_BEGIN to drop the stored image.
const char* const RESET_MARKER = "reset default";

// The methods outside the settings table that need a moderator. A new changing method in Answer
// must be added here, or users who are not moderators can call it.
bool IsSetter(uint16_t method)
{
    return method == SERVER_IMAGE_BEGIN || method == SERVER_IMAGE_CHUNK || method == SERVER_IMAGE_END ||
           method == SET_RESOLUTION || method == DISCONNECT_ALL_USERS || method == SET_TIME_ZONE || method == SET_TIME;
}

// The plain settings: name, setter, getter, fields, initial value.
const std::vector<SimSetting>& Settings()
{
    using F = SimField;
    // A -1 marks a direction the table does not serve. The VantorraEnabled getter replies with a
    // second value, and the TimeZone setter checks the zone list, so both are handled in Answer.
    // Initial values are kept as serialised bytes, in the form a reply carries them.
    static const std::vector<SimSetting> table = {
        {"LaunchOnSystemStartup", 0, 1, {F::Bool}, SimBoolBytes(true)},
        {"IconAlignment", 4, 5, {F::Uint32}, SimUint32Bytes(0)},
        {"LaunchOnClientConnect", 6, 7, {F::Bool}, SimBoolBytes(true)},
        {"HideOnLastClientDisconnect", 8, 9, {F::Bool}, SimBoolBytes(false)},
        {"VantorraEnabled", SET_VANTORRA_ENABLED, -1, {F::Bool}, SimBoolBytes(true)},
        {"WindowMode",
         14,
         13,
         {F::Uint32, F::Uint32, F::Uint32, F::Uint32, F::Uint32},
         SimUint32Bytes(0) + SimUint32Bytes(0) + SimUint32Bytes(0) + SimUint32Bytes(0) + SimUint32Bytes(0)},
        {"LocalConfigurationEnabled", 16, 15, {F::Bool}, SimBoolBytes(true)},
        {"SplashScreenEnabled", 18, 17, {F::Bool}, SimBoolBytes(true)},
        {"Theme", 25, 24, {F::Uint32}, SimUint32Bytes(0)},
        {"AdvancedRenderingEnabled", 27, 26, {F::Bool}, SimBoolBytes(false)},
        {"Language", 29, 28, {F::String}, SimStringBytes("en")},
        {"BrowserConfigurationEnabled", 31, 30, {F::Bool}, SimBoolBytes(true)},
        {"MinimumDashboardVersionRequired", -1, 36, {}, SimStringBytes("1.3.0")},
        {"TimeZone", -1, GET_TIME_ZONE, {}, SimStringBytes("UTC")},
        {"MediaAlignmentOnExitMode", 42, 43, {F::Uint16}, SimUint16Bytes(2)},
        {"AutoConnectOnClientLaunchEnabled", 45, 44, {F::Bool}, SimBoolBytes(false)},
        {"24HourTime", 47, 48, {F::Bool}, SimBoolBytes(true)},
    };
    return table;
}

// Whole seconds of the system clock. SET_TIME and GET_TIME both measure from it, so the display's
// clock follows any change of the system clock.
int64_t NowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Answers the requests of this interface in two steps: the plain settings come from the table, the
// rest from the switch in Answer. Both run inside SimAnswerUser, which reads the requester's id,
// checks the rights and holds the simulator lock. The helpers below therefore use the
// configuration, the users, the images and m_uploads without locking.
class SimGeneralCurationInterface : public SimInterface {
public:
    explicit SimGeneralCurationInterface(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_GENERAL_CURATION) {}

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
        // The table goes first, so a method listed there never reaches the switch in Answer. That
        // is why GET_TIME_ZONE has no case below.
        if (const SimSetting* setting = SimFindSetting(Settings(), method)) {
            return SimAnswerUser(
                m_sim, connectionId, request,
                [&](SimConfig& config) { return SimAnswerSetting(*setting, config, method, request, reply); },
                setting->setMethod == method || setting->secret);
        }
        return SimAnswerUser(
            m_sim, connectionId, request,
            [&](SimConfig& config) { return Answer(config, connectionId, method, request, reply); }, IsSetter(method));
    }

private:
    // An upload in progress on one connection: chunks go straight to a file.
    struct Upload {
        uint32_t index = 0;
        std::string kind;
        std::string path;
        std::ofstream file;
    };

    // Reads start after the requester's id, which SimAnswerUser has already taken from the stream.
    RESULT Answer(SimConfig& config, const UUID& connectionId, uint16_t method, IDataStream* in, IDataStream* out)
    {
        uint32_t index = 0;
        switch (method) {
        case SERVER_IMAGE_BEGIN: {
            std::string kind;
            if (Failed(in->ReadUint32(index)) || Failed(in->ReadString(kind))) {
                return RESULT_INVALID_ARG;
            }
            // A new begin drops the connection's unfinished upload. Erasing the entry closes its
            // stream before the same path is opened again below.
            m_uploads.erase(connectionId);
            if (kind == RESET_MARKER) {
                return Reset(index);
            }
            // The kind names the stored file: nothing but the three image kinds.
            if (kind != "png" && kind != "jpg" && kind != "jpeg") {
                return RESULT_INVALID_ARG;
            }
            Upload& upload = m_uploads[connectionId];
            upload.index = index;
            upload.kind = kind;
            // The connection's id is part of the name, so uploads running on two connections write
            // to separate files.
            upload.path = m_sim.ImageFolder() + "/upload-" + connectionId.ToString() + ".part";
            upload.file.open(upload.path, std::ios::out | std::ios::binary | std::ios::trunc);
            if (!upload.file.is_open()) {
                // Without the entry, later chunks and the end are refused instead of being written
                // to a stream that is not open.
                m_uploads.erase(connectionId);
                return RESULT_FAIL;
            }
            return RESULT_OK;
        }
        case SERVER_IMAGE_CHUNK: {
            auto found = m_uploads.find(connectionId);
            uint32_t length = 0;
            // A chunk needs an upload begun on the same connection. The length is checked before
            // any data is copied: 1 to 102400 bytes pass, 0 and 102401 do not.
            if (found == m_uploads.end() || Failed(in->ReadUint32(length)) || length == 0 || length > MAX_CHUNK) {
                return RESULT_INVALID_ARG;
            }
            return SimWriteRequestBytes(found->second.file, in, length) ? RESULT_OK : RESULT_INVALID_ARG;
        }
        case SERVER_IMAGE_END:
            return Finish(connectionId);
        case GET_SERVER_IMAGE_THUMBNAIL:
            if (Failed(in->ReadUint32(index))) {
                return RESULT_INVALID_ARG;
            }
            return Thumbnail(config, index, out);
        case GET_SERVER_IMAGE_FILENAME: {
            if (Failed(in->ReadUint32(index))) {
                return RESULT_INVALID_ARG;
            }
            auto& images = m_sim.ServerImagesLocked();
            auto found = images.find(index);
            // An index without an uploaded image gets the default name, also after a reset.
            return out->WriteString(found != images.end() ? found->second.fileName : config.defaultImageFileName);
        }
        case GET_RESOLUTION:
            return out->WriteString(config.resolutionFirst) | out->WriteString(config.resolutionSecond);
        case SET_RESOLUTION:
            return SetResolution(config, in);
        case GET_AVAILABLE_RESOLUTIONS: {
            RESULT r = out->WriteUint32(static_cast<uint32_t>(config.availableResolutions.size()));
            for (const auto& resolution : config.availableResolutions) {
                r |= out->WriteString(resolution.first) | out->WriteString(resolution.second);
            }
            return r;
        }
        case GET_RESOLUTION_DIMENSIONS:
            return out->WriteUint32(config.resolutionWidth) | out->WriteUint32(config.resolutionHeight);
        case GET_VANTORRA_ENABLED: {
            // The switch as set, then whether this display is licensed for it.
            const std::string enabled = SimSettingValue(*SimFindSetting(Settings(), SET_VANTORRA_ENABLED), config);
            RESULT r = out->WriteBytes(enabled.data(), static_cast<uint32_t>(enabled.size()));
            r |= out->WriteBool(true);
            return r;
        }
        case DISCONNECT_ALL_USERS:
            DisconnectAll();
            // Counts changes; it is not a time. Clients read it through
            // GET_MODIFICATION_TIMESTAMP.
            ++config.modificationTimestamp;
            return RESULT_OK;
        case GET_MODIFICATION_TIMESTAMP:
            return out->WriteUint64(config.modificationTimestamp);
        case GET_ALL_TIME_ZONES:
            return TimeZones(config, in, out);
        case SET_TIME_ZONE: {
            // Only a zone of the list.
            std::string id;
            if (Failed(in->ReadString(id))) {
                return RESULT_INVALID_ARG;
            }
            for (const auto& known : config.timeZones) {
                // The first text of a zone is its id. A zone without texts is passed over, as
                // known[0] would not exist.
                if (!known.empty() && known[0] == id) {
                    // Stored under the name of the table row and in the same serialised form as
                    // its initial value, because the getter is served from the table.
                    config.settings["TimeZone"] = SimStringBytes(id);
                    ++config.modificationTimestamp;
                    return RESULT_OK;
                }
            }
            return RESULT_INVALID_ARG;
        }
        case SET_TIME: {
            // The display keeps its clock in seconds since 1970.
            int64_t time = 0;
            if (Failed(in->ReadInt64(time))) {
                return RESULT_INVALID_ARG;
            }
            // Only the distance to the system clock is kept, so the set time goes on running.
            // Setting 1600 when the system is at 1000 stores 600, and ten seconds later GET_TIME
            // answers 1610. An earlier time gives a negative distance.
            config.clockOffsetSeconds = time - NowSeconds();
            ++config.modificationTimestamp;
            return RESULT_OK;
        }
        case GET_TIME:
            return out->WriteInt64(NowSeconds() + config.clockOffsetSeconds);
        default:
            return RESULT_NOT_IMPLEMENTED;
        }
    }

    // Every zone with the filter in one of its texts; all for an empty one.
    static RESULT TimeZones(const SimConfig& config, IDataStream* in, IDataStream* out)
    {
        std::string filter;
        if (Failed(in->ReadString(filter))) {
            return RESULT_INVALID_ARG;
        }
        // The count is written ahead of the zones, so the matches are gathered first. The pointers
        // refer into config.timeZones, which stays unchanged while the simulator lock is held.
        std::vector<const std::vector<std::string>*> matching;
        for (const auto& zone : config.timeZones) {
            for (const std::string& text : zone) {
                // An empty filter is found in any text, so it matches each zone that has at least
                // one. The comparison is case-sensitive.
                if (text.find(filter) != std::string::npos) {
                    matching.push_back(&zone);
                    // One match is enough; going on would list a zone twice when two of its texts
                    // contain the filter.
                    break;
                }
            }
        }
        RESULT r = out->WriteUint32(static_cast<uint32_t>(matching.size()));
        for (const auto* zone : matching) {
            // A zone is sent as exactly three strings. Missing ones go out empty and further ones
            // are left off, so the reader can count on the layout.
            for (size_t field = 0; field < 3; ++field) {
                r |= out->WriteString(field < zone->size() ? (*zone)[field] : std::string());
            }
        }
        return r;
    }

    // Every user a client connected goes, as one a moderator disconnects;
    // the display's own host stays.
    void DisconnectAll()
    {
        std::vector<SimUser>& users = m_sim.UsersLocked();
        for (auto it = users.begin(); it != users.end();) {
            // User type 2 is the display's own host.
            if (it->userType == 2) {
                ++it;
                continue;
            }
            // A user without a session gets no message of its own, but its departure is still
            // announced to all and it is still removed.
            if (DisplaySimulator::Session* session = m_sim.FindSessionOfUser(it->userId)) {
                SimPayload text;
                text->WriteString("Disconnected by a moderator.");
                m_sim.QueuePush(session->callbacksConnectionId, 100, text.Bytes());
            }
            SimPayload gone;
            // The id has to be serialised before the erase below, which invalidates the element.
            it->userId.Serialize(gone.Get());
            m_sim.QueuePushToAll(102, gone.Bytes());
            // erase returns the element after the removed one, so the loop must not advance here
            // as well.
            it = users.erase(it);
        }
    }

    // Drops the stored image of an index together with its file, so that name and thumbnail fall
    // back to the defaults. An index without an image is no error, which lets Finish call this for
    // a first upload too.
    RESULT Reset(uint32_t index)
    {
        auto& images = m_sim.ServerImagesLocked();
        auto found = images.find(index);
        if (found != images.end()) {
            std::remove(found->second.path.c_str());
            images.erase(found);
        }
        return RESULT_OK;
    }

    // Turns the connection's part file into the stored image of its index. Index 1 with kind "png"
    // becomes image1.png in the image folder. The upload entry is gone afterwards whether this
    // succeeds or fails, so another try has to start with a new begin.
    RESULT Finish(const UUID& connectionId)
    {
        auto found = m_uploads.find(connectionId);
        if (found == m_uploads.end()) {
            return RESULT_INVALID_ARG;
        }
        Upload& upload = found->second;
        // Closing writes out what is still buffered, so the stream's state is read only after it.
        upload.file.close();
        const bool written = !upload.file.fail();
        SimServerImage image;
        image.kind = upload.kind;
        image.fileName = "image" + std::to_string(upload.index) + "." + upload.kind;
        image.path = m_sim.ImageFolder() + "/" + image.fileName;
        // Index and path are copied because the erase below destroys the entry that upload refers
        // to.
        const uint32_t index = upload.index;
        const std::string partPath = upload.path;
        m_uploads.erase(found);
        // The previous image may be of another kind: a new image0.jpg would not overwrite an old
        // image0.png, so the old file is removed by its own path.
        Reset(index);
        if (!written || std::rename(partPath.c_str(), image.path.c_str()) != 0) {
            std::remove(partPath.c_str());
            return RESULT_FAIL;
        }
        // Registered only once the file is in place under its final name.
        m_sim.ServerImagesLocked()[index] = image;
        return RESULT_OK;
    }

    // The display's thumbnail of an uploaded image is the image itself.
    RESULT Thumbnail(const SimConfig& config, uint32_t index, IDataStream* out)
    {
        auto& images = m_sim.ServerImagesLocked();
        auto found = images.find(index);
        std::string format = config.defaultThumbnailFormat;
        std::string bytes = config.defaultThumbnailBytes;
        if (found != images.end()) {
            std::ifstream file(found->second.path, std::ios::binary);
            format = found->second.kind;
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        // Reached when no image is stored and no default format is configured: there is nothing to
        // show.
        if (format.empty()) {
            return RESULT_INVALID_ARG;
        }
        return out->WriteString(format) | out->WriteUint32(static_cast<uint32_t>(bytes.size())) |
               out->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    // Only a resolution the display offers; "WxH" names its dimensions.
    static RESULT SetResolution(SimConfig& config, IDataStream* in)
    {
        std::string first;
        std::string second;
        if (Failed(in->ReadString(first)) || Failed(in->ReadString(second))) {
            return RESULT_INVALID_ARG;
        }
        bool offered = false;
        for (const auto& resolution : config.availableResolutions) {
            // Both texts have to match the same entry; the first of one and the second of another
            // are not an offer.
            offered = offered || (resolution.first == first && resolution.second == second);
        }
        if (!offered) {
            return RESULT_INVALID_ARG;
        }
        config.resolutionFirst = first;
        config.resolutionSecond = second;
        unsigned width = 0;
        unsigned height = 0;
        // "1920x1080" fills both numbers and sets 1920 by 1080. A text that does not start with
        // two such numbers, like "auto", leaves the earlier dimensions standing.
        if (std::sscanf(first.c_str(), "%ux%u", &width, &height) == 2) {
            config.resolutionWidth = width;
            config.resolutionHeight = height;
        }
        return RESULT_OK;
    }

    // Keyed by connection, so each connection has at most one upload in progress. An entry lives
    // from a successful begin to the end, or to the next begin.
    std::map<UUID, Upload> m_uploads;  // under the simulator lock
};

}  // namespace

SimInterface* CreateSimGeneralCurationInterface(DisplaySimulator& sim)
{
    return new SimGeneralCurationInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
