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
    // The old model goes first, so that at most one is global at a time. The
    // new one is global also when its Initialize fails: its pin checks then
    // refuse every display.
    FinalizeMostRecentlyUsedList();
    RefHolder<ConnectionMRUModel> model;
    model.Attach(new ConnectionMRUModel());
    IRecentDisplays* old = RecentDisplays::Exchange(model.Get());
    if (old != nullptr) {
        old->Release();
    }
    return model->Initialize(directoryServiceHost, secondText);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
