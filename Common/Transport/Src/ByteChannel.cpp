/*
 * Collects a fixed byte count from a non-blocking channel, alternating reads with waits.
 */
#include "ByteChannel.h"

namespace tavrelo {

int ByteChannel::ReceiveExact(uint8_t* buffer, int n, uint64_t deadlineMs)
{
    int received = 0;
    while (received < n) {
        int result = Receive(buffer + received, n - received, READ_RECV_EXACT);
        if (result > 0) {
            received += result;
            continue;
        }
        // Only waits check the deadline; bytes already there are read after it.
        if (result == WOULD_BLOCK && m_waiter->WaitSocket(WaitFlags(), deadlineMs))
            continue;
        return -1;
    }
    return n;
}

}  // namespace tavrelo
