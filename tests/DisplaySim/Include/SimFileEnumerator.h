#pragma once

// The display's file-enumeration service: a listing of its public folder,
// sent back to the asking client in batches and closed with an end call.

#include "DisplaySimulator.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_FILE_ENUMERATOR;

struct SimFolderFile {
    std::string name;
    std::string path;
    uint64_t modified = 0;
    uint64_t size = 0;
};

struct SimFolderDirectory {
    std::string name;
    std::string path;
};

struct SimFolder {
    std::vector<SimFolderFile> files;
    std::vector<SimFolderDirectory> directories;
};

class SimFileEnumerator : public SimInterface {
public:
    explicit SimFileEnumerator(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_FILE_ENUMERATOR) {}

    // The folder listed for a start directory ("" is the top).
    void SetFolder(const std::string& directory, const SimFolder& folder);
    // The text of the end call. Batches hold two entries each.
    void SetDoneText(const std::string& text);

    // While held, requests get their reply but no listing; releasing sends
    // the held listings in the order they were asked for, as a display that
    // answers late.
    void HoldAnswers(bool hold);
    // The next listing answered sends its batches but never its end.
    void WithholdNextEnd();

    // One raw callback to a client's enumerator.
    RESULT PushRaw(const UUID& callbacksConnectionId, uint16_t callback, const std::string& payload);

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override;

private:
    struct Request {
        UUID callbacks;
        uint16_t method = 0;
        std::string directory;
    };
    // Under m_lock: queues the listing's batches and its end.
    void Answer(const Request& request);

    std::mutex m_lock;
    bool m_holding = false;
    bool m_withholdEnd = false;
    std::vector<Request> m_held;
    std::map<std::string, SimFolder> m_folders;
    std::string m_doneText;
};

}  // namespace sim
}  // namespace tavrelo
