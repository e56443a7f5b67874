#pragma once

// The session's desktop-mode change: matching the streamed display to the viewer and undoing it.
// One SessionDisplay per session, behind one mutex; every operation takes the locked state.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "display/display_modes.hpp"
#include "display/window_places.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/records/capabilities.hpp"

namespace quillmarsh::host::display {

struct ViewerScreen {
    double scale = 1.0;
    std::uint32_t width = 0, height = 0;  // points
    std::uint32_t refresh = 0;            // 0: unknown
    std::uint32_t display_index = 0;
    std::uint32_t height_limit = 0;
    std::uint32_t frame_rate = 1;
};

struct DisplayModeChange {
    std::string device;
    DisplayMode applied;
};

struct SessionDisplayState {
    std::optional<std::uint32_t> selector;  // the display number the session streams, if one was chosen
    std::optional<ViewerScreen> viewer;
    std::optional<DisplayModeChange> change;
    std::uint64_t change_counter = 0;
    bool deferred_match = false;  // a change for the viewer waits to be applied
    bool ended = false;
    WindowPlaces window_places;
};

class SessionDisplay {
public:
    SessionDisplay() = default;
    // The last holder's drop restores the desktop first.
    ~SessionDisplay();
    SessionDisplay(const SessionDisplay&) = delete;
    SessionDisplay& operator=(const SessionDisplay&) = delete;

    std::mutex mutex;
    SessionDisplayState state;
};

// A display's pixels for a viewer's points: round(points x scale) when the scale is positive and
// finite, else the points.
std::pair<std::uint32_t, std::uint32_t> viewer_pixels(double scale, std::uint32_t width, std::uint32_t height);

Result<std::optional<DisplayMode>> choose_display_mode(SessionDisplayState& state, std::uint32_t index,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t height_limit, bool use_refresh, double refresh,
                                                       bool require_shape);
Result<void> restore_display_mode(SessionDisplayState& state);
Result<std::string> match_viewer_screen(SessionDisplayState& state, std::uint32_t index);
Result<std::pair<std::uint32_t, std::uint32_t>> match_display_to_viewer(SessionDisplayState& state, std::uint32_t index,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        std::uint32_t height_limit);
Result<void> apply_host_display_layout(SessionDisplayState& state);
Result<void> rematch_session_display(SessionDisplayState& state, std::uint32_t index);
void restore_session_display(SessionDisplayState& state);

// The blocking jobs: each locks the display for its whole run and says whether it changed.
template <class T>
struct Changed {
    T result;
    bool changed = false;
};
inline constexpr std::string_view kDeferredWhileLocked = "the computer is locked; the display changes once it is unlocked";

// While the sign-in screen is up the change is deferred (an error of kDeferredWhileLocked).
Changed<Result<std::string>> match_screen_at_start(SessionDisplay& display, const records::ViewerDisplay& viewer,
                                                   std::uint32_t index, std::uint32_t height_limit,
                                                   std::uint32_t frame_rate);
// Applies a deferred match once the computer is unlocked and clears the flag; none while nothing
// is owed or the sign-in screen is still up.
Changed<std::optional<Result<std::string>>> rematch_after_unlock(SessionDisplay& display);

}  // namespace quillmarsh::host::display
