#include "screen_bar_code.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kCells = 26;  // white, black, then 24 bits of milliseconds, first bit first

}  // namespace

struct ScreenBarCode::State {
    Display* display = nullptr;
    Window window = 0;
    int width = 0;
    ~State() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

ScreenBarCode::ScreenBarCode(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScreenBarCode::~ScreenBarCode() = default;

std::unique_ptr<ScreenBarCode> ScreenBarCode::open(const std::string& display, unsigned long window) {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(display.c_str());
    state->window = window;
    XWindowAttributes attributes{};
    if (state->display == nullptr || XGetWindowAttributes(state->display, window, &attributes) == 0) return nullptr;
    state->width = attributes.width;
    return std::unique_ptr<ScreenBarCode>(new ScreenBarCode(std::move(state)));
}

std::optional<std::uint32_t> ScreenBarCode::read() const {
    // The 1920-wide picture's 24-pixel cells, scaled to the window.
    const double cell = state_->width * 24.0 / 1920.0;
    const int span = static_cast<int>(cell * kCells);
    XImage* image = XGetImage(state_->display, state_->window, 0, static_cast<int>(cell / 2), static_cast<unsigned>(span), 1,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const auto light = [&](int i) {
        const unsigned long p = XGetPixel(image, static_cast<int>((i + 0.5) * cell), 0);
        return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    };
    std::optional<std::uint32_t> ms;
    if (light(0) > 3 * 200 && light(1) < 3 * 55) {
        std::uint32_t value = 0;
        for (int i = 2; i < kCells; ++i) value = value << 1 | (light(i) > 3 * 128 ? 1u : 0u);
        ms = value;
    }
    XDestroyImage(image);
    return ms;
}
