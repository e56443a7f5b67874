#pragma once

// MessageBoxW without an owner, caption "Quillmarsh", MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND:
// a GTK dialog when a display opens, else the text on standard error. Returns when it is closed.

#include <string>

namespace quillmarsh::platform {

void show_message_box(const std::string& text);

}  // namespace quillmarsh::platform
