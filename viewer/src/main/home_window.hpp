#pragma once

// The home window's life on the UI thread: one per user and data folder, its state and jobs, the native
// view of the account's computers, the waiter for another start of the viewer, and the orderly end.

#include <memory>

#include "home/home_view.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/home_window.hpp"

namespace quillmarsh::runtime {
class Runtime;
}

namespace quillmarsh::viewer::main {

// What the native view shows of a home view; `notice` (an internal error) comes before everything.
platform::window::NativeHomeView native_home_view(const home::HomeView& view, const std::string& notice);

// Returns when the window has closed, or at once when another home window runs (which is shown).
Result<void> run_home_window(std::unique_ptr<runtime::Runtime> runtime);

}  // namespace quillmarsh::viewer::main
