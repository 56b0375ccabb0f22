#pragma once

#include <cstddef>

namespace tavrelo {
namespace vantorra {
namespace client {

// Whether a model that holds `count` items of a kind the display reports
// may take a new one; the first refusal of a kind is logged (refusalLogged
// remembers it).
bool RoomFor(size_t count, size_t limit, bool& refusalLogged, const char* what);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
