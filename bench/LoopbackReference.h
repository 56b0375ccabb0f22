#pragma once

// What the SDK benchmarks that move files measure against: the raw
// transport moving the same bytes over loopback, and the process's resident
// memory readings.

#include "IDataStream.h"
#include "IRefCountImpl.h"
#include "ITransport.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "TestPorts.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:"); -1 when absent.
inline long StatusKb(const char* field)
{
    FILE* f = fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    const size_t n = std::strlen(field);
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0) {
            kb = std::atol(line + n);
        }
    }
    if (f != nullptr) {
        fclose(f);
    }
    return kb;
}

// Resets the peak so the next reading shows one case's own peak.
inline void ResetPeakRss()
{
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f != nullptr) {
        fputs("5", f);
        fclose(f);
    }
}

// Counts the bytes of every framed message a raw transport receives.
class CountingListener : public tavrelo::ITransport::ITransportNotify, public tavrelo::IRefCountImpl {
public:
    tavrelo::RESULT OnDataReady(tavrelo::UUID, tavrelo::UUID, tavrelo::IDataStream* data) override
    {
        uint32_t size = 0;
        data->GetSize(size);
        std::lock_guard<std::mutex> lock(m_lock);
        m_bytes += size;
        m_changed.notify_all();
        return tavrelo::RESULT_OK;
    }
    tavrelo::RESULT OnEvent(const tavrelo::UUID&, int32_t) override { return tavrelo::RESULT_OK; }
    bool WaitFor(uint64_t bytes)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_bytes >= bytes; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_bytes = 0;
};

// The raw transport moving total bytes one-way in chunks of `chunk` over
// loopback, each framed as the media stream frames it (two ids and a size
// ahead); MB/s.
inline double RawTransportMBps(uint64_t total, uint32_t chunk)
{
    using namespace tavrelo;
    using Clock = std::chrono::steady_clock;
    constexpr uint32_t kLoopback = 0x7F000001u;
    const UUID rawType(0x11111111u, 0x2222, 0x3333, 0x4444555566667777ull);
    const uint16_t port = test::PickFreePort();
    ITransport* raw = nullptr;
    NetworkTransport::CreateInstance(kLoopback, port, &raw);
    RefHolder<ITransport> server;
    server.Attach(raw);
    server->Initialize(true, true);
    auto* counter = new CountingListener();
    server->AddNotify(counter);
    NetworkTransport::CreateInstance(0, 0, &raw);
    RefHolder<ITransport> client;
    client.Attach(raw);
    client->Initialize(true, true);
    UUID id;
    double mbps = 0;
    if (Succeeded(client->OpenConnection(kLoopback, port, &id, 5000))) {
        const std::string framed(chunk + 36, '\x5a');
        const auto start = Clock::now();
        for (uint64_t sent = 0; sent < total; sent += chunk) {
            RefHolder<IDataStream> part;
            IDataStream* stream = nullptr;
            CreateNetworkDataStream(&stream);
            part.Attach(stream);
            part->WriteBytes(framed.data(), static_cast<uint32_t>(framed.size()));
            IDataStream* parts[1] = {part.Get()};
            client->Write(id, rawType, parts, 1, 0);
        }
        counter->WaitFor(total / chunk * (chunk + 36));
        mbps = static_cast<double>(total) / 1e6 / std::chrono::duration<double>(Clock::now() - start).count();
    }
    client->Finalize();
    server->RemoveNotify(counter);
    server->Finalize();
    counter->Release();
    return mbps;
}
