#pragma once

// A named, manual-reset stop event that any process may set by name.
//
// On this machine an event is a file named after the event in a folder private to the user
// ($XDG_RUNTIME_DIR, else /tmp/quillmarsh-events-<uid>): created empty (not set), set by writing
// into it, closed by removing it.

#include <filesystem>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

// "Local\Quillmarsh-stop-{pid}".
std::string stop_event_name(std::uint32_t pid);

class StopEvent {
public:
    // Creates the event, not set; an event of that name left behind by a dead process is reset.
    static Result<StopEvent> create(std::string_view name);
    // Sets the event `name` that another process created; fails when there is no such event.
    static Result<void> set_named(std::string_view name);

    StopEvent(StopEvent&& other) noexcept;
    StopEvent& operator=(StopEvent&& other) noexcept;
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;
    ~StopEvent();

    // A zero-time-out test.
    bool is_set() const;
    const std::filesystem::path& path() const { return path_; }

private:
    explicit StopEvent(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace quillmarsh::platform
