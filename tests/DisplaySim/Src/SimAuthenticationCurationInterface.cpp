// The server side of the authentication administration interface: the
// authentication mode that new clients meet, the run-time mode and the lock
// that refuses new users. Setting needs a moderator.

#include "SimInterfaces.h"

namespace tavrelo {
namespace sim {

namespace {

constexpr uint16_t SET_AUTHENTICATION_MODE = 0;
constexpr uint16_t GET_AUTHENTICATION_MODE = 1;
constexpr uint16_t SET_RUNTIME_AUTHENTICATION_MODE = 2;
constexpr uint16_t GET_RUNTIME_AUTHENTICATION_MODE = 3;
constexpr uint16_t SET_LOCKED = 4;
constexpr uint16_t GET_LOCKED = 5;

// Modes: 0 open, 1 screen key, 2 password, 3 moderated; 4 lets the run-time
// mode decide.
constexpr uint32_t MODE_MODERATED = 3;
// Valid only as the authentication mode. The run-time mode stops at MODE_MODERATED, so it can
// never defer to itself.
constexpr uint32_t MODE_RUNTIME_CHOICE = 4;

// Each request becomes a callback handed to SimAnswerUser, which supplies the SimConfig to read or
// change. The callbacks capture locals and parameters by reference, so they are valid only until
// Handle returns.
class SimAuthenticationCurationInterface : public SimInterface {
public:
    explicit SimAuthenticationCurationInterface(DisplaySimulator& sim)
        : SimInterface(sim, SIM_IID_AUTHENTICATION_CURATION)
    {
    }

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
        switch (method) {
        case SET_AUTHENTICATION_MODE:
            // The two setters differ only in the upper limit and the field: a value of 4 is
            // accepted here but refused for the run-time mode.
            return SetMode(connectionId, request, MODE_RUNTIME_CHOICE,
                           [](SimConfig& config) -> uint32_t& { return config.authenticationMode; });
        case SET_RUNTIME_AUTHENTICATION_MODE:
            return SetMode(connectionId, request, MODE_MODERATED,
                           [](SimConfig& config) -> uint32_t& { return config.runtimeAuthenticationMode; });
        case SET_LOCKED:
            return SimAnswerUser(
                m_sim, connectionId, request,
                [&](SimConfig& config) {
                    // Read into a local first, so a request that cannot be read leaves the lock
                    // setting as it was.
                    bool locked = false;
                    if (Failed(request->ReadBool(locked))) {
                        return RESULT_INVALID_ARG;
                    }
                    config.locked = locked;
                    return RESULT_OK;
                },
                true);
        case GET_AUTHENTICATION_MODE:
        case GET_RUNTIME_AUTHENTICATION_MODE:
        case GET_LOCKED:
            // One callback serves the three getters. The lock is written as a bool and both modes
            // as uint32, so a client must decode the reply by method.
            return SimAnswerUser(m_sim, connectionId, request, [&](SimConfig& config) {
                if (method == GET_LOCKED) {
                    return reply->WriteBool(config.locked);
                }
                return reply->WriteUint32(method == GET_AUTHENTICATION_MODE ? config.authenticationMode
                                                                            : config.runtimeAuthenticationMode);
            });
        default:
            return RESULT_NOT_IMPLEMENTED;
        }
    }

private:
    // Field is a callable that returns a reference into the config. It must stay a reference,
    // because the assignment below has to reach the stored setting and not a copy.
    template <class Field>
    RESULT SetMode(const UUID& connectionId, IDataStream* request, uint32_t highest, Field field)
    {
        return SimAnswerUser(
            m_sim, connectionId, request,
            [&](SimConfig& config) {
                uint32_t mode = 0;
                // The range check comes before the store, so a refused mode changes nothing. Zero
                // is the lowest mode and the type is unsigned, so only the top needs checking.
                if (Failed(request->ReadUint32(mode)) || mode > highest) {
                    return RESULT_INVALID_ARG;
                }
                field(config) = mode;
                return RESULT_OK;
            },
            true);
    }
};

}  // namespace

SimInterface* CreateSimAuthenticationCurationInterface(DisplaySimulator& sim)
{
    return new SimAuthenticationCurationInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
