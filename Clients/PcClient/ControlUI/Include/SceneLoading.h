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

// Starts the engine's picture reader, the thread that loads the scene's
// pictures in the background, which Qt starts only at the first such
// picture: started later, when every descriptor may be taken, it would end
// the program for want of one for its event loop.
void StartPictureReader(QQmlEngine& engine);

// The scene's texts are drawn from the system's own glyphs, not as distance
// fields: under OpenGL the distance-field cache grows by making its texture
// anew and copying the old one into it, and with a software GL that held the
// window for as long as 260 ms while the Control view first drew its texts.
// Call it before the scene makes its first text.
void UseNativeTextRendering();

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
