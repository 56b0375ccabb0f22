#pragma once

class QQmlEngine;

namespace tavrelo {
namespace vantorra {
namespace client {

// Builds to the end what the engine's scene is still loading in the
// background (asynchronous loaders, view delegates). Call it before the view
// goes: a load abandoned half way drops controls whose bindings have not all
// run yet, and the engine then reports their first, failed evaluations as
// errors. Bounded in time; does nothing off the engine's thread.
void FinishSceneLoading(QQmlEngine& engine);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
