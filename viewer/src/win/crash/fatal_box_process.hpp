#pragma once

// The fatal box. A faulting process cannot run a toolkit, and a running one has its toolkit on its
// window's thread, so the box is this program started again under another name, as a process of
// its own that only shows the text, waited for until it ends. Without a display the text goes to
// standard error instead.

#include <span>
#include <string>
#include <string_view>

namespace quillmarsh::viewer::win::crash {

// The name the box's process runs under (its argv[0]); its one argument is the text.
inline constexpr std::string_view kFatalBoxProgramName = "quillmarsh-fatal-box";

// Whether a display can show the box; read at start, as the handler may not read the environment.
void remember_box_display();

// Shows the text and returns when the box is closed; safe in a signal handler.
void show_box_process(std::string_view text);

// The box's own process: whether these are its arguments, and its body (the exit code).
bool is_fatal_box_process(std::span<const std::string> arguments);
int run_fatal_box_process(std::span<const std::string> arguments);

}  // namespace quillmarsh::viewer::win::crash
