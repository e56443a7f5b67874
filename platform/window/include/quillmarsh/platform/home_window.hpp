#pragma once

// The home window's stand-in: a top-level window "Quillmarsh" whose native view lists the account's
// computers with sign-in, sign-out, refresh and cancel buttons, under an overlay where the home page's web
// view may sit. The native view's places are fixed (toolkit units from the window's top left), so a user's
// click lands where a test clicks: "Sign in" at kSignInButton, "Sign out" at kSignOutButton, "Refresh" at
// kRefreshButton, "Cancel" (of a sign-in) at kCancelButton, the status line at kStatusLine, and computer n
// (from 0) at kFirstComputer moved down n × kComputerPitch.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform::window {

struct HomeViewPlace {
    int x = 0, y = 0, width = 0, height = 0;
};
inline constexpr HomeViewPlace kSignInButton{20, 20, 180, 36};
inline constexpr HomeViewPlace kSignOutButton{220, 20, 180, 36};
inline constexpr HomeViewPlace kRefreshButton{420, 20, 140, 36};
inline constexpr HomeViewPlace kCancelButton{580, 20, 140, 36};
inline constexpr HomeViewPlace kStatusLine{20, 72, 920, 28};
inline constexpr HomeViewPlace kFirstComputer{20, 116, 600, 36};
inline constexpr int kComputerPitch = 44;

struct NativeHomeEntry {
    std::string id;
    std::string label;
    bool enabled = true;
};

// What the native view shows.
struct NativeHomeView {
    std::string status;
    bool sign_in_enabled = true;
    bool sign_out_enabled = false;
    bool refresh_enabled = true;
    bool cancel_enabled = false;
    std::vector<NativeHomeEntry> computers;
};

// Called on the UI thread.
struct HomeWindowEvents {
    std::function<void()> sign_in;
    std::function<void()> sign_out;
    std::function<void()> refresh;
    std::function<void()> cancel_sign_in;
    std::function<void(const std::string& id)> connect;
    std::function<void(bool active)> activated;
    std::function<void()> close_requested;
};

class GtkHomeWindow {
public:
    static Result<std::unique_ptr<GtkHomeWindow>> create(const std::string& title, HomeWindowEvents events);
    ~GtkHomeWindow();
    GtkHomeWindow(const GtkHomeWindow&) = delete;
    GtkHomeWindow& operator=(const GtkHomeWindow&) = delete;

    // The main loop, until `quit`.
    void run();
    void quit();
    // Any thread: runs `work` on the UI thread; false once the loop has ended.
    bool post(std::function<void()> work);
    // The same, for code that may outlive the window: work posted after its end never runs.
    using Poster = std::function<bool(std::function<void()>)>;
    Poster poster() const;
    // UI thread: runs `work` on the UI thread once `delay` has passed, unless the window has ended.
    void after(std::chrono::milliseconds delay, std::function<void()> work);
    // The window has the focus and is not minimised.
    bool active() const;
    // UI thread.
    void show(bool shown);
    void set_view(const NativeHomeView& view);
    // The GtkOverlay over the native view, for the page's web view.
    void* overlay_container() const;
    unsigned long x_window() const;

    struct State;

private:
    explicit GtkHomeWindow(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace quillmarsh::platform::window
