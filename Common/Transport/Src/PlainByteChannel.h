#pragma once

#include "ByteChannel.h"

namespace tavrelo {

// The socket's own bytes, received scattered into the rooms and sent
// gathered from where they lie, one call each.
class PlainByteChannel : public ByteChannel {
public:
    using ByteChannel::ByteChannel;

    int ReceiveInto(const Room* rooms, int count, ReadKind kind) override;
    long Send(const Span* spans, int count, size_t* sent) override;
    bool HasBuffered() override { return false; }
    bool ShortReadEmpties() override { return true; }
};

}  // namespace tavrelo
