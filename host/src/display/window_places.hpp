#pragma once

// Where the top-level windows were before a desktop-mode change, and the short-lived keeper that
// puts them back on their displays afterwards.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "display/window_keepers.hpp"
#include "quillmarsh/platform/top_level_windows.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::display {

using platform::displays::Rect;
using platform::windows::WindowHandle;

struct WindowPlace {
    std::string display;
    Rect display_rect;
    Rect window_rect;
    bool maximised = false;
    bool kept = false;
    bool stretched = false;
};

using WindowSnapshot = std::map<WindowHandle, WindowPlace>;

// What keepers share with the session.
struct KeeperShared {
    std::mutex placed_mutex;
    std::map<WindowHandle, Rect> placed;
    std::mutex filled_mutex;
    std::set<WindowHandle> filled;
    std::atomic<std::uint64_t> generation{0};
    // The keeper's waits; tests replace them.
    std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) { keeper_wait(d); };
};

struct WindowPlaces {
    std::set<WindowHandle> released;
    std::shared_ptr<const WindowSnapshot> first;
    std::optional<WindowSnapshot> last;
    runtime::Instant last_at{};
    std::shared_ptr<KeeperShared> shared = std::make_shared<KeeperShared>();
};

WindowSnapshot snapshot_window_places(WindowPlaces& places);
// Starts the `window-places` thread; the session does not join it (see window_keepers.hpp).
void start_window_keeper(WindowPlaces& places, WindowSnapshot snapshot);

// The keeper's body: three passes at 0.25 s, 1 s and 3 s, then the final reading.
void window_places_thread(std::uint64_t generation, WindowSnapshot snapshot, std::shared_ptr<const WindowSnapshot> first,
                          std::shared_ptr<KeeperShared> shared);

// Where a window that left its display goes on the display's new rectangle `m`.
Rect proportional_place(const WindowPlace& r, const Rect& m);

}  // namespace quillmarsh::host::display
