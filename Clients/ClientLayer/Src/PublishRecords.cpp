#include "PublishRecords.h"

#include "Publisher.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The new element's id, or nil when the publisher refused the record.
template <class Record>
UUID PublishThrough(Publisher* publisher, const Record& record)
{
    UUID id;
    if (publisher == nullptr || publisher->Publish(record, id) != RESULT_OK) {
        return UUID();
    }
    return id;
}

}  // namespace

UUID PublishDesktop_t::Publish(Publisher* publisher)
{
    return PublishThrough(publisher, *this);
}

UUID PublishWindow_t::Publish(Publisher* publisher)
{
    return PublishThrough(publisher, *this);
}

UUID PublishImage_t::Publish(Publisher* publisher)
{
    return PublishThrough(publisher, *this);
}

UUID PublishVideo_t::Publish(Publisher* publisher)
{
    return PublishThrough(publisher, *this);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
