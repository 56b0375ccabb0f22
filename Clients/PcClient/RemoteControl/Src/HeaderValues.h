#pragma once

#include "HttpServer.h"

#include <cstdint>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// The remote-control commands' parameters from the request's header lines
// (names in any letter case, values without the blanks around them). A
// number is read strictly: decimal digits only, a minus sign only where the
// type may be negative, within the type's range; nothing may follow it.
class HeaderValues {
public:
    enum class Outcome { Absent, Malformed, Read };

    // Dotted decimal "a.b.c.d", each part 0 to 255; host order, a first.
    static Outcome Ipv4(HttpServer::Request* request, const char* name, uint32_t* out);
    static Outcome UInt16(HttpServer::Request* request, const char* name, uint16_t* out);
    static Outcome UInt32(HttpServer::Request* request, const char* name, uint32_t* out);
    static Outcome Int32(HttpServer::Request* request, const char* name, int32_t* out);
    // A finite decimal number ("0.5", "1", "2e-1").
    static Outcome Float(HttpServer::Request* request, const char* name, float* out);
    // The text as it came; empty when absent.
    static std::string Text(HttpServer::Request* request, const char* name);
    static bool Has(HttpServer::Request* request, const char* name);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
