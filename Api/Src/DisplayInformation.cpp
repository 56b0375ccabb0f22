/*
 * Compares two DisplayInformation values field by field for equality and inequality.
 */
#include "DisplayInformation.h"

namespace tavrelo {
namespace vantorra {
namespace client {

bool operator==(const DisplayInformation& a, const DisplayInformation& b)
{
    // Stops at the first difference. A field added to the struct must be added here too, or two
    // values that differ only in that field still compare equal.
    return a.id == b.id && a.name == b.name && a.hostName == b.hostName && a.ipv4 == b.ipv4 && a.port == b.port &&
           a.softwareVersion == b.softwareVersion && a.available == b.available && a.secondFlag == b.secondFlag &&
           a.thirdFlag == b.thirdFlag && a.product == b.product && a.edition == b.edition &&
           a.editionCount == b.editionCount && a.capabilities == b.capabilities &&
           a.minimumClientVersion == b.minimumClientVersion;
}

bool operator!=(const DisplayInformation& a, const DisplayInformation& b)
{
    // Derived from operator== so that the two can't disagree.
    return !(a == b);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
