#pragma once

#include "ByteChannel.h"

namespace tavrelo {

// The socket's own bytes. A frame leaves in one gathered send (header and
// parts from where they lie).
class PlainByteChannel : public ByteChannel {
public:
    using ByteChannel::ByteChannel;

    int Receive(uint8_t* buffer, int n, ReadKind kind) override;
    long Send(const Span* spans, int count, size_t* sent) override;
    bool HasBuffered() override { return false; }
};

}  // namespace tavrelo
