// The server side of the general administration interface: the display
// image (uploaded in chunks, kept as a file, served back as its thumbnail)
// and the display resolution. Changes need a moderator.

#include "SimInterfaces.h"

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

constexpr uint32_t MAX_CHUNK = 102400;
const char* const RESET_MARKER = "reset default";

bool IsSetter(uint16_t method)
{
    return method == SERVER_IMAGE_BEGIN || method == SERVER_IMAGE_CHUNK || method == SERVER_IMAGE_END ||
           method == SET_RESOLUTION;
}

class SimGeneralCurationInterface : public SimInterface {
public:
    explicit SimGeneralCurationInterface(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_GENERAL_CURATION) {}

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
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

    RESULT Answer(SimConfig& config, const UUID& connectionId, uint16_t method, IDataStream* in, IDataStream* out)
    {
        uint32_t index = 0;
        switch (method) {
        case SERVER_IMAGE_BEGIN: {
            std::string kind;
            if (Failed(in->ReadUint32(index)) || Failed(in->ReadString(kind))) {
                return RESULT_INVALID_ARG;
            }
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
            upload.path = m_sim.ImageFolder() + "/upload-" + connectionId.ToString() + ".part";
            upload.file.open(upload.path, std::ios::out | std::ios::binary | std::ios::trunc);
            if (!upload.file.is_open()) {
                m_uploads.erase(connectionId);
                return RESULT_FAIL;
            }
            return RESULT_OK;
        }
        case SERVER_IMAGE_CHUNK: {
            auto found = m_uploads.find(connectionId);
            uint32_t length = 0;
            if (found == m_uploads.end() || Failed(in->ReadUint32(length)) || length == 0 || length > MAX_CHUNK) {
                return RESULT_INVALID_ARG;
            }
            std::vector<char> chunk(length);
            uint32_t read = 0;
            in->ReadBytes(chunk.data(), length, read);
            if (read != length || !found->second.file.write(chunk.data(), length)) {
                return RESULT_INVALID_ARG;
            }
            return RESULT_OK;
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
        default:
            return RESULT_NOT_IMPLEMENTED;
        }
    }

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

    RESULT Finish(const UUID& connectionId)
    {
        auto found = m_uploads.find(connectionId);
        if (found == m_uploads.end()) {
            return RESULT_INVALID_ARG;
        }
        Upload& upload = found->second;
        upload.file.close();
        const bool written = !upload.file.fail();
        SimServerImage image;
        image.kind = upload.kind;
        image.fileName = "image" + std::to_string(upload.index) + "." + upload.kind;
        image.path = m_sim.ImageFolder() + "/" + image.fileName;
        const uint32_t index = upload.index;
        const std::string partPath = upload.path;
        m_uploads.erase(found);
        Reset(index);
        if (!written || std::rename(partPath.c_str(), image.path.c_str()) != 0) {
            std::remove(partPath.c_str());
            return RESULT_FAIL;
        }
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
            offered = offered || (resolution.first == first && resolution.second == second);
        }
        if (!offered) {
            return RESULT_INVALID_ARG;
        }
        config.resolutionFirst = first;
        config.resolutionSecond = second;
        unsigned width = 0;
        unsigned height = 0;
        if (std::sscanf(first.c_str(), "%ux%u", &width, &height) == 2) {
            config.resolutionWidth = width;
            config.resolutionHeight = height;
        }
        return RESULT_OK;
    }

    std::map<UUID, Upload> m_uploads;  // under the simulator lock
};

}  // namespace

SimInterface* CreateSimGeneralCurationInterface(DisplaySimulator& sim)
{
    return new SimGeneralCurationInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
