#pragma once

namespace tavrelo {
namespace vantorra {
namespace client {

// The client's build identity, logged at start and shown on the settings
// screen.
constexpr char CLIENT_VERSION[] = "1.3.1";
constexpr char CLIENT_BUILD_NUMBER[] = "5550";
// yyyy-mm-dd
constexpr char CLIENT_BUILD_DATE[] = "2016-12-02";
constexpr char CLIENT_BUILD_TIME[] = "11:10";

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
