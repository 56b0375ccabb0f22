/*
 * Logs when a meeple is destroyed and lets it delete itself; deleteMe needs an object made with
 * new, unused afterwards.
 */
#include "MeepleInfoQStruct.h"

#include "Diagnostics.h"

namespace tavrelo {
namespace vantorra {
namespace client {

MeepleInfoQStruct::MeepleInfoQStruct(QObject* parent) : QObject(parent) {}

MeepleInfoQStruct::~MeepleInfoQStruct()
{
    qCDebug(lcVantorraDiagnostics, "destructed a meeple.");
}

void MeepleInfoQStruct::deleteMe()
{
    delete this;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
