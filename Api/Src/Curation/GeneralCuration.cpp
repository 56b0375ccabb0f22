/*
 * Handles the display's server images and its resolution through remote calls. An image upload is
 * one begin request, a run of chunks and one end request, all under a lock shared with the other
 * general objects of the same factory. Thumbnails take two layers: one method fetches the encoded
 * block, and the other calls it and decodes the result into pixels. The remaining operations are
 * single calls whose readers mostly accept a short reply as success, so RESULT_OK does not prove
 * that each output was filled.
 */
#include "GeneralCurationImpl.h"

#include "FunctionGuard.h"
#include "IImageEncoding.h"
#include "JpegEncoding.h"
#include "LogRecord.h"
#include "NetworkDataStream.h"
#include "PixelFormat.h"
#include "PngEncoding.h"
#include "RefCountedBuffer.h"
#include "StringUtils.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_GENERAL_CURATION("21bed9b0-c89a-11e1-9b21-0800200c9a66");

namespace {

// Operation numbers within this interface, sent with its id. The three upload numbers belong
// together and are used in the order begin, chunk, end.
constexpr uint16_t METHOD_SERVER_IMAGE_BEGIN = 19;
constexpr uint16_t METHOD_SERVER_IMAGE_CHUNK = 20;
constexpr uint16_t METHOD_SERVER_IMAGE_END = 21;
constexpr uint16_t METHOD_GET_SERVER_IMAGE_THUMBNAIL = 23;
constexpr uint16_t METHOD_GET_SERVER_IMAGE_FILENAME = 32;
constexpr uint16_t METHOD_GET_RESOLUTION = 33;
constexpr uint16_t METHOD_SET_RESOLUTION = 34;
constexpr uint16_t METHOD_GET_AVAILABLE_RESOLUTIONS = 35;
constexpr uint16_t METHOD_GET_RESOLUTION_DIMENSIONS = 46;

// Given in place of a path, asks the display for its default image back.
const char* const RESET_MARKER = "reset default";
// Largest number of image bytes in one request: a file of 250000 bytes goes out as 102400, 102400
// and 45200.
constexpr uint32_t UPLOAD_CHUNK_SIZE = 102400;
// The upload announces no length, but the display counts in 32 bits.
constexpr std::streamoff MAX_UPLOAD_SIZE = 0xFFFFFFFFll;
constexpr uint32_t THUMBNAIL_PIXELS_CAPACITY = 1024;

// Upload steps before the end request pass false for logSuccess, so a whole upload leaves one
// success trace instead of one for each chunk.
CurationCallOptions WithCallText(const char* callText, bool logSuccess = true)
{
    CurationCallOptions options;
    options.callFailureText = callText;
    options.logSuccess = logSuccess;
    return options;
}

LogRecord SiteRecord(const CurationSite& site)
{
    return LogRecord(LOG_LEVEL_SEVERE, 0, site.file, site.line, site.function);
}

// The text after the last dot of the whole path, or the whole path when it
// holds no dot, lower-cased; empty when it is not an image kind the display
// takes.
std::string UploadKind(const std::string& path)
{
    // For example, "/img/Back.PNG" gives "png". The search covers the folders too, so "/a.b/logo"
    // gives "b/logo" and is refused.
    const size_t dot = path.rfind('.');
    std::string kind = dot == std::string::npos ? path : path.substr(dot + 1);
    ToLower(kind);
    return kind == "png" || kind == "jpg" || kind == "jpeg" ? kind : std::string();
}

}  // namespace

// The lock must not be null, since SetServerImage dereferences it without a test. Separate objects
// take turns only if they were given the same mutex.
GeneralCurationImpl::GeneralCurationImpl(std::shared_ptr<std::mutex> uploadLock) : m_uploadLock(std::move(uploadLock))
{
}

// Resets or uploads one server image. All checks of the file come before the begin request, so a
// wrong extension, an unreadable file or an oversized one causes no traffic. The first failing
// request ends the upload, and its result is returned.
RESULT GeneralCurationImpl::SetServerImage(uint32_t imageIndex, const std::string& filePath)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    RESULT r = CheckReady(site);
    if (Failed(r)) {
        return r;
    }
    // Chunk and end requests carry neither the image index nor an upload id:
    // the display ties them to their begin by their order on the connection,
    // so uploads and resets through one connection take turns.
    if (filePath == RESET_MARKER) {
        // A reset is the begin request alone, with the marker in the place of the image kind; no
        // file is opened and neither chunks nor an end follow.
        std::lock_guard<std::mutex> turn(*m_uploadLock);
        return Call(
            site, IID_GENERAL_CURATION, METHOD_SERVER_IMAGE_BEGIN,
            [&](IDataStream* request) { return request->WriteUint32(imageIndex) | request->WriteString(filePath); },
            nullptr, WithCallText("Failed server image reset to default"));
    }
    const std::string kind = UploadKind(filePath);
    if (kind.empty()) {
        return SiteRecord(site).LogReturn(RESULT_BAD_IMAGE, "Bad image extension");
    }
    // Only a regular file: opening a pipe would block and a folder has no bytes to send.
    std::error_code error;
    std::ifstream file;
    // The overload with an error code does not throw. A path that is missing or cannot be examined
    // simply leaves the file closed and falls into the open failure below.
    if (std::filesystem::is_regular_file(filePath, error)) {
        file.open(filePath, std::ios::in | std::ios::binary);
    }
    if (!file.is_open()) {
        return SiteRecord(site).LogReturn(RESULT_FAIL, "Error opening server image file: %s", filePath.c_str());
    }
    file.seekg(0, std::ios::end);
    // The length comes from the position at the end of the file; tellg gives -1 when the stream
    // has failed, which the test below catches.
    const std::streamoff fileLength = file.tellg();
    file.seekg(0, std::ios::beg);
    if (fileLength < 0 || !file) {
        return SiteRecord(site).LogReturn(RESULT_FAIL, "Error opening server image file: %s", filePath.c_str());
    }
    if (fileLength > MAX_UPLOAD_SIZE) {
        return SiteRecord(site).LogReturn(RESULT_INVALID_ARG, "Server image file too large: %s", filePath.c_str());
    }
    // The limit just tested is the largest 32-bit value, so this cast loses nothing.
    const uint32_t length = static_cast<uint32_t>(fileLength);

    // Taken only after the local checks, so a bad file does not hold up others, and held until
    // return, so no other upload can slip between this begin and its end.
    std::lock_guard<std::mutex> turn(*m_uploadLock);
    r = Call(
        site, IID_GENERAL_CURATION, METHOD_SERVER_IMAGE_BEGIN,
        [&](IDataStream* request) { return request->WriteUint32(imageIndex) | request->WriteString(kind); }, nullptr,
        WithCallText("Failed server image begin write", false));
    if (Failed(r)) {
        return r;
    }
    CurationCallOptions chunkOptions = WithCallText("Failed server image write", false);
    // The chunk writer logs its own failures, with the file name where the file is at fault, so
    // Run must not add a second record.
    chunkOptions.stepsLogFailures = true;
    // An empty file skips the loop, and its begin is followed directly by the end.
    for (uint32_t offset = 0; offset < length;) {
        // Comparing the remainder, not offset plus chunk size, keeps the arithmetic within 32 bits
        // even near the size limit.
        const uint32_t chunkLength = length - offset < UPLOAD_CHUNK_SIZE ? length - offset : UPLOAD_CHUNK_SIZE;
        file.seekg(offset, std::ios::beg);
        // The chunk is read straight into the request, which goes out from
        // where it lies.
        r = Call(
            site, IID_GENERAL_CURATION, METHOD_SERVER_IMAGE_CHUNK,
            [&](IDataStream* request) {
                uint32_t got = 0;
                const RESULT written =
                    InOrder({request->WriteUint32(chunkLength), AppendFromStream(request, file, chunkLength, &got)});
                // A file that shrank under us: nothing of it is sent.
                if (Succeeded(written) && got != chunkLength) {
                    // Returning a failure from the writer stops Run before the remote call, so the
                    // partly filled request is discarded.
                    return SiteRecord(site).LogReturn(RESULT_FAIL, "Error reading server image file: %s",
                                                      filePath.c_str());
                }
                return CurationStep(site, written, "");
            },
            nullptr, chunkOptions);
        if (Failed(r)) {
            return r;
        }
        offset += chunkLength;
    }
    // Carries no body beyond the user id and is the only upload step that traces success.
    return Call(site, IID_GENERAL_CURATION, METHOD_SERVER_IMAGE_END, nullptr, nullptr,
                WithCallText("Failed server image end write"));
    FUNCTION_GUARD_END
}

// Fetches the thumbnail as the display encoded it. On success the caller owns one reference to the
// block; on any failure data is null and format is left untouched.
RESULT GeneralCurationImpl::GetServerImageThumbnailEncoded(uint32_t imageIndex, std::string* format,
                                                           RefCountedBuffer** data)
{
    FUNCTION_GUARD_BEGIN
    *data = nullptr;
    const CurationSite site = CURATION_SITE;
    CurationCallOptions options = WithCallText("Failed to get server image thumbnail");
    options.stepsLogFailures = true;
    return Call(
        site, IID_GENERAL_CURATION, METHOD_GET_SERVER_IMAGE_THUMBNAIL,
        [&](IDataStream* request) { return request->WriteUint32(imageIndex); },
        [&](IDataStream* reply) {
            // A reply without the format and length holds no thumbnail: an
            // empty block.
            std::string receivedFormat;
            reply->ReadString(receivedFormat);
            // A missing length reads as 0, which passes the test below and yields a block of no
            // bytes.
            const uint32_t length = ReadListCount(reply, &IDataStream::ReadUint32);
            // The block is sized by the announced length: believe only a
            // length that the reply really holds.
            if (length > CurationBytesLeft(reply) || length > static_cast<uint32_t>(INT32_MAX)) {
                return CurationStep(site, RESULT_FAIL, "Server image thumbnail reply cut short");
            }
            RefHolder<RefCountedBuffer> buffer;
            buffer.Attach(new RefCountedBuffer(static_cast<int32_t>(length)));
            // A capacity other than the one requested is taken as a failed allocation, before
            // anything is copied into the block.
            if (buffer->GetCapacity() != static_cast<int32_t>(length)) {
                return CurationStep(site, RESULT_OUT_OF_MEMORY, "Failed to get server image thumbnail");
            }
            uint32_t read = 0;
            reply->ReadBytes(buffer->GetBuffer(), length, read);
            *format = receivedFormat;
            *data = buffer.Get();
            (*data)->AddRef();
            return RESULT_OK;
        },
        options);
    FUNCTION_GUARD_END
}

// Fetches the encoded thumbnail, picks a codec by its format name and decodes to RGBA. The stride
// is four bytes per pixel, so a width of 64 gives 256. Pixels stays null unless the decode
// succeeded; then the caller owns one reference.
RESULT GeneralCurationImpl::GetServerImageThumbnail(uint32_t imageIndex, uint32_t* width, uint32_t* height,
                                                    uint32_t* stride, RefCountedBuffer** pixels)
{
    FUNCTION_GUARD_BEGIN
    *pixels = nullptr;
    const CurationSite site = CURATION_SITE;
    RESULT r = CheckReady(site);
    if (Failed(r)) {
        return r;
    }
    std::string format;
    RefHolder<RefCountedBuffer> encoded;
    {
        RefCountedBuffer* fetched = nullptr;
        r = GetServerImageThumbnailEncoded(imageIndex, &format, &fetched);
        // Takes over the reference that the fetch handed out, so it is given back on each return
        // below.
        encoded.Attach(fetched);
    }
    if (Failed(r)) {
        return r;
    }
    IImageEncoding* created = nullptr;
    // Starts as a failure, so a format that matches no branch ends in the codec error. The
    // comparison is case-sensitive: "png" is found, "PNG" is not.
    RESULT createResult = RESULT_FAIL;
    if (format == "jpg" || format == "jpeg") {
        createResult = JpegEncoding::CreateInstance(100, 0, &created);
    } else if (format == "png") {
        createResult = PngEncoding::CreateInstance(&created);
    }
    RefHolder<IImageEncoding> codec;
    codec.Attach(created);
    if (Failed(createResult) || !codec) {
        SiteRecord(site).Log("Failed to create encoder.");
        return RESULT_FAIL;
    }
    codec->Initialize();
    RefHolder<RefCountedBuffer> decoded;
    decoded.Attach(new RefCountedBuffer(THUMBNAIL_PIXELS_CAPACITY));
    // The buffers serve directly as the streams' storage. They are declared before the streams and
    // so destroyed after them.
    std::istream input(encoded.Get());
    std::ostream output(decoded.Get());
    // The thumbnail comes from the display: a peer.
    const RESULT decodeResult = codec->DecodePeerImage(input, RGBA, width, height, output);
    *stride = 4 * *width;
    // Stricter than Failed: any status other than RESULT_OK, even a success code, means no
    // picture.
    if (decodeResult != RESULT_OK) {
        SiteRecord(site).Log("Failed to decode image stream");
        return RESULT_BAD_IMAGE;
    }
    *pixels = decoded.Get();
    (*pixels)->AddRef();
    return SiteRecord(site).LogReturn(RESULT_OK, "%s", "");
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetServerImageFilename(uint32_t imageIndex, std::string* fileName)
{
    // The name is cleared before the call, so a failed call cannot leave an older name that looks
    // like the answer.
    FUNCTION_GUARD_BEGIN
    fileName->clear();
    return Call(
        CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_SERVER_IMAGE_FILENAME,
        [&](IDataStream* request) { return request->WriteUint32(imageIndex); },
        [&](IDataStream* reply) {
            reply->ReadString(*fileName);
            return RESULT_OK;
        });
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::GetResolution(Resolution* resolution)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_RESOLUTION, nullptr, [&](IDataStream* reply) {
        // The second string follows the first in the reply, so it is not looked for when the first
        // could not be read. Either way the result is RESULT_OK.
        if (Succeeded(reply->ReadString(resolution->first))) {
            reply->ReadString(resolution->second);
        }
        return RESULT_OK;
    });
    FUNCTION_GUARD_END
}

// Width can be new while height is still the caller's old value, with RESULT_OK returned, so
// preset both.
RESULT GeneralCurationImpl::GetResolutionDimensions(uint32_t* width, uint32_t* height)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_GENERAL_CURATION, METHOD_GET_RESOLUTION_DIMENSIONS, nullptr,
                [&](IDataStream* reply) {
                    // A reply cut short leaves the values after the cut as they were.
                    if (Succeeded(ReadWhole(reply, &IDataStream::ReadUint32, width))) {
                        ReadWhole(reply, &IDataStream::ReadUint32, height);
                    }
                    return RESULT_OK;
                });
    FUNCTION_GUARD_END
}

RESULT GeneralCurationImpl::SetResolution(const Resolution& resolution)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_GENERAL_CURATION, METHOD_SET_RESOLUTION,
        [&](IDataStream* request) {
            return request->WriteString(resolution.first) | request->WriteString(resolution.second);
        },
        nullptr);
    FUNCTION_GUARD_END
}

// Replaces the caller's list, unlike GetCaptureSources, which appends. A reply without a count
// gives an empty list and success; a count of 5 with two whole entries gives those two and a
// failure.
RESULT GeneralCurationImpl::GetAvailableResolutions(std::vector<Resolution>* resolutions)
{
    FUNCTION_GUARD_BEGIN
    resolutions->clear();
    const CurationSite site = CURATION_SITE;
    CurationCallOptions options;
    options.stepsLogFailures = true;
    return Call(
        site, IID_GENERAL_CURATION, METHOD_GET_AVAILABLE_RESOLUTIONS, nullptr,
        [&](IDataStream* reply) {
            const uint32_t count = ReadListCount(reply, &IDataStream::ReadUint32);
            RESULT r = RESULT_OK;
            // Reading ends at the first entry the reply does not hold whole,
            // so the announced count never runs past the reply.
            for (uint32_t i = 0; i < count && Succeeded(r); ++i) {
                Resolution entry;
                r = reply->ReadString(entry.first);
                if (Succeeded(r)) {
                    r = reply->ReadString(entry.second);
                }
                if (Succeeded(r)) {
                    resolutions->push_back(entry);
                }
            }
            // One trace covers a failure in either string of any entry; a good result passes
            // through unlogged.
            return CurationStep(site, r, "Unable to read resolutions from stream");
        },
        options);
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
