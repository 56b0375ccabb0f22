#pragma once

#include "FunctionGuard.h"
#include "IConnectionInternal.h"
#include "IDataStream.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace tavrelo {
namespace vantorra {
namespace client {

// Interface ids of the display's administration interfaces.
extern const UUID IID_GENERAL_CURATION;
extern const UUID IID_AUTHENTICATION_CURATION;
extern const UUID IID_NETWORK_CURATION;
extern const UUID IID_USER_GROUP_CURATION;
extern const UUID IID_CAPTURE_SOURCE_CURATION;
extern const UUID IID_SERVER_CONTROL;

// Where a remote operation's log records point.
struct CurationSite {
    const char* file;
    int line;
    const char* function;
};
#define CURATION_SITE (::tavrelo::vantorra::client::CurationSite{__FILE__, __LINE__, __PRETTY_FUNCTION__})

struct CurationCallOptions {
    uint32_t timeoutMs = 5000;
    bool testConnected = true;
    bool logNotConnected = true;    // the "Not connected" trace
    bool returnCallResult = false;  // success returns the display's own status
    bool sendUserId = true;
    const char* callFailureText = "";  // nullptr: a failed call is returned without a log line
    bool logSuccess = true;
    bool stepsLogFailures = false;    // the writer and reader log their own failures (CurationStep)
    bool readReplyOnFailure = false;  // the reader also runs after a failed call (its result ignored there)
};

// Two departures from the frame that many operations take.
inline CurationCallOptions ReturningCallResult()
{
    CurationCallOptions options;
    options.returnCallResult = true;
    return options;
}

inline CurationCallOptions ReadingReplyOnFailure()
{
    CurationCallOptions options;
    options.readReplyOnFailure = true;
    return options;
}

// The common sequence of every administration operation: initialised and
// connected tests, a request that starts with the caller's user id, one
// remote call on the main connection, the reply read only after success.
// writeRequest and readReply may be empty. A failed write ends the operation
// before the call, so a request is never sent cut short; readReply may turn
// a reply it cannot accept into a failure.
class CurationCallFrame {
public:
    using Writer = std::function<RESULT(IDataStream* request)>;
    using Reader = std::function<RESULT(IDataStream* reply)>;

    static RESULT Run(const CurationSite& site, bool initialized, IConnectionInternal* connection,
                      const UUID& interfaceId, uint16_t method, const Writer& writeRequest, const Reader& readReply,
                      const CurationCallOptions& options = CurationCallOptions());

    // The initialised and connected tests alone, for operations that make
    // several calls or none.
    static RESULT Check(const CurationSite& site, bool initialized, IConnectionInternal* connection,
                        const CurationCallOptions& options = CurationCallOptions());
};

// The return trace of a failed request or reply step with its own text;
// returns the step's result.
RESULT CurationStep(const CurationSite& site, RESULT result, const char* failureText);

// The return trace of any result, with an empty text; returns the result.
RESULT CurationReturn(const CurationSite& site, RESULT result);

// Bytes of the reply not read yet: what bounds a count or a length that the
// display announces.
uint32_t CurationBytesLeft(IDataStream* reply);

// Reads a fixed-size value whole or not at all: a value cut short leaves the
// caller's target as it was.
template <class T>
RESULT ReadWhole(IDataStream* reply, RESULT (IDataStream::*read)(T&), T* target)
{
    T value{};
    const RESULT r = (reply->*read)(value);
    if (Succeeded(r)) {
        *target = value;
    }
    return r;
}

// The count in front of a list reply; a reply that lacks it holds an empty
// list, so the count reads as 0.
template <class T>
T ReadListCount(IDataStream* reply, RESULT (IDataStream::*read)(T&))
{
    T count{};
    return Succeeded((reply->*read)(count)) ? count : T{};
}

// The bitwise OR of stream steps written as one braced list, which runs them
// in the order written (the operands of | have no order).
inline RESULT InOrder(std::initializer_list<RESULT> results)
{
    RESULT combined = RESULT_OK;
    for (RESULT r : results) {
        combined |= r;
    }
    return combined;
}

// A request of one value after the user id.
template <class T, class V>
CurationCallFrame::Writer WriteValue(RESULT (IDataStream::*write)(T), V value)
{
    return [write, value](IDataStream* request) { return (request->*write)(value); };
}

// A reply of one value, read whole into the caller's target; a reply that
// lacks it leaves the target as it was and is not a failure.
template <class T>
CurationCallFrame::Reader ReadValue(RESULT (IDataStream::*read)(T&), T* target)
{
    return [read, target](IDataStream* reply) {
        ReadWhole(reply, read, target);
        return RESULT_OK;
    };
}

// What every administration object shares: bound once to its connection,
// which it keeps alive while it exists.
template <class Interface>
class CurationObject : public Interface, public IRefCountImpl {
public:
    virtual RESULT Initialize(IConnection* connection)
    {
        FUNCTION_GUARD_BEGIN
        if (m_initialized) {
            return RESULT_ALREADY_INITIALIZED;
        }
        IConnectionInternal* impl = IConnectionInternal::From(connection);
        if (impl == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        m_connection = impl;
        m_initialized = true;
        return RESULT_OK;
        FUNCTION_GUARD_END
    }

protected:
    ~CurationObject() override = default;

    RESULT Call(const CurationSite& site, const UUID& interfaceId, uint16_t method,
                const CurationCallFrame::Writer& writeRequest, const CurationCallFrame::Reader& readReply,
                const CurationCallOptions& options = CurationCallOptions())
    {
        return CurationCallFrame::Run(site, m_initialized, m_connection.Get(), interfaceId, method, writeRequest,
                                      readReply, options);
    }

    RESULT CheckReady(const CurationSite& site, const CurationCallOptions& options = CurationCallOptions())
    {
        return CurationCallFrame::Check(site, m_initialized, m_connection.Get(), options);
    }

    bool m_initialized = false;
    RefHolder<IConnectionInternal> m_connection;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
