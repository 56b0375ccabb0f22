#pragma once

#include <cstdint>

namespace tavrelo {
namespace test {

// A loopback TCP port that was free a moment ago: bound to port 0, read
// back and closed again, for servers that must be told their port.
uint16_t PickFreePort();

}  // namespace test
}  // namespace tavrelo
