#pragma once

// quillmarsh-client (QUILLMARSH_CLIENT_PROGRAM of the including test) opening a connect link in its
// session window on an X display of the test's. What it prints is read as the test waits, so its pipe
// never fills and stalls it, and is kept for the failure messages.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::test_support {

class SessionWindowClient : public ChildProcess {
public:
    // `extra_environment` as ChildProcess takes it, after DISPLAY.
    SessionWindowClient(std::string display, const std::string& link, std::vector<std::string> extra_environment = {})
        : ChildProcess(QUILLMARSH_CLIENT_PROGRAM, {link}, with_display(display, std::move(extra_environment))),
          display_(std::move(display)) {}
    // Started with these arguments: none opens the home window.
    SessionWindowClient(std::string display, const std::vector<std::string>& arguments, std::vector<std::string> extra_environment)
        : ChildProcess(QUILLMARSH_CLIENT_PROGRAM, arguments, with_display(display, std::move(extra_environment))),
          display_(std::move(display)) {}

    // All it printed until now.
    const std::string& output() {
        drain();
        return printed_;
    }

    // Reads what it printed while waiting for `condition`; whether it held in time.
    bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds patience = testing::kEventDeadline) {
        return testing::eventually(
            [&] {
                drain();
                return condition();
            },
            patience);
    }

    // Its top-level window "Quillmarsh" once `ready` holds for it; 0 when that did not come in time.
    unsigned long wait_for_window(const std::function<bool(unsigned long)>& ready = {},
                                  std::chrono::milliseconds patience = testing::kEventDeadline) {
        unsigned long window = 0;
        const bool found = wait_until(
            [&] {
                window = find_top_level_window(display_, "Quillmarsh");
                return window != 0 && (!ready || ready(window));
            },
            patience);
        return found ? window : 0;
    }

    // The last image read of `window` and what `fault_of` found wrong in it: empty once it showed
    // what it should, which is waited for.
    struct Picture {
        std::optional<WindowImage> image;
        std::string fault = "no image";
    };
    Picture wait_for_picture(unsigned long window, const std::function<std::string(const WindowImage&)>& fault_of) {
        Picture picture;
        wait_until([&] {
            picture.image = read_window_image(display_, window);
            picture.fault = picture.image ? fault_of(*picture.image) : "no image";
            return picture.fault.empty();
        });
        return picture;
    }

private:
    static std::vector<std::string> with_display(const std::string& display, std::vector<std::string> environment) {
        environment.insert(environment.begin(), "DISPLAY=" + display);
        return environment;
    }

    void drain() {
        using namespace std::chrono_literals;
        while (auto line = read_line(1ms)) printed_ += *line + "\n";
    }

    std::string display_;
    std::string printed_;
};

}  // namespace quillmarsh::test_support
