#pragma once

// An X client a test uses to see what reached the display: key presses in a small focused
// window, and a screen painted in one colour. X headers stay in the .cpp (their macros clash
// with GoogleTest's).

#include <memory>
#include <optional>
#include <string>

namespace quillmarsh::test_support {

class XTestClient {
public:
    // Connects to `display` and focuses a 20 x 20 window in the bottom right corner; none when
    // the display cannot be opened.
    static std::optional<XTestClient> open(const std::string& display);

    XTestClient(XTestClient&&) noexcept;
    XTestClient& operator=(XTestClient&&) noexcept;
    ~XTestClient();

    // The text of the next key press in the window; empty when none comes by the event deadline.
    std::string next_key_text();
    // Paints the root window's background (0xRRGGBB on a 24-bit screen).
    void paint_screen(unsigned long rgb);

private:
    struct State;
    explicit XTestClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quillmarsh::test_support
