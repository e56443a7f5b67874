#pragma once

// The secure-input pipe: frames from an admitted client, passed unchanged to its session's input
// helper while the session is locked.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/session_helpers.hpp"

namespace quillmarsh::priority {

// One input helper per session. Each session has its own lock, so a helper that stops reading
// holds up its own session alone; a write not done within a second drops the frame and ends that
// helper, and the session's next frame starts a new one.
class InputHelpers {
public:
    void deliver(std::uint32_t session, std::span<const std::uint8_t> frame);
    // Closes the session's helper's input: it ends.
    void close(std::uint32_t session);

private:
    struct Helper {
        std::mutex mutex;
        int input = -1;  // write end of the helper's standard input
        platform::ProcessHandle process;
        ~Helper();
        void end();
    };
    std::shared_ptr<Helper> helper_for(std::uint32_t session);

    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<Helper>> helpers_;
};

InputHelpers& input_helpers();

void serve_secure_input(platform::PipeConnection connection);

}  // namespace quillmarsh::priority
