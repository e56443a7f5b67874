#pragma once

// Where nobody manages the focus (no window manager: the X focus is PointerRoot or None), the keyboard
// follows the pointer, and any window mapped under it takes the focus away, the relative pointer's pin
// too. The window then takes the focus itself when the pointer enters it or a button goes down in it,
// as a window manager would give it, and keeps it until another client moves it.

#include <gtk/gtk.h>

namespace quillmarsh::platform::window {

void take_focus_without_window_manager(GtkWidget* window);

}  // namespace quillmarsh::platform::window
