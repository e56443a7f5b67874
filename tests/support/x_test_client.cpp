#include "quillmarsh/test_support/x_test_client.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::test_support {

struct XTestClient::State {
    Display* display = nullptr;
    Window window = 0;
    ~State() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

XTestClient::XTestClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
XTestClient::XTestClient(XTestClient&&) noexcept = default;
XTestClient& XTestClient::operator=(XTestClient&&) noexcept = default;
XTestClient::~XTestClient() = default;

std::optional<XTestClient> XTestClient::open(const std::string& display) {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(display.c_str());
    if (state->display == nullptr) return std::nullopt;
    Display* d = state->display;
    Screen* screen = DefaultScreenOfDisplay(d);
    state->window = XCreateSimpleWindow(d, DefaultRootWindow(d), WidthOfScreen(screen) - 20, HeightOfScreen(screen) - 20,
                                        20, 20, 0, 0, 0);
    XSelectInput(d, state->window, KeyPressMask | ExposureMask);
    XMapWindow(d, state->window);
    XSync(d, False);
    XSetInputFocus(d, state->window, RevertToParent, CurrentTime);
    XSync(d, False);
    return XTestClient(std::move(state));
}

std::string XTestClient::next_key_text() {
    const auto deadline = std::chrono::steady_clock::now() + quillmarsh::testing::kEventDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(state_->display) > 0) {
            XEvent event;
            XNextEvent(state_->display, &event);
            if (event.type != KeyPress) continue;
            char buffer[8] = {};
            KeySym keysym = NoSymbol;
            int n = XLookupString(&event.xkey, buffer, sizeof(buffer), &keysym, nullptr);
            return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

void XTestClient::paint_screen(unsigned long rgb) {
    Window root = DefaultRootWindow(state_->display);
    XSetWindowBackground(state_->display, root, rgb);
    XClearWindow(state_->display, root);
    XSync(state_->display, False);
}

}  // namespace quillmarsh::test_support
