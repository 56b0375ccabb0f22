#pragma once

#include "IDataStream.h"
#include "RefHolder.h"

namespace tavrelo {

// The request and reply streams of one remote call, both fresh and empty.
class DataStreamPair {
public:
    DataStreamPair();
    // Releases the response stream, then the request stream.
    ~DataStreamPair() = default;
    DataStreamPair(const DataStreamPair&) = delete;
    DataStreamPair& operator=(const DataStreamPair&) = delete;

    IDataStream* GetRequest() const { return m_request.Get(); }
    IDataStream* GetResponse() const { return m_response.Get(); }

private:
    // Declaration order gives the release order: response first.
    RefHolder<IDataStream> m_request;
    RefHolder<IDataStream> m_response;
};

}  // namespace tavrelo
