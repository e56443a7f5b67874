#pragma once

// The X display's screen saver and DPMS held off while a display is required.

namespace quillmarsh::platform::x11 {

// Suspends the screen saver and turns DPMS off on a connection of its own, so the server gives
// them back by itself should the process end. False when there is no X display.
bool hold_screen_awake();
// Ends the suspension and turns DPMS back on when it was on before.
void release_screen_awake();

}  // namespace quillmarsh::platform::x11
