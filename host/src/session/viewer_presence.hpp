#pragma once

// The away timer (ends a session left in the background for a minute) and the sign-in screen
// watcher (tells the viewer when the host is locked).

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

inline constexpr auto kAwayLimit = std::chrono::seconds(60);
inline constexpr auto kSignInCheckPeriod = std::chrono::milliseconds(500);

runtime::awaitable<void> viewer_away_timer(std::string session_id, runtime::Sender<std::string> session_end);

// Never ends by itself. `locked` answers whether the sign-in screen (a secure desktop) is up.
runtime::awaitable<void> signin_screen_watcher(ChannelHandle channel, std::shared_ptr<StreamControls> controls,
                                               std::function<bool()> locked);

}  // namespace quillmarsh::host::session
