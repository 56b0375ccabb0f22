#include "DisplayInfoQStruct.h"

namespace tavrelo {
namespace vantorra {
namespace client {

DisplayInfoQStruct::DisplayInfoQStruct(QObject* parent) : QObject(parent) {}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
