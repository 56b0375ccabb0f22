/*
 * Carries the calls of one media stream to the display over the connection's stream RPC. Begin and
 * End send just the ids of the medium and the user; Write sends a stream the caller has filled,
 * normally one from CreateStream, which starts with those ids and the packet size. The two wait
 * methods hold a sender back until the transport's queue has moved on. Initialize comes first and
 * may also read network and resolution settings from the display; whatever goes out afterwards
 * passes CheckCall.
 */
#include "MediaStreamImpl.h"

#include "DataStreamPair.h"
#include "ICuration.h"
#include "IGeneralCuration.h"
#include "INetworkCuration.h"
#include "ITransport.h"
#include "Logger.h"
#include "LossyImageStreamImpl.h"
#include "NetworkDataStream.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_MEDIA_STREAM("007b4539-7e8e-11e1-b0c4-0800200c9a66");

namespace {
// These numbers go out with IID_MEDIA_STREAM to select the call at the other end, so they cannot
// be renumbered on this side alone.
constexpr uint16_t kMethodBegin = 0;
constexpr uint16_t kMethodWrite = 1;
constexpr uint16_t kMethodEnd = 2;
}  // namespace

MediaStreamImpl::~MediaStreamImpl()
{
    m_connection.Reset();
}

RESULT MediaStreamImpl::Initialize(IConnection* connection, UUID mediaId, bool applyDisplaySettings)
{
    if (m_initialized.load()) {
        return RESULT_ALREADY_INITIALIZED;
    }
    IConnectionInternal* impl = IConnectionInternal::From(connection);
    if (impl == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Has to be set before ApplyDisplaySettings, which works through it. A failure in there is not
    // reported; the stream then keeps its previous resolution.
    m_connection = impl;
    if (applyDisplaySettings) {
        ApplyDisplaySettings();
    }
    m_mediaId = mediaId;
    // Set last, so that a thread which sees true also finds the connection and the media id in
    // place.
    m_initialized.store(true);
    return RESULT_OK;
}

// Works on a best-effort basis. Without a curator it returns early and leaves the sockets' DSCP
// options untouched; with one, a value that cannot be read is set as 0, the default traffic class.
void MediaStreamImpl::ApplyDisplaySettings()
{
    ICuration* curatorRaw = nullptr;
    if (Failed(m_connection->GetCurator(&curatorRaw)) || curatorRaw == nullptr) {
        return;
    }
    RefHolder<ICuration> curator;
    // The getters hand over a reference, which Attach takes without adding another; the same holds
    // for the network and general objects below.
    curator.Attach(curatorRaw);

    int32_t videoDscp = 0;
    int32_t audioDscp = 0;
    INetworkCuration* networkRaw = nullptr;
    if (Succeeded(curator->GetNetworkCuration(&networkRaw)) && networkRaw != nullptr) {
        RefHolder<INetworkCuration> network;
        network.Attach(networkRaw);
        INetworkCuration::DscpValue value;
        if (Succeeded(network->GetVideoQosDscp(&value))) {
            videoDscp = static_cast<int32_t>(value.to_ulong());
        }
        // Clears the video bits, so the audio call starts from an empty value.
        value.reset();
        if (Succeeded(network->GetAudioQosDscp(&value))) {
            audioDscp = static_cast<int32_t>(value.to_ulong());
        }
    }
    IGeneralCuration* generalRaw = nullptr;
    if (Succeeded(curator->GetGeneralCuration(&generalRaw)) && generalRaw != nullptr) {
        RefHolder<IGeneralCuration> general;
        general.Attach(generalRaw);
        uint32_t width = 0;
        uint32_t height = 0;
        if (Succeeded(general->GetResolutionDimensions(&width, &height))) {
            // The pair is taken whole or not at all: 1920x0 leaves both old sides in place. These
            // are the bounds that LossyImageStream::CreateInstance applies.
            if (width != 0 && height != 0 && width <= LossyImageStreamImpl::kLargestSide &&
                height <= LossyImageStreamImpl::kLargestSide) {
                m_displayWidth = width;
                m_displayHeight = height;
            } else {
                LOG_WRITE(LOG_LEVEL_WARNING, 0, "Display resolution %ux%u refused; keeping %ux%u.", width, height,
                          m_displayWidth, m_displayHeight);
            }
        }
    }
    m_connection->SetStreamSocketDscpOption(videoDscp);
    m_connection->SetAudioStreamSocketDscpOption(audioDscp);
}

// The order matters: before Initialize there is no connection to ask, so the flag is tested first.
RESULT MediaStreamImpl::CheckCall()
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (!m_connection->IsConnected()) {
        return LOG_RETURN(RESULT_NOT_CONNECTED, "Not connected");
    }
    return RESULT_OK;
}

RESULT MediaStreamImpl::Announce(uint16_t method)
{
    RESULT r = CheckCall();
    if (Failed(r)) {
        return r;
    }
    DataStreamPair streams;
    // The media id goes before the user id, the same order as in CreateStream. A connection
    // without a user id sends a default UUID in its place.
    m_mediaId.Serialize(streams.GetRequest());
    const UUID* userId = m_connection->GetUserId();
    (userId != nullptr ? *userId : UUID()).Serialize(streams.GetRequest());
    r = m_connection->GetStreamRpc()->Execute(m_connection->GetStreamConnectionId(), IID_MEDIA_STREAM, method,
                                              streams.GetRequest(), streams.GetResponse(), kCallTimeoutMs);
    // Any success code comes back as plain RESULT_OK; the content of the response is not read.
    return Failed(r) ? r : RESULT_OK;
}

RESULT MediaStreamImpl::Begin()
{
    return Announce(kMethodBegin);
}

RESULT MediaStreamImpl::End()
{
    return Announce(kMethodEnd);
}

RESULT MediaStreamImpl::Write(IDataStream* data, bool wait)
{
    RESULT r = CheckCall();
    if (Failed(r)) {
        return r;
    }
    if (data == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Execute is given a stream for the reply, but only its result decides the outcome here.
    RefHolder<IDataStream> reply;
    IDataStream* raw = nullptr;
    CreateNetworkDataStream(&raw);
    reply.Attach(raw);
    // With wait false the call gets a time-out of 0 instead of kCallTimeoutMs. NetworkStage passes
    // true, so its stage stays busy until this returns.
    r = m_connection->GetStreamRpc()->Execute(m_connection->GetStreamConnectionId(), IID_MEDIA_STREAM, kMethodWrite,
                                              data, reply.Get(), wait ? kCallTimeoutMs : 0);
    if (Failed(r)) {
        return LOG_RETURN(r, "MediaStream write execute failed.");
    }
    return RESULT_OK;
}

RESULT MediaStreamImpl::WaitForSendQueue(uint32_t maxBytes, uint32_t stallMs)
{
    // The lambda captures by reference, which holds because WaitOnTransport runs it before
    // returning and does not keep it.
    return WaitOnTransport([&](ITransport* transport, const UUID& connectionId) {
        return transport->WaitForSendQueue(connectionId, maxBytes, stallMs);
    });
}

RESULT MediaStreamImpl::WaitUntilEndCanAnswer(uint32_t stallMs)
{
    // The bytes in flight are taken about a smoothed round trip after they
    // were sent, and End's reply comes just after them: with that round
    // trip within half the time-out, End may go at once, a round trip
    // before the display's TCP acknowledges the last byte.
    return WaitOnTransport([&](ITransport* transport, const UUID& connectionId) {
        return transport->WaitUntilSent(connectionId, kCallTimeoutMs / 2, stallMs);
    });
}

// Shared frame of both waits: it checks the connection, holds a reference to the transport for the
// length of the wait, and maps the result.
RESULT MediaStreamImpl::WaitOnTransport(const std::function<RESULT(ITransport*, const UUID&)>& wait)
{
    RESULT r = CheckCall();
    if (Failed(r)) {
        return r;
    }
    ITransport* raw = nullptr;
    r = m_connection->GetStreamRpc()->GetTransport(&raw);
    // A call that succeeds but gives no transport becomes RESULT_FAIL, so the caller does not
    // mistake it for a finished wait.
    if (Failed(r) || raw == nullptr) {
        return LOG_RETURN(Failed(r) ? r : RESULT_FAIL, "No stream transport");
    }
    RefHolder<ITransport> transport;
    transport.Attach(raw);
    r = wait(transport.Get(), m_connection->GetStreamConnectionId());
    // A transport that keeps no queue of its own has nothing to wait for.
    if (r == RESULT_NOT_AVAILABLE) {
        return RESULT_OK;
    }
    if (Failed(r)) {
        return LOG_RETURN(r, "MediaStream send queue wait failed.");
    }
    return RESULT_OK;
}

RESULT MediaStreamImpl::GetMediaId(UUID* out)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = m_mediaId;
    return RESULT_OK;
}

RESULT MediaStreamImpl::CreateStream(IDataStream** out, uint32_t size)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    m_mediaId.Serialize(stream);
    const UUID* userId = m_connection->GetUserId();
    (userId != nullptr ? *userId : UUID()).Serialize(stream);
    // Ends the prefix; the caller appends the packet after it and owns the stream. The size is
    // written as given, neither checked nor used to reserve room, and does not cover the capture
    // time that NetworkStage may append.
    stream->WriteUint32(size);
    *out = stream;
    return RESULT_OK;
}

// Needs room for two values at out, width first. It works before Initialize too and then gives the
// initial size.
RESULT MediaStreamImpl::GetDisplayResolutionDimensions(uint32_t* out)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    out[0] = m_displayWidth;
    out[1] = m_displayHeight;
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
