#pragma once

// An auto-reset event that other processes of the same user can set by name: an abstract Unix datagram
// socket named by the user id and the event's name. Creating it while another process holds it fails
// with AlreadyExists; setting it sends one datagram; waiting takes one.

#include <chrono>
#include <string>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

class NamedEvent {
public:
    static Result<NamedEvent> create(const std::string& name);
    // Sets the event that some process holds under `name`.
    static Result<void> set(const std::string& name);

    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&& other) noexcept;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    ~NamedEvent();

    // Whether the event was set within `timeout`; a set consumed here is gone.
    bool wait(std::chrono::milliseconds timeout);
    const std::string& name() const { return name_; }

private:
    NamedEvent(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_ = -1;
    std::string name_;
};

}  // namespace quillmarsh::platform
