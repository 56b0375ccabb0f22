#pragma once

// A directory service for tests: it listens on a call port and the
// notifications port above it, accepts the client's register, unregister,
// list request and update calls, and answers a list request by calling the
// client back with the display list in the notification form chosen.

#include "IRpc.h"
#include "ITransport.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrelo {
namespace sim {

struct SimDirectoryRecord {
    UUID id;
    std::string extraText;
    std::string name;
    uint32_t ipv4 = 0x7F000001u;
    uint16_t port = 53100;
    uint32_t flags = 0x100u | 0x400u;
    std::string attributes;
};

enum class SimNotificationForm {
    NoMarker,        // count, records without attributes, final
    MarkerVersion0,  // marker, version 0, then as NoMarker
    MarkerVersion1,  // marker, version 1, records with attributes
};

struct SimDirectoryCall {
    uint16_t method = 0;
    std::string request;  // the argument bytes as received
};

class SimDirectoryService {
public:
    static const UUID IID;
    static const char MARKER[];

    SimDirectoryService();
    ~SimDirectoryService();
    SimDirectoryService(const SimDirectoryService&) = delete;
    SimDirectoryService& operator=(const SimDirectoryService&) = delete;

    // The service's ports by default; 0 picks two free consecutive ports
    // (tests that run in parallel).
    RESULT Start(uint16_t callPort = 53200, uint32_t bindAddress = 0x7F000001u);
    void Stop();
    uint16_t CallPort() const { return m_callPort; }

    // What a list request is answered with.
    void SetRecords(const std::vector<SimDirectoryRecord>& records);
    void SetForm(SimNotificationForm form);
    void SetFinal(bool final);
    // Claims this many more records in the count than it sends (a truncated
    // notification).
    void SetMissingRecords(uint32_t missing);
    // Answers list requests (default) or only records them.
    void SetAutoReply(bool reply);

    // Encodes a notification with the current settings.
    std::string EncodeList();
    // Calls every registered client back with the list; the statuses.
    std::vector<RESULT> PushList();
    // Calls a registered client back with any method and payload.
    RESULT PushRaw(const UUID& notificationsConnectionId, uint16_t method, const std::string& payload);

    std::vector<SimDirectoryCall> Calls();
    bool WaitForCall(uint16_t method, uint32_t timeoutMs, size_t count = 1);
    // Notifications connection ids registered and not unregistered.
    std::vector<UUID> Registered();
    // Callbacks delivered (answered by the client).
    size_t PushesDone();
    bool WaitForPushes(size_t count, uint32_t timeoutMs);
    size_t OpenConnections();
    bool WaitForOpenConnections(size_t count, uint32_t timeoutMs);

private:
    class Stub;
    class Listener;
    friend class Stub;
    friend class Listener;

    RESULT StartPorts(uint16_t callPort, uint32_t bindAddress);
    RESULT HandleCall(const UUID& connectionId, uint16_t method, IDataStream* request);
    void OnEvent(const UUID& connectionId, int32_t event);
    void PusherLoop();

    std::mutex m_lock;
    std::condition_variable m_changed;
    uint16_t m_callPort = 0;
    RefHolder<ITransport> m_transports[2];
    RefHolder<IRpc> m_rpcs[2];
    std::vector<RefHolder<ITransport::ITransportNotify>> m_listeners;
    std::vector<SimDirectoryRecord> m_records;
    SimNotificationForm m_form = SimNotificationForm::MarkerVersion1;
    bool m_final = true;
    uint32_t m_missing = 0;
    bool m_autoReply = true;
    std::vector<SimDirectoryCall> m_calls;
    std::vector<UUID> m_registered;
    size_t m_open = 0;
    size_t m_pushesDone = 0;
    std::deque<UUID> m_pushQueue;
    bool m_stopPusher = false;
    std::thread m_pusher;
    bool m_started = false;
};

}  // namespace sim
}  // namespace tavrelo
