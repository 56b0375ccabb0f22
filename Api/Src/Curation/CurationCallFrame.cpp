#include "CurationCallFrame.h"

#include "LogLevels.h"
#include "LogRecord.h"
#include "NetworkDataStream.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

LogRecord SiteRecord(const CurationSite& site)
{
    return LogRecord(LOG_LEVEL_SEVERE, 0, site.file, site.line, site.function);
}

}  // namespace

RESULT CurationCallFrame::Run(const CurationSite& site, bool initialized, IConnectionInternal* connection,
                              const UUID& interfaceId, uint16_t method, const Writer& writeRequest,
                              const Reader& readReply, const CurationCallOptions& options)
{
    if (!initialized || connection == nullptr) {
        return RESULT_NOT_INITIALIZED;
    }
    if (!connection->IsConnected()) {
        if (options.logNotConnected) {
            return SiteRecord(site).LogReturn(RESULT_NOT_CONNECTED, "Not connected");
        }
        return RESULT_NOT_CONNECTED;
    }
    IDataStream* request = nullptr;
    IDataStream* reply = nullptr;
    CreateNetworkDataStream(&request);
    CreateNetworkDataStream(&reply);
    RESULT result = RESULT_OUT_OF_MEMORY;
    if (request != nullptr && reply != nullptr) {
        if (options.sendUserId) {
            connection->GetUserId()->Serialize(request);
        }
        if (writeRequest) {
            writeRequest(request);
        }
        IRpc* rpc = connection->GetRpc();
        result = rpc != nullptr ? rpc->Execute(connection->GetConnectionId(), interfaceId, method, request, reply,
                                               options.timeoutMs)
                                : RESULT_NOT_CONNECTED;
        if (Succeeded(result) && readReply) {
            RESULT readResult = readReply(reply);
            if (Failed(readResult)) {
                result = readResult;
            }
        }
    }
    if (reply != nullptr) {
        reply->Release();
    }
    if (request != nullptr) {
        request->Release();
    }
    if (Failed(result)) {
        return SiteRecord(site).LogReturn(result, "%s", "");
    }
    SiteRecord(site).LogReturn(options.returnCallResult ? result : RESULT_OK, "%s", "");
    return options.returnCallResult ? result : RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
