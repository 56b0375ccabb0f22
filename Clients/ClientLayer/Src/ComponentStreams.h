#pragma once

// Values on the streams of the client layer's component threads. Writer and
// reader are both in this process; a reader stops at the first value that
// is not there.

#include "IConnection.h"
#include "IDataStream.h"
#include "UUID.h"

#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The nil id when none can be read.
UUID ReadId(IDataStream* stream);
void WriteIds(IDataStream* stream, const std::vector<UUID>& ids);
std::vector<UUID> ReadIds(IDataStream* stream);
void WriteUser(IDataStream* stream, const IConnection::UserInfoStruct& user);
// False when the stream ran out.
bool ReadUser(IDataStream* stream, IConnection::UserInfoStruct& user);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
