#pragma once

namespace tavrelo {
namespace vantorra {
namespace client {

// The module every QML file may import as "VantorraQml" 1.0.
constexpr char kVantorraQmlModule[] = "VantorraQml";

// Registers the control screen's item types (OnScreenArea,
// VantorraMediaHandler, ItemEventRelay) and the value types the logic
// objects hand to the QML (PendingConnectionQStruct, MeepleInfoQStruct,
// DisplayInfoQStruct, TagInfoQStruct) in the module, and the two pointer
// type names the session logic's properties use. Call on the GUI thread
// before the scene loads.
void RegisterVantorraQmlValueTypes();

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
