#pragma once

#include <functional>
#include <string>

namespace quillmarsh::viewer::win::crash {

// Shows the text in a message box (a process of its own) from a thread of its own, "message box";
// returns when it is closed.
void show_fatal_message(const std::string& text);

// The presenter of fatal texts, set once at start; until then such texts are not shown.
void set_fatal_presenter(std::function<void(const std::string&)> presenter);
void present_fatal(const std::string& text);

}  // namespace quillmarsh::viewer::win::crash
