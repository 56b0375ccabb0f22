#include "MeepleInfoQStruct.h"

#include <cstdio>

namespace tavrelo {
namespace vantorra {
namespace client {

MeepleInfoQStruct::MeepleInfoQStruct(QObject* parent) : QObject(parent) {}

MeepleInfoQStruct::~MeepleInfoQStruct()
{
    std::fputs("destructed a meeple.\n", stdout);
}

void MeepleInfoQStruct::deleteMe()
{
    delete this;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
