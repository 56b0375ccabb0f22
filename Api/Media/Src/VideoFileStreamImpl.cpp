/*
 * Answers a display's commands on one video file by sending records over a media stream. The
 * routing thread counts each read, copies a command's arguments and queues them; HandleCall then
 * runs the command on the component thread. There RunCommand frames the work with SendCommand's
 * header and a closing End, and a Read loops over SendChunk. The two threads share the read counts
 * under m_countLock and the atomic m_stopped, while the file, the sequence number and the expected
 * length belong to the component thread once it runs. Initialize must send the path before any
 * command is queued.
 */
#include "VideoFileStreamImpl.h"

#include "FunctionGuard.h"
#include "LogRecord.h"
#include "NetworkDataStream.h"
#include "RefCountedBuffer.h"

#include <algorithm>
#include <fstream>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The text goes through "%s", so a percent sign in a message is printed and not taken for a
// format.
#define VIDEO_FILE_FAILURE(message) LOG_WRITE(LOG_LEVEL_SEVERE, 0, "%s", message)

const char* const kNoOutputStream = "Failed to create output data stream.";

// The file position the display sees: the low 32 bits, signed.
int32_t WirePosition(std::streamoff position)
{
    // Going through unsigned types drops the high bits without a signed overflow: 3 GiB
    // (3221225472) becomes -1073741824, and 5 GiB becomes 1073741824.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(position)));
}

}  // namespace

VideoFileStreamImpl::VideoFileStreamImpl(IConnection* connection, const UUID& elementId, const std::string& path,
                                         std::unique_ptr<std::istream>* file, IMediaStream* mediaStream,
                                         std::shared_ptr<ObserverSet<IMediaManager::INotify>> listeners)
    : ComponentThread(IID_VIDEO_FILE_CALLBACK), m_elementId(elementId), m_path(path), m_listeners(std::move(listeners))
{
    if (file != nullptr && *file) {
        m_file = std::move(*file);
        const std::streamoff start = m_file->tellg();
        // The length is measured by going to the end and back. A stream that cannot seek gives -1
        // here, which counts as length 0, so no Read of it is reported as cut short before
        // GetLength sets another length.
        m_file->seekg(0, std::ios_base::end);
        const std::streamoff end = m_file->tellg();
        // Without this a failed seek to the end would leave failbit set, and the seek back would
        // do nothing.
        m_file->clear();
        m_file->seekg(start);
        m_expectedLength = end > 0 ? static_cast<int64_t>(end) : 0;
    } else {
        // A stream that was never opened fails every seek, so a Read of it sends the header and
        // both Ends but no data.
        m_file.reset(new std::ifstream());
    }
    // Set before the thread starts, since the commands that run there send through it.
    m_mediaStream = mediaStream;
    StartComponentThread();
    m_connection = connection;
}

VideoFileStreamImpl::~VideoFileStreamImpl()
{
    // Stopping the serving first makes a Read under way end early and the queued commands return
    // at once, so the thread has little left to do when it is stopped.
    StopServing();
    StopComponentThread();
}

void VideoFileStreamImpl::StopServing()
{
    m_stopped.store(true);
    // A Read under way stops before its next chunk.
    std::lock_guard<std::mutex> lock(m_countLock);
    // The largest count, so that the FinishRead calls still to come do not bring it down to zero.
    m_cancelledReads = 0xFFFFFFFFu;
}

// Counts a read when it is routed, not when it runs, so that CancelPendingReads also covers reads
// still in the queue. FinishRead takes the count back, or DropPendingRead if the queue refused the
// read.
void VideoFileStreamImpl::AddPendingRead()
{
    std::lock_guard<std::mutex> lock(m_countLock);
    ++m_requestedReads;
}

void VideoFileStreamImpl::CancelPendingReads()
{
    std::lock_guard<std::mutex> lock(m_countLock);
    // Marks the reads known by now and no later one. With one running and two queued both counts
    // are 3; a fourth read makes m_requestedReads 4, and after three FinishRead calls the counts
    // are 1 and 0, so the fourth is served.
    m_cancelledReads = m_requestedReads;
}

RESULT VideoFileStreamImpl::QueueCommand(const UUID& objectId, uint16_t command, IDataStream* request,
                                         IDataStream* reply)
{
    // The request is the transport's message, which its next listener reads
    // again from the start once this returns: the arguments travel in a
    // stream of their own.
    char arguments[kMaxArgumentBytes];
    uint32_t length = 0;
    // A shorter request just gives a smaller length. The 16 bytes hold a read's 4-byte size and
    // 8-byte position.
    request->ReadBytes(arguments, kMaxArgumentBytes, length);
    IDataStream* raw = nullptr;
    CreateNetworkDataStream(&raw);
    RefHolder<IDataStream> copy;
    copy.Attach(raw);
    // Stands when the copy cannot be made or filled; otherwise PostItem's result replaces it.
    RESULT r = RESULT_OUT_OF_MEMORY;
    if (copy && Succeeded(copy->WriteBytes(arguments, length))) {
        r = PostItem(objectId, command, copy.Get(), reply, kMaxQueuedCommands);
    }
    // Only reads are counted. Left in, the count of a refused read would make a later cancellation
    // mark one read too many and cut off a read requested after it.
    if (Failed(r) && command == VIDEO_FILE_READ) {
        DropPendingRead();
    }
    return r;
}

void VideoFileStreamImpl::DropPendingRead()
{
    std::lock_guard<std::mutex> lock(m_countLock);
    if (m_requestedReads > 0) {
        --m_requestedReads;
    }
    // Keeps the cancelled count within the requested one: if 3 of 3 reads were cancelled and one
    // is dropped, both become 2.
    m_cancelledReads = std::min(m_cancelledReads, m_requestedReads);
}

bool VideoFileStreamImpl::ReadCancelled()
{
    std::lock_guard<std::mutex> lock(m_countLock);
    // Commands run in the order they were queued, so while any cancellation is left the read now
    // running is one of those cancelled.
    return m_cancelledReads > 0 || m_stopped.load();
}

void VideoFileStreamImpl::FinishRead()
{
    std::lock_guard<std::mutex> lock(m_countLock);
    // Both counts stop at zero, so a Read called directly, without AddPendingRead, does not wrap
    // them round.
    if (m_cancelledReads > 0) {
        --m_cancelledReads;
    }
    if (m_requestedReads > 0) {
        --m_requestedReads;
    }
}

bool VideoFileStreamImpl::FileFailed() const
{
    // The end of the file alone is no failure here, but a read that falls short sets failbit along
    // with eofbit, which is why SendChunk looks at eof() as well.
    return m_file->fail() || m_file->bad();
}

RESULT VideoFileStreamImpl::HandleCall(uint16_t opcode, IDataStream* request, IDataStream* reply)
{
    (void)reply;
    // Commands still queued after StopServing are dropped without an answer.
    if (m_stopped.load()) {
        return RESULT_OK;
    }
    // Arguments missing from a short request read as zero.
    uint32_t size = 0;
    uint64_t value = 0;
    bool fromStart = false;
    bool ignored = false;
    switch (opcode) {
    case VIDEO_FILE_READ: {
        request->ReadUint32(size);
        request->ReadUint64(value);
        return Read(size, static_cast<int64_t>(value));
    }
    case VIDEO_FILE_SEEK: {
        request->ReadBool(fromStart);
        request->ReadUint64(value);
        request->ReadBool(ignored);
        int64_t newPosition = 0;
        // The offset travels unsigned and is signed here: 0xFFFFFFFFFFFFFFFF becomes -1, one byte
        // back when fromStart is false.
        return Seek(static_cast<int64_t>(value), &newPosition, fromStart, ignored);
    }
    case VIDEO_FILE_CLOSE:
        return Close();
    case VIDEO_FILE_FLUSH:
        return Flush();
    case VIDEO_FILE_GET_CURRENT_POSITION: {
        int64_t position = 0;
        return GetCurrentPosition(&position);
    }
    case VIDEO_FILE_SET_CURRENT_POSITION:
        request->ReadUint64(value);
        return SetCurrentPosition(static_cast<int64_t>(value));
    case VIDEO_FILE_GET_LENGTH: {
        uint64_t length = 0;
        return GetLength(&length);
    }
    case VIDEO_FILE_IS_END_OF_STREAM: {
        bool atEnd = false;
        return IsEndOfStream(&atEnd);
    }
    default:
        // CancelReads did its work when it was routed.
        return RESULT_OK;
    }
}

// Sends a single record and leaves Begin and End to the caller, so a command can put several
// records before its End.
RESULT VideoFileStreamImpl::SendRecord(uint32_t size, const std::function<RESULT(IDataStream*)>& write,
                                       const char* sendFailure)
{
    IDataStream* raw = nullptr;
    RESULT r = m_mediaStream->CreateStream(&raw, size);
    RefHolder<IDataStream> record;
    record.Attach(raw);
    if (Failed(r) || !record) {
        // The announcement logs nothing of its own.
        if (sendFailure != nullptr) {
            VIDEO_FILE_FAILURE(kNoOutputStream);
        }
        return Failed(r) ? r : RESULT_OUT_OF_MEMORY;
    }
    // Every step runs; the first failure shows in the combined result.
    r = write(record.Get());
    r |= m_mediaStream->Write(record.Get(), false);
    if (Failed(r)) {
        if (sendFailure != nullptr) {
            VIDEO_FILE_FAILURE(sendFailure);
        }
        return r;
    }
    return RESULT_OK;
}

// For example, a 1500000-byte file read from 1048576 with 1048576 wanted gives 451424 bytes. The
// first record is discarded, and a second pass fills one of 451428 bytes, position included, and
// sends it.
RESULT VideoFileStreamImpl::SendChunk(std::streamoff at, uint32_t wanted, uint32_t* got)
{
    // A chunk cut short by the end of the file is read once more into a
    // record of its own size; the file is then left as the short read left
    // it.
    for (uint32_t size = wanted;;) {
        IDataStream* raw = nullptr;
        // The 4 extra bytes hold the position written ahead of the data.
        RESULT r = m_mediaStream->CreateStream(&raw, size + 4);
        RefHolder<IDataStream> record;
        record.Attach(raw);
        if (Failed(r) || !record) {
            VIDEO_FILE_FAILURE(kNoOutputStream);
            return Failed(r) ? r : RESULT_OUT_OF_MEMORY;
        }
        r = record->WriteInt32(WirePosition(at)) | AppendFromStream(record.Get(), *m_file, size, got);
        if (Failed(r)) {
            VIDEO_FILE_FAILURE("Failed during stream writing of video data.");
            return r;
        }
        // A failure without eof is a read error. Falling short again on the second pass means the
        // file shrank in between, and giving up there keeps the loop to two passes.
        if ((FileFailed() && !m_file->eof()) || (*got < size && size != wanted)) {
            VIDEO_FILE_FAILURE("Failure during file stream read.");
            return RESULT_FAIL;
        }
        if (*got < size) {
            size = *got;
            // The short read set failbit, and a seek does nothing until that is cleared.
            m_file->clear();
            m_file->seekg(at);
            continue;
        }
        if (size != wanted) {
            // The second pass read exactly what was there and met no end. Setting the bits again
            // makes Read's loop stop and IsEndOfStream answer true.
            m_file->setstate(std::ios::eofbit | std::ios::failbit);
        }
        r = m_mediaStream->Write(record.Get(), false);
        if (Failed(r)) {
            VIDEO_FILE_FAILURE("Failed during stream writing of video data.");
        }
        return r;
    }
}

RESULT VideoFileStreamImpl::Initialize()
{
    FUNCTION_GUARD_BEGIN
    RESULT r = m_mediaStream->Begin();
    if (Failed(r)) {
        return r;
    }
    r = SendRecord(
        static_cast<uint32_t>(m_path.size()) + 4, [this](IDataStream* record) { return record->WriteString(m_path); },
        nullptr);
    // End follows the Begin even when the path could not be sent; the earlier failure is the one
    // returned.
    const RESULT ended = m_mediaStream->End();
    return Failed(r) ? r : ended;
    FUNCTION_GUARD_END
}

RESULT VideoFileStreamImpl::SendCommand(VideoFileCommand code)
{
    // A second thread would mix its records into another command's answer and disturb the sequence
    // number.
    if (!THREAD_CHECK(m_commandThread)) {
        return RESULT_FAIL;
    }
    const RESULT r = SendRecord(
        10,
        [this, code](IDataStream* record) {
            return record->WriteUint32(kReplyMarker) | record->WriteUint32(m_sequence) | record->WriteUint16(code);
        },
        "Failed during writing of current command.");
    if (Failed(r)) {
        return r;
    }
    const RESULT ended = m_mediaStream->End();
    if (Failed(ended)) {
        VIDEO_FILE_FAILURE("Failed sending end of command.");
        return ended;
    }
    // Reached only when the header and its End both went out; after a failure the next command
    // uses the same number again.
    ++m_sequence;
    return RESULT_OK;
}

RESULT VideoFileStreamImpl::RunCommand(VideoFileCommand code, const char* endFailure, const Work& work)
{
    RESULT r = SendCommand(code);
    if (Succeeded(r)) {
        r = work();
    }
    if (Failed(r)) {
        // The answer is ended even when the header or the work failed. The result of this End is
        // ignored so that the first failure is returned.
        m_mediaStream->End();
        return r;
    }
    r = m_mediaStream->End();
    if (Failed(r)) {
        if (endFailure != nullptr) {
            VIDEO_FILE_FAILURE(endFailure);
        }
        return r;
    }
    return RESULT_OK;
}

RESULT VideoFileStreamImpl::Close()
{
    return RunCommand(VIDEO_FILE_CLOSE, "Failed during end of close.", [this] {
        // The state is reset before the rewind too: a seek on a failed file
        // does nothing, and Close would leave the position at the end.
        m_file->clear();
        m_file->seekg(0);
        // Clears what the rewind itself may have set, as on a file that was never opened.
        m_file->clear();
        return RESULT_OK;
    });
}

RESULT VideoFileStreamImpl::Flush()
{
    return RunCommand(VIDEO_FILE_FLUSH, nullptr, [] { return RESULT_OK; });
}

RESULT VideoFileStreamImpl::GetCurrentPosition(int64_t* position)
{
    return RunCommand(VIDEO_FILE_GET_CURRENT_POSITION, "Failed during end of get current position.", [&] {
        const std::streamoff here = m_file->tellg();
        // tellg also gives -1 while failbit is set, so after a Read that ran into the end this
        // fails until a Read, SetCurrentPosition or Close clears the state.
        if (here == -1) {
            VIDEO_FILE_FAILURE("Failed stream tellg call.");
            return RESULT_FAIL;
        }
        *position = here;
        return RESULT_OK;
    });
}

RESULT VideoFileStreamImpl::SetCurrentPosition(int64_t position)
{
    return RunCommand(VIDEO_FILE_SET_CURRENT_POSITION, "Failed during end of set current position.", [&] {
        m_file->clear();
        m_file->seekg(std::streamoff(position));
        if (FileFailed()) {
            VIDEO_FILE_FAILURE("Failed during stream seek.");
            return RESULT_FAIL;
        }
        return RESULT_OK;
    });
}

RESULT VideoFileStreamImpl::Seek(int64_t offset, int64_t* newPosition, bool fromStart, bool secondFlag)
{
    (void)newPosition;
    (void)secondFlag;
    return RunCommand(VIDEO_FILE_SEEK, "Failed during end of seek.", [&] {
        // The state is not cleared first, unlike in SetCurrentPosition: after a Read that ran into
        // the end, this seek does nothing and the command fails.
        if (fromStart) {
            m_file->seekg(std::streamoff(offset));
        } else {
            m_file->seekg(std::streamoff(offset), std::ios_base::cur);
        }
        return FileFailed() ? RESULT_FAIL : RESULT_OK;
    });
}

RESULT VideoFileStreamImpl::IsEndOfStream(bool* atEnd)
{
    return RunCommand(VIDEO_FILE_IS_END_OF_STREAM, "Failed during end of 'is end of stream'.", [&] {
        *atEnd = m_file->eof();
        return RESULT_OK;
    });
}

RESULT VideoFileStreamImpl::GetLength(uint64_t* length)
{
    return RunCommand(VIDEO_FILE_GET_LENGTH, "Failed during end of get length.", [&] {
        // 64-bit positions: a file of 2 GiB or more reports its true length.
        const std::streamoff here = m_file->tellg();
        m_file->seekg(0, std::ios_base::end);
        const std::streamoff end = m_file->tellg();
        // Asking for the length leaves the position where it was.
        m_file->seekg(here);
        if (end == -1) {
            return RESULT_FAIL;
        }
        *length = static_cast<uint64_t>(end);
        // From here on Read judges a cut file by the length just measured.
        m_expectedLength = static_cast<int64_t>(end);
        return SendRecord(
            8,
            [&](IDataStream* record) {
                // The send's result decides.
                record->WriteUint64(*length);
                return RESULT_OK;
            },
            "Failed during stream writing of length.");
    });
}

RESULT VideoFileStreamImpl::Read(uint32_t size, int64_t position)
{
    bool cutShort = false;
    const RESULT r = RunCommand(VIDEO_FILE_READ, "Failed during end of read.", [&] {
        m_file->clear();
        m_file->seekg(std::streamoff(position));
        uint32_t sent = 0;
        while (sent < size) {
            // A failed seek, the end of the file, or a cancellation ends the
            // reply with what was sent: no failure.
            if (!m_file->good() || ReadCancelled()) {
                break;
            }
            // At most 1 MiB at a time, so a cancellation is noticed between chunks: a read of 2.5
            // MiB goes out as 1, 1 and 0.5 MiB.
            const uint32_t wanted = std::min(size - sent, kChunkSize);
            const std::streamoff at = m_file->tellg();
            if (at == -1) {
                VIDEO_FILE_FAILURE("Failure to get current stream position.");
                return RESULT_FAIL;
            }
            uint32_t got = 0;
            const RESULT sentChunk = SendChunk(at, wanted, &got);
            if (Failed(sentChunk)) {
                return sentChunk;
            }
            sent += got;
        }
        // The file ended short of the length the display counts on: it was
        // cut while served, and the display would keep a part of it.
        cutShort = sent < size && position + sent < m_expectedLength && !ReadCancelled();
        return RESULT_OK;
    });
    // Done on failure too, and only after the work, whose ReadCancelled calls need this read's
    // cancellation still counted.
    FinishRead();
    if (cutShort) {
        // Reported after the final End and with no lock held, so the listeners do not delay the
        // answer.
        ReportCutShort();
    }
    return r;
}

void VideoFileStreamImpl::ReportCutShort()
{
    if (m_cutShortReported || !m_listeners) {
        return;
    }
    // Set before the listeners are called and never reset, so later short reads of the same file
    // stay silent. Only the stream's thread uses it, so it needs no lock.
    m_cutShortReported = true;
    LOG_WRITE(LOG_LEVEL_WARNING, 0, "The video %s ended before its length %lld while the display read it.",
              m_elementId.ToString().c_str(), static_cast<long long>(m_expectedLength));
    m_listeners->ForEach([&](IMediaManager::INotify* listener) { listener->OnServedVideoCutShort(m_elementId); });
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
