/*
 * Makes the client's C++ classes creatable from QML, all in one module at version 1.0. The single
 * function has to run before the engine loads a document that imports the module, or the type
 * names there will not resolve.
 */
#include "VantorraQmlTypes.h"

#include "DisplayInfoQStruct.h"
#include "ItemEventRelay.h"
#include "MeepleInfoQStruct.h"
#include "PendingConnectionQStruct.h"
#include "TagInfoQStruct.h"
#include "VantorraMediaHandler.h"

#include <QMetaType>
#include <QtQml>

namespace tavrelo {
namespace vantorra {
namespace client {

void RegisterVantorraQmlValueTypes()
{
    qmlRegisterType<OnScreenArea>(kVantorraQmlModule, 1, 0, "OnScreenArea");
    qmlRegisterType<VantorraMediaHandler>(kVantorraQmlModule, 1, 0, "VantorraMediaHandler");
    qmlRegisterType<ItemEventRelay>(kVantorraQmlModule, 1, 0, "ItemEventRelay");
    qmlRegisterType<PendingConnectionQStruct>(kVantorraQmlModule, 1, 0, "PendingConnectionQStruct");
    // The pointer type is also registered under this exact string, so it can be found by name when
    // queued signals carry it.
    qRegisterMetaType<PendingConnectionQStruct*>("PendingConnectionQStruct*");
    qmlRegisterType<MeepleInfoQStruct>(kVantorraQmlModule, 1, 0, "MeepleInfoQStruct");
    qRegisterMetaType<MeepleInfoQStruct*>("MeepleInfoQStruct*");
    qmlRegisterType<DisplayInfoQStruct>(kVantorraQmlModule, 1, 0, "DisplayInfoQStruct");
    qmlRegisterType<TagInfoQStruct>(kVantorraQmlModule, 1, 0, "TagInfoQStruct");
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
