#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/child_process.hpp"

namespace quillmarsh::viewer::home {

class HomeState;

inline constexpr std::chrono::milliseconds kSessionWindowCheck{600};
// How often a watcher looks whether its running window has ended.
inline constexpr std::chrono::milliseconds kSessionWindowPoll{100};

// The running executable, started again as a session window.
Result<std::filesystem::path> running_executable();
// Starts `program --home-grant-stdin` and hands it the link and one line feed, then the end of its input.
// The link holds the session's secrets, so it never goes on the command line.
Result<platform::ChildProcess> spawn_session_window(const std::filesystem::path& program, std::string_view link);

// The body of a session window's watcher thread.
void session_window_watcher(std::shared_ptr<HomeState> home, platform::ChildProcess child, std::uint64_t epoch);

}  // namespace quillmarsh::viewer::home
