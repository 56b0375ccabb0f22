/*
 * Gives a new pair two separate network streams, so request and response never share a position.
 */
#include "DataStreamPair.h"

#include "NetworkDataStream.h"

namespace tavrelo {

DataStreamPair::DataStreamPair()
{
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    m_request.Attach(stream);
    stream = nullptr;
    CreateNetworkDataStream(&stream);
    m_response.Attach(stream);
}

}  // namespace tavrelo
