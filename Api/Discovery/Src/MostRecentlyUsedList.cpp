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
    // One model is global at a time; the new one takes the old one's place
    // before it starts its probes, which check their displays against it.
    // The old one's end (its probes, its store's close, which may wait for
    // another program) comes last, so that connections meanwhile find the
    // new one. The new one is global also when its Initialize fails: its pin
    // checks then refuse every display.
    RefHolder<ConnectionMRUModel> model;
    model.Attach(new ConnectionMRUModel());
    IRecentDisplays* old = RecentDisplays::Exchange(model.Get());
    const RESULT r = model->Initialize(directoryServiceHost, secondText);
    if (old != nullptr) {
        old->Release();
    }
    return r;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
