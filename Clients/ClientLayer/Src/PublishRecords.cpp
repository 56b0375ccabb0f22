#include "PublishRecords.h"

#include "IPublisher.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The id the publisher wrote, unless it refused: then nil, whatever it wrote.
template <class Record>
UUID PublishThrough(IPublisher* publisher, const Record& record)
{
    UUID id;
    if (publisher == nullptr || publisher->Publish(record, id) != RESULT_OK) {
        return UUID();
    }
    return id;
}

}  // namespace

UUID PublishDesktop_t::Publish(IPublisher* publisher)
{
    return PublishThrough(publisher, *this);
}

UUID PublishWindow_t::Publish(IPublisher* publisher)
{
    return PublishThrough(publisher, *this);
}

UUID PublishImage_t::Publish(IPublisher* publisher)
{
    return PublishThrough(publisher, *this);
}

UUID PublishVideo_t::Publish(IPublisher* publisher)
{
    return PublishThrough(publisher, *this);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
