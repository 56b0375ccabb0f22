#pragma once

#include "ComponentThread.h"
#include "IConnection.h"
#include "IMediaManager.h"
#include "IMediaStream.h"
#include "IRefCountImpl.h"
#include "IServedVideoFile.h"
#include "IVideoFileStream.h"
#include "ObserverSet.h"
#include "RefHolder.h"
#include "ThreadChecker.h"
#include "UUID.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// The display's commands; their codes are the remote calls' method numbers.
enum VideoFileCommand : uint16_t {
    VIDEO_FILE_READ = 0,
    VIDEO_FILE_SEEK = 1,
    VIDEO_FILE_CLOSE = 2,
    VIDEO_FILE_FLUSH = 3,
    VIDEO_FILE_GET_CURRENT_POSITION = 4,
    VIDEO_FILE_SET_CURRENT_POSITION = 5,
    VIDEO_FILE_GET_LENGTH = 6,
    VIDEO_FILE_IS_END_OF_STREAM = 7,
    VIDEO_FILE_CANCEL_READS = 8,
};

// Serves one video file to the display. The media manager routes the
// display's commands to QueueCommand; they run one after another on the
// stream's own thread, each answered over the element's media stream with a
// numbered header, an End, the command's records and a second End. Only
// Initialize runs on the poster's thread, before any command is routed.
// The file follows the state rules of a standard input stream.
class VideoFileStreamImpl : public IVideoFileStream,
                            public IServedVideoFile,
                            public ComponentThread,
                            public IRefCountImpl {
public:
    // Takes the file over (leaving *file empty); an empty one serves as a
    // file that could not be opened. The listeners, when given, hear of a
    // file cut short while it is served.
    VideoFileStreamImpl(IConnection* connection, const UUID& elementId, const std::string& path,
                        std::unique_ptr<std::istream>* file, IMediaStream* mediaStream,
                        std::shared_ptr<ObserverSet<IMediaManager::INotify>> listeners = nullptr);

    // IVideoFileStream (and IServedVideoFile's Initialize)
    RESULT Initialize() override;
    RESULT SetCurrentPosition(int64_t position) override;
    RESULT GetCurrentPosition(int64_t* position) override;
    RESULT GetLength(uint64_t* length) override;
    RESULT Read(uint32_t size, int64_t position) override;
    RESULT Seek(int64_t offset, int64_t* newPosition, bool fromStart, bool secondFlag) override;
    RESULT IsEndOfStream(bool* atEnd) override;
    RESULT Flush() override;
    RESULT Close() override;

    // IServedVideoFile, on the thread that routes the display's calls.
    void AddPendingRead() override;
    void CancelPendingReads() override;
    RESULT QueueCommand(const UUID& objectId, uint16_t command, IDataStream* request, IDataStream* reply) override;
    void StopServing() override;

    static constexpr uint32_t kChunkSize = 0x100000;
    static constexpr uint32_t kReplyMarker = 0x00005555;
    // Commands waiting behind the one that runs; a display that sends more
    // meanwhile has the rest refused.
    static constexpr uint32_t kMaxQueuedCommands = 256;
    // The longest arguments of a command (a read's size and position); a
    // queued command keeps no more of its request.
    static constexpr uint32_t kMaxArgumentBytes = 16;

protected:
    ~VideoFileStreamImpl() override;
    RESULT HandleCall(uint16_t opcode, IDataStream* request, IDataStream* reply) override;

private:
    using Work = std::function<RESULT()>;

    // The reply header and its End; the sequence number counts the headers
    // sent in full.
    RESULT SendCommand(VideoFileCommand code);
    // The shape of every command: header, work, End. endFailure is logged
    // when only the final End fails (null: nothing).
    RESULT RunCommand(VideoFileCommand code, const char* endFailure, const Work& work);
    // One record of exactly size bytes, written by write and sent without
    // waiting; sendFailure is logged when writing or sending fails (null:
    // nothing is logged, not even a record that cannot be made).
    RESULT SendRecord(uint32_t size, const std::function<RESULT(IDataStream*)>& write, const char* sendFailure);
    // The file's next wanted bytes (from at) as one chunk record, read
    // straight into it; *got tells how many there were.
    RESULT SendChunk(std::streamoff at, uint32_t wanted, uint32_t* got);
    bool FileFailed() const;
    bool ReadCancelled();
    void FinishRead();
    // Takes back AddPendingRead for a read that was never queued.
    void DropPendingRead();

    // Tells the listeners once that the file ended before the length the
    // display counts on.
    void ReportCutShort();

    RefHolder<IConnection> m_connection;
    const UUID m_elementId;
    const std::string m_path;
    std::unique_ptr<std::istream> m_file;
    RefHolder<IMediaStream> m_mediaStream;
    // Both counts under m_countLock; the routing thread, the stream's thread
    // and the destructor change them.
    std::mutex m_countLock;
    uint32_t m_requestedReads = 0;
    uint32_t m_cancelledReads = 0;
    // Commands run on one thread, the stream's (Initialize sends no header).
    ThreadChecker m_commandThread;
    uint32_t m_sequence = 0;
    const std::shared_ptr<ObserverSet<IMediaManager::INotify>> m_listeners;
    // On the stream's thread: the length the display was told last, or
    // before it asked the file's size when served.
    int64_t m_expectedLength = 0;
    bool m_cutShortReported = false;
    // Each queued command would still wait for the display twice.
    std::atomic<bool> m_stopped{false};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
