// The server side of the file-enumeration service.

#include "SimFileEnumerator.h"

#include <algorithm>

namespace tavrelo {
namespace sim {

const UUID SIM_IID_FILE_ENUMERATOR("2a65cae6-b2ff-4e40-b4fc-24846e997852");

namespace {
constexpr uint16_t kListFiles = 0;
constexpr uint16_t kListDirectories = 1;
constexpr uint16_t kFilesCallback = 0;
constexpr uint16_t kDirectoriesCallback = 1;
constexpr uint16_t kDoneCallback = 2;
// Small on purpose of the loop in Answer: a folder of three or more entries already arrives in
// several callbacks.
constexpr size_t kBatchEntries = 2;
}  // namespace

void SimFileEnumerator::SetFolder(const std::string& directory, const SimFolder& folder)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Replaces an earlier folder of the same name. Answer looks the folder up when it runs, so a
    // request being held sees the folder as it is at release.
    m_folders[directory] = folder;
}

void SimFileEnumerator::SetDoneText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_doneText = text;
}

RESULT SimFileEnumerator::PushRaw(const UUID& callbacksConnectionId, uint16_t callback, const std::string& payload)
{
    // The payload goes out as given, without the encoding Answer applies, so it need not be a
    // well-formed callback.
    return m_sim.PushObject(callbacksConnectionId, SIM_IID_FILE_ENUMERATOR, callback, payload);
}

RESULT SimFileEnumerator::Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply)
{
    (void)reply;
    // Refused before the request is read, so Answer only ever sees the two list methods and can
    // treat "not files" as directories.
    if (method != kListFiles && method != kListDirectories) {
        return RESULT_NOT_IMPLEMENTED;
    }
    UUID userId;
    std::string directory;
    if (Failed(ReadUuid(request, userId)) || Failed(request->ReadString(directory))) {
        return RESULT_INVALID_ARG;
    }
    UUID callbacks;
    {
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        DisplaySimulator::Session* session = m_sim.Requester(connectionId, userId);
        if (session == nullptr) {
            return SIM_NOT_AUTHENTICATED;
        }
        // The id is copied because the session pointer may only be used under the simulator lock,
        // which ends with this block, before m_lock is taken.
        callbacks = session->callbacksConnectionId;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    const Request held{callbacks, method, directory};
    // The caller gets RESULT_OK whether its answer is queued now or held; the entries and the end
    // arrive through callbacks.
    if (m_holding) {
        m_held.push_back(held);
    } else {
        Answer(held);
    }
    return RESULT_OK;
}

void SimFileEnumerator::HoldAnswers(bool hold)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_holding = hold;
    if (!hold) {
        // Held requests are answered in the order they came. The lock is kept throughout, so a new
        // request cannot slip in between them.
        for (const Request& request : m_held) {
            Answer(request);
        }
        m_held.clear();
    }
}

void SimFileEnumerator::WithholdNextEnd()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Good for one answer: the next one to run uses it up, which after a hold is the oldest held
    // request.
    m_withholdEnd = true;
}

// Queues the folder's entries in batches, then the end callback. Runs with m_lock held by Handle
// or HoldAnswers. An unknown directory or an empty list gives no batch, just the end.
void SimFileEnumerator::Answer(const Request& request)
{
    auto found = m_folders.find(request.directory);
    if (found != m_folders.end()) {
        const SimFolder& folder = found->second;
        const size_t total = request.method == kListFiles ? folder.files.size() : folder.directories.size();
        for (size_t first = 0; first < total; first += kBatchEntries) {
            // Five entries go out as [0,2), [2,4) and [4,5), with counts 2, 2 and 1.
            const size_t end = std::min<size_t>(total, first + kBatchEntries);
            SimPayload batch;
            batch->WriteString(request.directory);
            batch->WriteUint32(static_cast<uint32_t>(end - first));
            for (size_t i = first; i < end; ++i) {
                if (request.method == kListFiles) {
                    const SimFolderFile& file = folder.files[i];
                    batch->WriteString(file.name);
                    batch->WriteString(file.path);
                    batch->WriteUint64(file.modified);
                    batch->WriteUint64(file.size);
                } else {
                    batch->WriteString(folder.directories[i].name);
                    batch->WriteString(folder.directories[i].path);
                }
            }
            m_sim.QueuePushObject(request.callbacks, SIM_IID_FILE_ENUMERATOR,
                                  request.method == kListFiles ? kFilesCallback : kDirectoriesCallback, batch.Bytes());
        }
    }
    if (m_withholdEnd) {
        m_withholdEnd = false;
        return;
    }
    SimPayload done;
    done->WriteString(m_doneText);
    m_sim.QueuePushObject(request.callbacks, SIM_IID_FILE_ENUMERATOR, kDoneCallback, done.Bytes());
}

}  // namespace sim
}  // namespace tavrelo
