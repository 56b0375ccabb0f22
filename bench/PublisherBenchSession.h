/*
 * Builds a publisher on a logged-on connection to a simulated display and counts the stream writes
 * that reach the display. Session::Open creates the parts in dependency order, each step running
 * only if the one before succeeded, and the destructor releases them in the reverse order.
 * CountingStreams is registered as a stub on the simulator's stream port, so its counts come from
 * the receiving end; a benchmark reads them per element through streams.
 */
#pragma once

// One session as the client layer sets it up, against the simulator over
// loopback: connection, media manager and layout, file enumerator, SDK
// listener, a settings store in a private folder, and the publisher. The
// display's media-stream service only counts the writes of each element.

#include "AcceptAnyDisplay.h"
#include "DataStore.h"
#include "DisplaySimulator.h"
#include "IConnection.h"
#include "IFileEnumerator.h"
#include "IMediaLayout.h"
#include "IMediaManager.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "Publisher.h"
#include "RefHolder.h"
#include "SDKListener.h"
#include "SimMediaManager.h"
#include "TempFolder.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace publisherbench {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

// The display's media-stream service reduced to counting writes per element.
class CountingStreams : public IRpc::IStub, public IRefCountImpl {
public:
    // Counts a call only when it is method 1 and an element id can be read from the request. Every
    // call is answered with RESULT_OK and nothing is put in the reply, so the caller sees success
    // whether or not the call was counted.
    RESULT ExecuteStub(IRpc*, UUID, const UUID*, uint16_t methodId, IDataStream* request, IDataStream*) override
    {
        UUID element;
        if (methodId == 1 && Succeeded(ReadUuid(request, element))) {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_writes[element];
        }
        return RESULT_OK;
    }
    RESULT GetObjectId(UUID* out) override
    {
        *out = UUID("007b4539-7e8e-11e1-b0c4-0800200c9a66");
        return RESULT_OK;
    }
    // An element not seen before gives 0. The lookup inserts an entry for it, so even this read
    // changes the map and needs the lock.
    uint64_t Writes(const UUID& element)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_writes[element];
    }

private:
    std::mutex m_lock;
    std::map<UUID, uint64_t> m_writes;
};

// Observers are not needed: the figures come from the display's side.
class Session {
public:
    Session() : display(Config()) {}
    ~Session()
    {
        // The publisher was created from the listener, manager, enumerator and store, so it goes
        // first; the connection goes after everything obtained through it, and the display stops
        // once no client object is held here.
        publisher.Reset();
        sdkListener.Reset();
        store.Reset();
        enumerator.Reset();
        layout.Reset();
        manager.Reset();
        connection.Reset();
        display.Stop();
    }

    bool Open()
    {
        MediaManager::RegisterWithConnections();
        if (Failed(display.Start())) {
            return false;
        }
        streams.Attach(new CountingStreams());
        UUID streamId;
        streams->GetObjectId(&streamId);
        // The stub is in place before the client connects, under the id it reports itself.
        display.RegisterStub(sim::SimPort::Stream, streamId, streams.Get());
        IConnection* rawConnection = nullptr;
        // From here r carries the first failure: later steps are skipped and pass it on unchanged,
        // so the message at the end shows the code of the step that failed. A skipped step leaves
        // its raw pointer null, and that null is what gets attached.
        RESULT r = Connection::CreateInstance(0x7F000001u, display.BasePort(), &rawConnection, false, "", false);
        connection.Attach(rawConnection);
        r = Succeeded(r) ? connection->Initialize(5000) : r;
        r = Succeeded(r) ? connection->Authenticate("MODERATOR", "", "Bench") : r;
        IMediaManager* rawManager = nullptr;
        r = Succeeded(r) ? connection->GetMediaManager(&rawManager) : r;
        manager.Attach(rawManager);
        IMediaLayout* rawLayout = nullptr;
        r = Succeeded(r) ? connection->GetMediaLayout(&rawLayout) : r;
        layout.Attach(rawLayout);
        IFileEnumerator* rawEnumerator = nullptr;
        r = Succeeded(r) ? FileEnumerator::CreateInstance(&rawEnumerator, connection.Get()) : r;
        enumerator.Attach(rawEnumerator);
        r = Succeeded(r) ? enumerator->Initialize() : r;
        IDataStore* rawStore = nullptr;
        r = Succeeded(r) ? DataStore::CreateInstance(folder.Path("settings_V2.dat"), &rawStore) : r;
        store.Attach(rawStore);
        r = Succeeded(r) ? store->Initialize() : r;
        SDKListener* rawListener = nullptr;
        r = Succeeded(r) ? SDKListener::CreateInstance(&rawListener, connection.Get()) : r;
        sdkListener.Attach(rawListener);
        r = Succeeded(r)
                ? Publisher::CreateInstance(sdkListener.Get(), manager.Get(), enumerator.Get(), store.Get(), &publisher)
                : r;
        r = Succeeded(r) ? publisher->Initialize(0x0002000500000000ull) : r;
        // Listening starts last, when the publisher has been created on this listener and
        // initialized.
        r = Succeeded(r) ? sdkListener->StartListening(manager.Get(), layout.Get()) : r;
        if (Failed(r)) {
            std::fprintf(stderr, "could not set up the session: 0x%08x\n", static_cast<uint32_t>(r));
        }
        return Succeeded(r);
    }

    // Declared first and so destroyed last: the folder holding the store's settings file outlives
    // the store and the display.
    test::TempFolder folder{"publisher-bench-"};
    sim::DisplaySimulator display;
    RefHolder<CountingStreams> streams;
    RefHolder<IConnection> connection;
    RefHolder<IMediaManager> manager;
    RefHolder<IMediaLayout> layout;
    RefHolder<IFileEnumerator> enumerator;
    RefHolder<IDataStore> store;
    RefHolder<SDKListener> sdkListener;
    RefHolder<Publisher> publisher;

private:
    // Static, since it runs in the constructor's initializer list, before display exists.
    static sim::SimConfig Config()
    {
        sim::SimConfig config;
        // The client's memory is measured: the display keeps no request bytes.
        config.recordRequestBytes = false;
        return config;
    }
};

}  // namespace publisherbench
