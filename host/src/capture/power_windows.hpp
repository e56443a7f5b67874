#pragma once

// Keeps the displays and the computer awake while a stream runs.

#include <optional>
#include <utility>

#include "quillmarsh/platform/power_requests.hpp"

namespace quillmarsh::host::capture {

class DisplayKeepAwake {
public:
    explicit DisplayKeepAwake(std::optional<platform::power::RequestHandle> request) : request_(request) {}
    DisplayKeepAwake(DisplayKeepAwake&& other) noexcept : request_(std::exchange(other.request_, std::nullopt)) {}
    DisplayKeepAwake& operator=(DisplayKeepAwake&&) = delete;
    DisplayKeepAwake(const DisplayKeepAwake&) = delete;
    // Clears both request types and closes the request.
    ~DisplayKeepAwake();

private:
    std::optional<platform::power::RequestHandle> request_;
};

// Never fails; a refused request is only logged.
DisplayKeepAwake keep_displays_awake();

}  // namespace quillmarsh::host::capture
