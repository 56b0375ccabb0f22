/*
 * Maps a selector to a host-order address; both broadcast selectors give 255.255.255.255.
 */
#include "IPEndPoint.h"

uint32_t IPEndPoint::WellKnownAddress(int32_t which)
{
    switch (which) {
    case WELL_KNOWN_LOOPBACK:
        return 0x7F000001u;
    case WELL_KNOWN_BROADCAST:
    case WELL_KNOWN_LIMITED_BROADCAST:
        return 0xFFFFFFFFu;
    default:
        return 0;
    }
}
