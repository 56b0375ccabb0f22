// The HTTP server as a raw transport drives it: raw records (well formed or
// not), connection events and the passing of time in any order on a few
// connections, through the request parser, the routing, the handlers'
// replies, the limits and the time-outs. The
// transport is a recorder, so everything runs at fuzzing speed; every reply
// the server writes must be an HTTP status line and headers.
#include "HttpServer.h"
#include "IRefCountImpl.h"
#include "NetworkDataStream.h"
#include "QuietTransport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

using namespace tavrelo;
using Request = HttpServer::IUriHandler::Request;

namespace {

std::atomic<uint64_t> g_nowMs{1};

// Takes the server's writes and closes; opens nothing.
class RecordingTransport : public QuietTransport {
public:
    RESULT WriteText(const UUID&, IDataStream* text, uint32_t) override
    {
        std::string bytes;
        uint32_t count = 0;
        text->ReadRemaining(bytes, count);
        // Every reply of the server opens with a status line and ends its
        // headers; streamed chunks after the first are the handler's own.
        if (bytes.compare(0, 9, "HTTP/1.1 ") != 0 || bytes.find("\r\n\r\n") == std::string::npos) {
            __builtin_trap();
        }
        return RESULT_OK;
    }
};

// Reads what a handler may read, answers most paths, declines "..", and
// streams under "/stream".
class Handler : public HttpServer::IUriHandler {
public:
    bool OnRequest(Request* request, IDataStream* body, std::string* headerLines) override
    {
        std::string text;
        request->GetBody(&text);
        request->GetHeaderValue("Accept", &text);
        uint32_t u32 = 0;
        bool flag = false;
        float real = 0;
        request->GetHeaderValueAsIpv4("X-Address", &u32);
        request->GetHeaderValueAsBool("X-Flag", &flag);
        request->GetHeaderValueAsFloat("X-Real", &real);
        if (request->GetUri().find("..") != std::string::npos) {
            return false;
        }
        const std::string reply = request->GetMethod() + " " + std::to_string(request->GetPathSegments().size());
        body->WriteBytes(reply.data(), static_cast<uint32_t>(reply.size()));
        *headerLines = "Content-Type: text/plain\r\n";
        return true;
    }
    bool OnStreamingRequest(Request* request, IDataStream* out, StreamProgress** progress) override
    {
        if (request->GetUri().compare(0, 7, "/stream") != 0) {
            return false;
        }
        if (*progress == nullptr) {
            *progress = new StreamProgress();
            const char head[] = "HTTP/1.1 200 OK\r\n\r\n";
            out->WriteBytes(head, sizeof(head) - 1);
        } else {
            (*progress)->finished = true;
        }
        return true;
    }
};

struct Fixture {
    Fixture()
    {
        server = new HttpServer(0x7F000001u, 0, nullptr);
        HttpServer::Limits limits;
        limits.maxConnections = 3;
        limits.maxBufferedBytes = 64 * 1024;
        limits.headerTimeoutMs = 1000;
        limits.idleTimeoutMs = 500;
        server->SetLimits(limits);
        server->SetClock([] { return g_nowMs.load(); });
        handler = new Handler();
        server->RegisterHandler("/", handler);
        server->RegisterHandler("/rc", handler);
        server->RegisterHandler("/stream", handler);
        transport = new RecordingTransport();
        server->Start(transport);
    }
    HttpServer* server;
    Handler* handler;
    RecordingTransport* transport;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    HttpServer* server = fixture.server;
    FuzzedDataProvider input(data, size);
    UUID connections[4];
    for (UUID& id : connections) {
        id.Generate();
    }
    while (input.remaining_bytes() > 0) {
        const UUID& id = connections[input.ConsumeIntegralInRange<size_t>(0, 3)];
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            server->OnEvent(id, TRANSPORT_EVENT_ACCEPTED);
            break;
        case 1:
            server->OnEvent(id, TRANSPORT_EVENT_CLOSED);
            break;
        case 2: {
            // A record as the bytes say, however short or long its count.
            const std::string raw = input.ConsumeRandomLengthString(512);
            RefHolder<IDataStream> record;
            IDataStream* stream = nullptr;
            CreateNetworkDataStream(&stream);
            record.Attach(stream);
            record->WriteBytes(raw.data(), static_cast<uint32_t>(raw.size()));
            server->OnDataReady(id, UUID(), record.Get());
            break;
        }
        case 3:
            // Time passes: some connections may now be past a time-out.
            g_nowMs += input.ConsumeIntegralInRange<uint64_t>(0, 1500);
            server->ExpireConnections();
            break;
        default: {
            // A record as the transport makes it: the peer, then a chunk.
            const std::string chunk = input.ConsumeRandomLengthString(RAW_READ_SIZE);
            RefHolder<IDataStream> record;
            IDataStream* stream = nullptr;
            CreateNetworkDataStream(&stream);
            record.Attach(stream);
            record->WriteUint32(0x7F000001u);
            record->WriteString(chunk);
            server->OnDataReady(id, UUID(), record.Get());
            break;
        }
        }
    }
    for (const UUID& id : connections) {
        server->OnEvent(id, TRANSPORT_EVENT_CLOSED);
    }
    // Every connection is gone: nothing may stay held.
    if (server->GetPendingCount() != 0 || server->GetConnectionCount() != 0 || server->GetBufferedBytes() != 0) {
        __builtin_trap();
    }
    return 0;
}
