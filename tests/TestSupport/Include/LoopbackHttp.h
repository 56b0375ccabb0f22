#pragma once

#include <cstdint>
#include <string>

namespace tavrelo {
namespace test {

// One request on a fresh loopback connection to the port: sends the bytes
// and, with a reply to fill, reads until the server closes; without one it
// closes at once (an abandoned request). False when it cannot connect.
bool LoopbackHttpRequest(uint16_t port, const std::string& request, std::string* reply);

}  // namespace test
}  // namespace tavrelo
