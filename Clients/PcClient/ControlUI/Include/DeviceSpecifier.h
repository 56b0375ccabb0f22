#pragma once

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// What kind of device the client runs on; 0 on a desktop.
class DeviceSpecifier {
public:
    virtual int32_t GetDeviceIdiom() = 0;

protected:
    ~DeviceSpecifier() = default;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
