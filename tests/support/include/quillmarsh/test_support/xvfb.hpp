#pragma once

// A private Xvfb for one test. It picks its own free display number (-displayfd), so tests
// running side by side never collide, and listens on no TCP port.

#include <sys/types.h>

#include <optional>
#include <string>

namespace quillmarsh::test_support {

class Xvfb {
public:
    // Starts a server with one screen of `width` x `height` at 24 bits; none when it does not come up.
    static std::optional<Xvfb> start(int width = 640, int height = 480);

    Xvfb(Xvfb&& other) noexcept;
    Xvfb& operator=(Xvfb&&) = delete;
    Xvfb(const Xvfb&) = delete;
    ~Xvfb();

    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

private:
    Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace quillmarsh::test_support
