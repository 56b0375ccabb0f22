#include "MostRecentlyUsedList.h"

#include "ConnectionMRUModel.h"
#include "IConnection.h"

#include <mutex>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Read and replaced under its own lock; each user takes a counted reference
// and calls the model outside the lock, so a replaced model lives until the
// calls already using it return.
std::mutex g_modelLock;
ConnectionMRUModel* g_model = nullptr;

RefHolder<ConnectionMRUModel> CurrentModel()
{
    RefHolder<ConnectionMRUModel> model;
    std::lock_guard<std::mutex> lock(g_modelLock);
    model = g_model;
    return model;
}

}  // namespace

ConnectionMRUModel* GetMostRecentlyUsedModel()
{
    std::lock_guard<std::mutex> lock(g_modelLock);
    if (g_model != nullptr) {
        g_model->AddRef();
    }
    return g_model;
}

void CacheMostRecentlyUsedConnection(const DisplayInformation& display,
                                     const std::vector<uint8_t>& certificateFingerprint)
{
    RefHolder<ConnectionMRUModel> model = CurrentModel();
    if (model) {
        model->CacheConnection(display, certificateFingerprint);
    }
}

RESULT CheckDisplayCertificatePin(const UUID& displayId, const std::vector<uint8_t>& certificateFingerprint)
{
    RefHolder<ConnectionMRUModel> model = CurrentModel();
    return model ? model->CheckCertificatePin(displayId, certificateFingerprint) : RESULT_OK;
}

RESULT Connection::InitializeMostRecentlyUsedList(std::string directoryServiceHost, std::string secondText)
{
    // The old model goes first, so that at most one is global at a time.
    FinalizeMostRecentlyUsedList();
    ConnectionMRUModel* created = new ConnectionMRUModel();
    RefHolder<ConnectionMRUModel> model;
    model.Attach(created);
    {
        std::lock_guard<std::mutex> lock(g_modelLock);
        created->AddRef();
        g_model = created;
    }
    return model->Initialize(directoryServiceHost, secondText);
}

RESULT Connection::FinalizeMostRecentlyUsedList()
{
    ConnectionMRUModel* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_modelLock);
        old = g_model;
        g_model = nullptr;
    }
    if (old != nullptr) {
        old->Release();
    }
    return RESULT_OK;
}

RESULT Connection::ClearMostRecentlyUsedList()
{
    RefHolder<ConnectionMRUModel> model = CurrentModel();
    return model ? model->ClearMRUList() : RESULT_FAIL;
}

RESULT Connection::GetMostRecentlyUsedList(std::vector<DisplayInformation>* list)
{
    RefHolder<ConnectionMRUModel> model = CurrentModel();
    return model ? model->GetMRUList(list) : RESULT_FAIL;
}

RESULT Connection::SetMruFilterTags(const std::vector<std::string>& tags)
{
    RefHolder<ConnectionMRUModel> model = CurrentModel();
    if (!model) {
        return RESULT_FAIL;
    }
    model->SetMruFilterTags(tags);
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
