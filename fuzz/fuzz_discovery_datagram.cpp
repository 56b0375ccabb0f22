// The discovery datagram parser on arbitrary datagrams.
#include "DiscoveryDatagramParser.h"

#include <cstdint>
#include <string>

using namespace tavrelo;

// Passes the input unchanged, even when empty, to one parser kept across runs, and traps if an
// accepted datagram yields an empty name or a name or attribute string over the parser's limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const DiscoveryDatagramParser parser(UUID(std::string("4bb66990-daad-11e3-9c1a-0800200c9a66")));
    DiscoveryAnnouncement record;
    if (parser.Parse(reinterpret_cast<const char*>(data), size, &record)) {
        if (record.name.empty() || record.name.size() > DiscoveryDatagramParser::MAX_NAME ||
            record.attributes.size() > DiscoveryDatagramParser::MAX_ATTRIBUTES) {
            __builtin_trap();
        }
    }
    return 0;
}
