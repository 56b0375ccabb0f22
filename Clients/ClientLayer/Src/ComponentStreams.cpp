/*
 * Writes ids and user records to a data stream and reads them back. Nothing written here marks the
 * fields, so a reader must take them in exactly its writer's order, and the two change together.
 */
#include "ComponentStreams.h"

namespace tavrelo {
namespace vantorra {
namespace client {

UUID ReadId(IDataStream* stream)
{
    UUID id;
    ReadUuid(stream, id);
    return id;
}

void WriteIds(IDataStream* stream, const std::vector<UUID>& ids)
{
    stream->WriteUint32(static_cast<uint32_t>(ids.size()));
    for (const UUID& id : ids) {
        id.Serialize(stream);
    }
}

std::vector<UUID> ReadIds(IDataStream* stream)
{
    uint32_t count = 0;
    stream->ReadUint32(count);
    std::vector<UUID> ids;
    UUID id;
    // Stops at the first id that fails: a count of 5 with 3 readable ids gives those 3.
    for (uint32_t i = 0; i < count && Succeeded(ReadUuid(stream, id)); ++i) {
        ids.push_back(id);
    }
    return ids;
}

void WriteUser(IDataStream* stream, const IConnection::UserInfoStruct& user)
{
    user.userId.Serialize(stream);
    stream->WriteString(user.secondName);
    stream->WriteString(user.displayName);
    stream->WriteInt32(user.userType);
    stream->WriteUint32(user.color);
}

bool ReadUser(IDataStream* stream, IConnection::UserInfoStruct& user)
{
    // Reading ends at the first failure, when earlier fields may already be overwritten.
    return Succeeded(ReadUuid(stream, user.userId)) && Succeeded(stream->ReadString(user.secondName)) &&
           Succeeded(stream->ReadString(user.displayName)) && Succeeded(stream->ReadInt32(user.userType)) &&
           Succeeded(stream->ReadUint32(user.color));
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
