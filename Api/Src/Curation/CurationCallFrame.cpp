/*
 * Runs the shared sequence behind the administration calls: tests, request, remote call, reply and
 * closing trace. Run keeps failures of the call itself apart from failures of the steps around it,
 * because the options log the two differently. The helpers give log records the place of the
 * operation rather than of this code.
 */
#include "CurationCallFrame.h"

#include "DataStreamPair.h"
#include "LogLevels.h"
#include "LogRecord.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

LogRecord SiteRecord(const CurationSite& site)
{
    return LogRecord(LOG_LEVEL_SEVERE, 0, site.file, site.line, site.function);
}

}  // namespace

RESULT CurationStep(const CurationSite& site, RESULT result, const char* failureText)
{
    // Success passes through without a log line, so a step can be wrapped where it stands.
    if (Failed(result)) {
        SiteRecord(site).LogReturn(result, "%s", failureText);
    }
    return result;
}

RESULT CurationReturn(const CurationSite& site, RESULT result)
{
    return SiteRecord(site).LogReturn(result, "%s", "");
}

uint32_t CurationBytesLeft(IDataStream* reply)
{
    uint32_t size = 0;
    uint32_t position = 0;
    // An unreadable size or position counts as nothing left. The last test keeps the subtraction
    // from wrapping: size 120 and position 20 give 100, but position 130 gives 0.
    if (Failed(reply->GetSize(size)) || Failed(reply->GetPosition(position)) || position > size) {
        return 0;
    }
    return size - position;
}

RESULT CurationCallFrame::Check(const CurationSite& site, bool initialized, IConnectionInternal* connection,
                                const CurationCallOptions& options)
{
    // This test comes first because the connected test below uses the pointer.
    if (!initialized || connection == nullptr) {
        return RESULT_NOT_INITIALIZED;
    }
    if (options.testConnected && !connection->IsConnected()) {
        if (options.logNotConnected) {
            return SiteRecord(site).LogReturn(RESULT_NOT_CONNECTED, "Not connected");
        }
        return RESULT_NOT_CONNECTED;
    }
    return RESULT_OK;
}

RESULT CurationCallFrame::Run(const CurationSite& site, bool initialized, IConnectionInternal* connection,
                              const UUID& interfaceId, uint16_t method, const Writer& writeRequest,
                              const Reader& readReply, const CurationCallOptions& options)
{
    RESULT result = Check(site, initialized, connection, options);
    if (Failed(result)) {
        return result;
    }
    bool stepFailed = false;
    {
        DataStreamPair streams;
        IDataStream* request = streams.GetRequest();
        IDataStream* reply = streams.GetResponse();
        if (request == nullptr || reply == nullptr) {
            return SiteRecord(site).LogReturn(RESULT_OUT_OF_MEMORY, "%s", "");
        }
        // The user id precedes the operation's own fields; if writing it fails, writeRequest does
        // not run.
        if (options.sendUserId) {
            result = connection->GetUserId()->Serialize(request);
        }
        if (Succeeded(result) && writeRequest) {
            result = writeRequest(request);
        }
        if (Failed(result)) {
            stepFailed = true;
        } else {
            IRpc* rpc = connection->GetRpc();
            result = rpc != nullptr ? rpc->Execute(connection->GetConnectionId(), interfaceId, method, request, reply,
                                                   options.timeoutMs)
                                    : RESULT_NOT_CONNECTED;
            if (Failed(result)) {
                // Lets a reader collect what came with a failed call; the call's own failure is
                // still what gets returned.
                if (options.readReplyOnFailure && readReply) {
                    readReply(reply);
                }
                if (options.callFailureText == nullptr) {
                    return result;
                }
                return SiteRecord(site).LogReturn(result, "%s", options.callFailureText);
            }
            if (readReply) {
                // Only a failed read replaces the result; otherwise the call's status is kept for
                // returnCallResult.
                const RESULT readResult = readReply(reply);
                if (Failed(readResult)) {
                    result = readResult;
                    stepFailed = true;
                }
            }
        }
    }
    // Reached by request and reply failures alike. With stepsLogFailures set, a second record is
    // avoided because the step has already written one.
    if (stepFailed) {
        return options.stepsLogFailures ? result : SiteRecord(site).LogReturn(result, "%s", "");
    }
    // The call may succeed with a status other than RESULT_OK, which the caller sees only if it
    // asked for it.
    const RESULT success = options.returnCallResult ? result : RESULT_OK;
    if (options.logSuccess) {
        SiteRecord(site).LogReturn(success, "%s", "");
    }
    return success;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
