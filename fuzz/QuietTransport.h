// A raw transport for the HTTP harnesses: opens nothing, takes every write
// and close. A harness derives from it to check what the server writes.
#pragma once

#include "IRefCountImpl.h"
#include "ITransport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {

// Keeps no state of its own and calls nobody back: setup, close and text-write calls report
// success and drop their arguments, while calls that would have to deliver a connection, an
// address or a certificate report failure and leave their out-parameters unwritten. A derived
// class overrides just the calls it wants to observe, as the HTTP harness does with WriteText.
class QuietTransport : public ITransport, public IRefCountImpl {
public:
    RESULT Initialize(bool, bool) override { return RESULT_OK; }
    RESULT SetEnabled(bool) override { return RESULT_OK; }
    RESULT ReleaseListenerPort() override { return RESULT_OK; }
    RESULT ChangeListenerPort(uint16_t) override { return RESULT_OK; }
    RESULT SetConnectionSocketDscp(UUID, int32_t) override { return RESULT_OK; }
    RESULT Finalize() override { return RESULT_OK; }
    RESULT SetEncryptionEnabled(bool) override { return RESULT_OK; }
    // The listener is not kept, so no event ever arrives from here; a harness has to call the
    // server's OnEvent and OnDataReady itself.
    RESULT AddNotify(ITransportNotify*) override { return RESULT_OK; }
    RESULT SetKeepAlive(const UUID&, uint32_t, uint32_t) override { return RESULT_OK; }
    RESULT SetIdleConnectionPurgeEnabled(bool) override { return RESULT_OK; }
    RESULT RemoveNotify(ITransportNotify*) override { return RESULT_OK; }
    RESULT OpenConnection(uint32_t, uint16_t, UUID*, uint32_t) override { return RESULT_FAIL; }
    RESULT CloseConnection(const UUID&) override { return RESULT_OK; }
    RESULT CloseAllConnections() override { return RESULT_OK; }
    RESULT AbortOpens() override { return RESULT_OK; }
    RESULT GetPeerIpv4(const UUID&, uint32_t*) override { return RESULT_FAIL; }
    RESULT BeginWrite() override { return RESULT_OK; }
    RESULT EndWrite() override { return RESULT_OK; }
    // Readiness is constant, so a caller never has to wait before writing; ready must not be null.
    RESULT ConnectionReadyForWrite(const UUID&, bool* ready) override
    {
        *ready = true;
        return RESULT_OK;
    }
    // Unlike the text writes this one fails, and the stream behind the double pointer is neither
    // taken nor cleared.
    RESULT Write(const UUID&, const UUID&, IDataStream**, uint32_t, uint32_t) override { return RESULT_FAIL; }
    RESULT WriteText(const UUID&, IDataStream*, uint32_t) override { return RESULT_OK; }
    RESULT WriteTextSynchronous(const UUID&, IDataStream*, uint32_t) override { return RESULT_OK; }
    RESULT GetStatistics(int32_t* count) override
    {
        *count = 0;
        return RESULT_OK;
    }
    RESULT ResolveHostName(const std::string&, uint32_t*) override { return RESULT_FAIL; }
    RESULT GetPeerCertificateFingerprint(const UUID&, std::vector<uint8_t>*) override { return RESULT_NOT_AVAILABLE; }
};

}  // namespace tavrelo
