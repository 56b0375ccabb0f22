#include "PendingConnectionQStruct.h"

namespace tavrelo {
namespace vantorra {
namespace client {

PendingConnectionQStruct::PendingConnectionQStruct(QObject* parent) : QObject(parent) {}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
