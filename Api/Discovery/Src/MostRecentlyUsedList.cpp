#include "MostRecentlyUsedList.h"

#include "ConnectionMRUModel.h"
#include "IConnection.h"
#include "IRecentDisplays.h"

namespace tavrelo {
namespace vantorra {
namespace client {

ConnectionMRUModel* GetMostRecentlyUsedModel()
{
    IRecentDisplays* current = RecentDisplays::Current();
    auto* model = dynamic_cast<ConnectionMRUModel*>(current);
    if (model == nullptr && current != nullptr) {
        current->Release();
    }
    return model;
}

RESULT Connection::InitializeMostRecentlyUsedList(std::string directoryServiceHost, std::string secondText)
{
    // One model is global at a time. The new one takes the old one's place
    // once it has started, when it can check certificates, and before it
    // starts its probes, which check their displays against it: connections
    // meanwhile find the old one whole. The old one's end (its probes, its
    // store's close, which may wait for another program) comes last. The
    // new one is global also when its Initialize fails before that: its pin
    // checks then refuse every display.
    RefHolder<ConnectionMRUModel> model;
    model.Attach(new ConnectionMRUModel());
    IRecentDisplays* old = nullptr;
    bool exchanged = false;
    const RESULT r = model->Initialize(directoryServiceHost, secondText, [&] {
        old = RecentDisplays::Exchange(model.Get());
        exchanged = true;
    });
    if (!exchanged) {
        old = RecentDisplays::Exchange(model.Get());
    }
    RecentDisplays::LetGo(old);
    return r;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
