#pragma once

// The session window's stand-in: a top-level window "Quillmarsh" (class QuillmarshViewer) whose video
// surface (an OpenGL area where a GPU draws GL, else a cairo area) lies under a pass-through overlay box.
// Every size is in device pixels (toolkit units × scale). The window reports what happens to it as event
// records on the UI thread; `post`, `queue_redraw` and `quit` may be called from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/window_input.hpp"

namespace quillmarsh::platform::window {

// OffscreenGl: a cairo surface showing what GL drew away from the window. A software rasteriser's context
// in the window copies the whole window out of the X server and back for every frame; off the window
// the picture costs its drawing, one readback and one image put.
enum class SurfaceKind { Gl, OffscreenGl, Cairo };

// Top-down BGRA, `width` × 4 bytes a row.
struct BgraImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Called on the UI thread when the surface is drawn.
class SurfacePainter {
public:
    virtual ~SurfacePainter() = default;
    // The surface's GL context is current and `framebuffer` is bound.
    virtual void paint_gl(unsigned framebuffer, std::uint32_t width, std::uint32_t height) = 0;
    // The GL context is current for the last time: release what was made in it.
    virtual void release_gl() = 0;
    // The picture to show on a cairo surface; none shows black.
    virtual const BgraImage* paint_cairo(std::uint32_t width, std::uint32_t height) = 0;
    // The same on an OffscreenGl surface, drawn with GL in a context of the painter's own.
    virtual const BgraImage* paint_gl_offscreen(std::uint32_t width, std::uint32_t height) { return paint_cairo(width, height); }
};

// A rectangle in screen (or client) device pixels.
struct Rect {
    std::int32_t x = 0, y = 0;
    std::int32_t width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct MonitorInfo {
    Rect geometry;                   // device pixels
    double scale = 1.0;              // DPI / 96
    std::uint32_t refresh_mhz = 0;   // 0 when unknown
};

namespace event {
struct Resized {
    std::uint32_t width = 0, height = 0;  // client area
};
struct Moved {};
struct CloseRequested {};
struct Focus {
    bool focused = false;
};
struct Minimized {
    bool minimized = false;
};
struct Key {
    bool pressed = false;
    std::uint32_t keyval = 0;
    std::uint32_t hardware_code = 0;
    std::uint32_t state = 0;  // X modifier bits before the event
};
struct PointerMotion {
    double x = 0, y = 0;  // client device pixels
    bool buttons_held = false;
};
struct PointerButton {
    bool pressed = false;
    std::uint32_t button = 0;  // 1 left, 2 middle, 3 right, 8 and 9 the side buttons
    double x = 0, y = 0;
};
struct Scroll {
    double dx = 0, dy = 0;
};
struct PointerLeft {};
// The window's pointer grab ended without its asking (it was unmapped, or another grab took over):
// buttons it held down may never report their release.
struct PointerGrabLost {};
struct Wake {
    std::uint32_t message = 0;
};
struct Timer {
    std::uint32_t id = 0;
};
struct FilesDropped {
    std::vector<std::string> paths;
};
struct ScaleChanged {};
// A finger on a touch screen; the pointer events it emulates are not reported.
struct Touch {
    enum class Kind { Down, Move, Up, Cancel } kind = Kind::Down;
    std::uint64_t id = 0;
    double x = 0, y = 0;  // client device pixels
    bool primary = false;
};
}  // namespace event

using WindowEvent = std::variant<event::Resized, event::Moved, event::CloseRequested, event::Focus, event::Minimized,
                                 event::Key, event::PointerMotion, event::PointerButton, event::Scroll,
                                 event::PointerLeft, event::PointerGrabLost, event::Wake, event::Timer,
                                 event::FilesDropped, event::ScaleChanged, event::Touch>;

// One entry of a popup menu: a command (id above 0), a separator, or a submenu.
struct MenuEntry {
    enum class Kind { Command, Separator, Submenu } kind = Kind::Command;
    std::int32_t id = 0;
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuEntry> entries;  // of a submenu
};

// The display's refresh as the window's frame clock sees it.
struct FrameTiming {
    std::chrono::nanoseconds refresh_period{0};
    std::chrono::steady_clock::time_point last_frame;  // a recent frame start, in phase with the refresh
};

// Which surface draws the video. The machine's choice is GL where a GPU draws it and cairo where GL is one
// of Mesa's software rasterisers, whose read-back of every picture costs more than cairo's whole drawing.
// Asking for GL on a software rasteriser gives OffscreenGl.
enum class SurfaceChoice { Machine, Gl, Cairo };

struct WindowOptions {
    std::string title = "Quillmarsh";
    std::uint32_t width = 1280, height = 720;  // toolkit units
    SurfaceChoice surface = SurfaceChoice::Machine;
};

// What the window procedure needs of its window; the GTK window and the recording fake implement it.
class Window {
public:
    virtual ~Window() = default;

    virtual SurfaceKind surface_kind() const = 0;
    virtual std::uint32_t client_width() const = 0;
    virtual std::uint32_t client_height() const = 0;
    virtual double scale() const = 0;
    virtual bool minimized() const = 0;
    // The monitor the window is on; none without one.
    virtual std::optional<MonitorInfo> monitor() const = 0;
    // The window's outer rectangle on the screen.
    virtual Rect placement() const = 0;
    virtual void set_placement(const Rect& rect, bool decorated) = 0;
    // Client point to screen point.
    virtual std::pair<std::int32_t, std::int32_t> client_to_screen(std::int32_t x, std::int32_t y) const = 0;

    // Any thread: a wake-up message for the UI thread; false once the loop has ended.
    virtual bool post(std::uint32_t message) = 0;
    // Any thread: the surface is painted again as soon as the UI thread is free, not at the frame clock's
    // next tick; calls made before that paint share it.
    virtual void queue_redraw() = 0;
    // A one-shot timer; setting it again restarts it.
    virtual void set_timer(std::uint32_t id, std::chrono::milliseconds delay) = 0;
    virtual void kill_timer(std::uint32_t id) = 0;

    // The overlay box at `rect` (client pixels) showing `text`, or hidden when `rect` is none.
    virtual void show_overlay(std::optional<Rect> rect, const std::string& text) = 0;
    // Width and height the overlay's font needs for `text` wrapped at `wrap_width`.
    virtual std::pair<std::int32_t, std::int32_t> measure_overlay_text(const std::string& text,
                                                                       std::int32_t wrap_width) const = 0;
    // The chosen command id, or 0 when dismissed; wake-ups and timers still run meanwhile.
    virtual std::int32_t popup_menu(const std::vector<MenuEntry>& entries, std::int32_t x, std::int32_t y) = 0;
    // A modal box with the given buttons; the index of the one pressed, or none when closed otherwise.
    virtual std::optional<std::size_t> ask(const std::string& title, const std::string& text,
                                           const std::vector<std::string>& buttons) = 0;
    // Existing files to open, several at once; none when cancelled. `accept` labels the button that takes them.
    virtual std::vector<std::string> choose_files(const std::string& title, const std::string& accept) = 0;
    // A cursor from BGRA pixels; an empty image restores the default cursor.
    virtual void set_cursor(const BgraImage& image, std::uint32_t hot_x, std::uint32_t hot_y) = 0;
    virtual void hide_cursor(bool hidden) = 0;
    // The keyboard focus to the window itself, away from any child holding it; keys then go to the session.
    // While a box or file dialog of the window's is up, the dialog is brought up and given the focus instead.
    virtual void focus() = 0;
    virtual void destroy() = 0;
};

// Whether a window can be opened here (a display answers).
bool display_available();

// The GTK window. `on_event` runs on the UI thread for every event record. While a child of the overlay
// (the interface page) holds the keyboard focus, key presses go to that child and are not reported.
class GtkMainWindow final : public Window, public WindowInput {
public:
    static Result<std::unique_ptr<GtkMainWindow>> create(const WindowOptions& options, SurfacePainter& painter,
                                                         std::function<void(const WindowEvent&)> on_event);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    // The main loop, until `quit`; the wake-up queue refuses posts once it returns.
    void run();
    void quit();
    // Tests: runs the loop until `done` holds or the time is up; whether it held.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // The X window id, for tests that read the screen.
    unsigned long x_window() const;
    // The GtkOverlay over the video surface, for the web view to join as a child.
    void* overlay_container() const;
    // Any thread: none until the frame clock has ticked.
    std::optional<FrameTiming> frame_timing() const;
    // Why the surface is the kind it is, for the log: what was asked for and the GL renderer's name.
    const std::string& surface_reason() const;

    SurfaceKind surface_kind() const override;
    std::uint32_t client_width() const override;
    std::uint32_t client_height() const override;
    double scale() const override;
    bool minimized() const override;
    std::optional<MonitorInfo> monitor() const override;
    Rect placement() const override;
    void set_placement(const Rect& rect, bool decorated) override;
    std::pair<std::int32_t, std::int32_t> client_to_screen(std::int32_t x, std::int32_t y) const override;
    bool post(std::uint32_t message) override;
    void queue_redraw() override;
    void set_timer(std::uint32_t id, std::chrono::milliseconds delay) override;
    void kill_timer(std::uint32_t id) override;
    void show_overlay(std::optional<Rect> rect, const std::string& text) override;
    std::pair<std::int32_t, std::int32_t> measure_overlay_text(const std::string& text,
                                                               std::int32_t wrap_width) const override;
    std::int32_t popup_menu(const std::vector<MenuEntry>& entries, std::int32_t x, std::int32_t y) override;
    std::optional<std::size_t> ask(const std::string& title, const std::string& text,
                                   const std::vector<std::string>& buttons) override;
    std::vector<std::string> choose_files(const std::string& title, const std::string& accept) override;
    void set_cursor(const BgraImage& image, std::uint32_t hot_x, std::uint32_t hot_y) override;
    void hide_cursor(bool hidden) override;
    void focus() override;
    void destroy() override;

    bool has_focus() const override;
    std::optional<std::pair<double, double>> pointer_position() const override;
    bool key_down(std::uint32_t keycode) const override;
    Result<void> grab_keyboard() override;
    void ungrab_keyboard() override;
    void grab_pointer() override;
    void ungrab_pointer() override;
    std::uint64_t watch_readable(int fd, std::function<void()> readable) override;
    void unwatch(std::uint64_t id) override;

    struct State;

private:
    explicit GtkMainWindow(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace quillmarsh::platform::window
