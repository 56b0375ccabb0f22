// The display's media-manager callbacks (elements, thumbnails, approvals,
// playback events, stacks, post types, clock answers and the ids around
// them), through the manager's registered receiver into the media
// controller's model. The input is a run of calls: the method, a length and
// that many request bytes. The observer reads back what each notification
// announces: a thumbnail holds exactly the pixels its size promises, and the
// model never counts more items than calls were made.
#include "IRefCountImpl.h"
#include "MediaController.h"
#include "MediaManagerImpl.h"
#include "NetworkDataStream.h"
#include "NoOpMediaObserver.h"
#include "ReplyingConnection.h"
#include "SDKListener.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

namespace {

// The layout is not under test: nothing is reported, commands succeed.
class QuietLayout : public IMediaLayout, public IRefCountImpl {
public:
    RESULT AddNotify(INotify*) override { return RESULT_OK; }
    RESULT RemoveNotify(INotify*) override { return RESULT_OK; }
    RESULT MediaMoveBegin(const UUID&, uint32_t, float, float) override { return RESULT_OK; }
    RESULT MediaMoveInProgress(const UUID&, uint32_t, float, float) override { return RESULT_OK; }
    RESULT MediaMoveComplete(const UUID&, uint32_t) override { return RESULT_OK; }
    RESULT MediaMoveArea(const std::vector<UUID>&, uint32_t) override { return RESULT_OK; }
    RESULT EnableFullScreenPreview(const UUID&) override { return RESULT_OK; }
    RESULT DisableFullScreenPreview(bool) override { return RESULT_OK; }
    RESULT SetLayoutMode(uint8_t) override { return RESULT_OK; }
    RESULT PresentMediaElement(const UUID&) override { return RESULT_OK; }
    RESULT ScaleMediaElement(const UUID&, float, float, bool) override { return RESULT_OK; }
};

// Reads back what each notification announces, as the user interface does.
class CheckingObserver : public tavrelo::test::NoOpMediaObserver {
public:
    MediaController* controller = nullptr;

    void OnMediaAdded(const UUID& elementId, const UUID&, const UUID&) override { CheckThumbnail(elementId); }
    void OnThumbnail(const UUID& elementId) override { CheckThumbnail(elementId); }
    void OnMediaStackCreated(const UUID& stackId, const UUID&) override { CheckStack(stackId); }
    void OnAddToMediaStack(const UUID& stackId, const UUID&) override { CheckStack(stackId); }
    void OnRemoveFromMediaStack(const UUID& stackId, const UUID&) override { CheckStack(stackId); }
    void OnReorderMediaStack(const UUID& stackId, const std::vector<UUID>&) override { CheckStack(stackId); }
    void OnSetMediaStackFocusElement(const UUID& stackId, const UUID&) override { CheckStack(stackId); }

private:
    void CheckThumbnail(const UUID& id)
    {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bytes = 0;
        uint8_t* pixels = nullptr;
        if (Succeeded(controller->GetThumbnail(id, &width, &height, &bytes, &pixels))) {
            if (width < 0 || height < 0 || static_cast<int64_t>(width) * height * 4 != bytes ||
                (bytes != 0 && pixels == nullptr)) {
                __builtin_trap();
            }
            if (bytes != 0) {
                // Touches the last pixel the size promises.
                volatile uint8_t last = pixels[bytes - 1];
                (void)last;
            }
        }
        std::free(pixels);
    }
    void CheckStack(const UUID& stackId)
    {
        std::vector<UUID> members;
        if (Failed(controller->GetMediaStackElements(stackId, &members))) {
            return;
        }
        for (const UUID& member : members) {
            bool inStack = false;
            UUID holder;
            controller->GetMediaIsInStack(member, &inStack, &holder);
        }
    }
};

// The manager and its connection live for the whole run; the controller
// is not released on a thread that could be the listener's.
struct Fixture {
    Fixture()
    {
        connection.Attach(new ReplyingConnection());
        manager.Attach(new MediaManagerImpl());
        if (Failed(manager->Initialize(connection.Get()))) {
            __builtin_trap();
        }
        SDKListener* raw = nullptr;
        SDKListener::CreateInstance(&raw, connection.Get());
        listener.Attach(raw);
        layout.Attach(new QuietLayout());
        auto stub = connection->Rpc()->stubs.find(IID_MEDIA_MANAGER);
        if (stub == connection->Rpc()->stubs.end()) {
            __builtin_trap();
        }
        receiver = stub->second.Get();
    }
    RefHolder<ReplyingConnection> connection;
    RefHolder<MediaManagerImpl> manager;
    RefHolder<SDKListener> listener;
    RefHolder<QuietLayout> layout;
    IRpc::IStub* receiver = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* const fixture = new Fixture();
    // A fresh model for each input, fed straight from the manager on this
    // thread: the listener's thread would only add a hand-off.
    RefHolder<MediaController> controller;
    MediaController::CreateInstance(fixture->listener.Get(), fixture->layout.Get(), fixture->manager.Get(),
                                    &controller);
    fixture->manager->AddNotify(controller.Get());
    CheckingObserver observer;
    observer.controller = controller.Get();
    controller->AddNotify(&observer);
    FuzzedDataProvider input(data, size);
    uint32_t calls = 0;
    while (input.remaining_bytes() > 0) {
        // 0 to 19: every callback and an unused id past them.
        const uint16_t methodId = input.ConsumeIntegralInRange<uint16_t>(0, 19);
        const std::string bytes = input.ConsumeBytesAsString(input.ConsumeIntegral<uint16_t>());
        IDataStream* rawRequest = nullptr;
        CreateNetworkDataStream(&rawRequest);
        RefHolder<IDataStream> request;
        request.Attach(rawRequest);
        request->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        IDataStream* rawResponse = nullptr;
        CreateNetworkDataStream(&rawResponse);
        RefHolder<IDataStream> response;
        response.Attach(rawResponse);
        fixture->receiver->ExecuteStub(fixture->connection->Rpc(), UUID(), &IID_MEDIA_MANAGER, methodId,
                                       request.Get(), response.Get());
        ++calls;
        uint32_t count = 0;
        controller->GetTotalMediaCount(&count);
        // Each call creates at most one element or stack.
        if (count > calls) {
            __builtin_trap();
        }
    }
    fixture->manager->RemoveNotify(controller.Get());
    controller->RemoveNotify(&observer);
    return 0;
}
