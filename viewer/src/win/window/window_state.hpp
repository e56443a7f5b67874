#pragma once

// The session window's process-wide state: what the window procedure, the video thread and the session
// sink share. Other threads store here under a lock or atomically and post a wake-up message; only the UI
// thread touches the window.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "handle/handle_store.hpp"
#include "ports/session_handle.hpp"
#include "quillmarsh/platform/main_window.hpp"
#include "win/render/frame_types.hpp"
#include "win/window/access_unit_channel.hpp"
#include "win/window/overlay_layout.hpp"
#include "win/window/page_focus.hpp"
#include "win/window/status_text.hpp"

namespace quillmarsh::viewer::window {

namespace wake {
inline constexpr std::uint32_t kPointerState = 0x8001;
inline constexpr std::uint32_t kOverlayText = 0x8002;
inline constexpr std::uint32_t kConnectFailure = 0x8003;
inline constexpr std::uint32_t kWebInterface = 0x8004;
inline constexpr std::uint32_t kEnterFullScreen = 0x8005;
inline constexpr std::uint32_t kHomeActivation = 0x8006;
}  // namespace wake

inline constexpr std::uint32_t kPointerTimer = 7;
inline constexpr std::uint32_t kHandOffTimer = 0x5345;
// Once the page had its time to load: the shell gives up on a page that never said it was ready.
inline constexpr std::uint32_t kPageWakeTimer = 8;

struct HostCursor {
    platform::window::BgraImage image;
    std::uint32_t hot_x = 0, hot_y = 0;
};

struct WindowState {
    explicit WindowState(ports::SessionHandle& handle) : session(handle) {}

    ports::SessionHandle& session;
    // Any thread: a wake-up for the UI thread; false when it cannot be delivered.
    std::function<bool(std::uint32_t)> post = [](std::uint32_t) { return false; };

    std::atomic<std::uint32_t> client_width{1280}, client_height{720};
    std::atomic<std::uint32_t> dpi{96};
    std::atomic<bool> active{false};

    std::mutex full_screen_lock;
    bool full_screen = false;
    platform::window::Rect saved_placement;

    std::mutex video_lock;
    std::shared_ptr<AccessUnitChannel> access_unit_sender;
    std::atomic<std::uint64_t> video_generation{0};
    std::atomic<std::uint32_t> stream_width{0}, stream_height{0};
    std::atomic<std::uint32_t> presented_frames{0};

    std::mutex status_lock;
    OverlayTexts texts;
    std::atomic<OverlayCorner> overlay_corner{OverlayCorner::TopLeft};

    std::mutex connect_failure_lock;
    std::optional<std::string> connect_failure_text;
    std::optional<std::string> computer_name;

    std::atomic<bool> relative{false};
    std::atomic<bool> host_cursor_hidden{false};
    std::atomic<std::uint64_t> entered_at{0};
    std::atomic<bool> host_draws_cursor{false};
    std::atomic<bool> native_menu{true};
    std::atomic<bool> menu_button_hover{false};
    std::atomic<bool> menu_open{false};
    std::atomic<bool> right_drag{false};
    PageFocus page_focus;
    std::atomic<bool> audio_seen{false};
    std::mutex cursor_lock;
    std::optional<HostCursor> host_cursor;

    // The pointer and key settings the window applies.
    std::atomic<bool> swap_ctrl_cmd{false}, alt_cmd{false};
    std::atomic<bool> mouse_mode_auto{true}, click_locks{false}, pointer_locked{false};
    std::atomic<bool> remote_cursor{true};
    std::mutex speed_lock;
    double mouse_speed = 1.0;
    double remainder_x = 0, remainder_y = 0;

    // The on-screen handle, uploaded again by the video thread when its generation changes.
    handle::HandleStore handle;

    // Hides the host's cursor flag again; wakes the window when it was set.
    void clear_host_cursor_hidden() {
        if (host_cursor_hidden.exchange(false)) {
            entered_at = 0;
            post(wake::kPointerState);
        }
    }
    // The status text, shown in place of the statistics.
    void set_status_text(std::optional<std::string> text) {
        {
            std::lock_guard guard(status_lock);
            texts.status_text = std::move(text);
        }
        post(wake::kOverlayText);
    }
};

}  // namespace quillmarsh::viewer::window
