#pragma once

#include "IConnectionInternal.h"
#include "LogRecord.h"
#include "ObserverSet.h"
#include "ResultCodes.h"
#include "ServiceCall.h"
#include "UUID.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// The listeners of a proxy whose display service calls back. The first one
// asks the display for its calls (method 0), the last one's removal stops
// them (method 1); both requests are the user id and the callbacks
// connection's id. A failed call is returned and the change to the set
// stands. The owner holds its lock around Add and Remove, and around the
// deliveries, so the set is walked as it stands.
template <class Notify>
class ServiceListeners {
public:
    // requestFailureTrace: the trace of a request that cannot be written,
    // or null for none.
    explicit ServiceListeners(const UUID& interfaceId, const char* requestFailureTrace = nullptr)
        : m_interfaceId(interfaceId), m_requestFailureTrace(requestFailureTrace)
    {
    }

    // RESULT_INVALID_ARG for null; 0 for a listener already there, when
    // *added (if given) says false.
    RESULT Add(IConnectionInternal& connection, Notify* listener, bool* added = nullptr)
    {
        if (added != nullptr) {
            *added = false;
        }
        if (listener == nullptr) {
            return RESULT_INVALID_ARG;
        }
        const bool first = m_listeners.Empty();
        if (!m_listeners.Add(listener)) {
            return RESULT_OK;
        }
        if (added != nullptr) {
            *added = true;
        }
        return first ? TellDisplay(connection, METHOD_ADD_NOTIFY) : RESULT_OK;
    }

    // RESULT_INVALID_ARG for null, RESULT_FAIL for a listener not there.
    RESULT Remove(IConnectionInternal& connection, Notify* listener)
    {
        if (listener == nullptr) {
            return RESULT_INVALID_ARG;
        }
        bool nowEmpty = false;
        if (!m_listeners.Remove(listener, &nowEmpty)) {
            return RESULT_FAIL;
        }
        return nowEmpty ? TellDisplay(connection, METHOD_REMOVE_NOTIFY) : RESULT_OK;
    }

    bool Empty() const { return m_listeners.Empty(); }

    // In ascending pointer order.
    template <class Call>
    void ForEach(Call&& call)
    {
        m_listeners.ForEach(call);
    }

private:
    static constexpr uint16_t METHOD_ADD_NOTIFY = 0;
    static constexpr uint16_t METHOD_REMOVE_NOTIFY = 1;

    RESULT TellDisplay(IConnectionInternal& connection, uint16_t method)
    {
        ServiceCall call(connection);
        if (Failed(call.Prepared())) {
            return m_requestFailureTrace != nullptr ? LOG_RETURN(call.Prepared(), "%s", m_requestFailureTrace)
                                                    : call.Prepared();
        }
        connection.GetCallbacksConnectionId().Serialize(call.Request());
        const RESULT r = call.Execute(m_interfaceId, method);
        return Failed(r) ? r : RESULT_OK;
    }

    const UUID m_interfaceId;
    const char* const m_requestFailureTrace;
    ObserverSet<Notify> m_listeners;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
