#pragma once

// A private Xvfb for one test, on a display number from 100 up that the test holds by the server's lock
// file from before the server starts until the end, so tests running side by side never collide and no
// server that takes the first free number (as -displayfd does, or a user's :0) lands on it. It listens on
// no TCP port.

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

    // Ends the server, as a user's logout ends theirs. The display stays this test's: its lock file
    // names the test, so that no other test's server starts on it meanwhile.
    void stop();
    // Starts a new server on the same display; false when none comes up.
    bool start_again();

private:
    Xvfb(pid_t pid, std::string display, int width, int height)
        : pid_(pid), display_(std::move(display)), width_(width), height_(height) {}
    void end_server();
    std::string lock_path() const;
    pid_t pid_ = -1;
    std::string display_;
    int width_ = 0, height_ = 0;
    bool holding_ = false;  // the lock file is ours: it keeps other servers off the number
};

}  // namespace quillmarsh::test_support
