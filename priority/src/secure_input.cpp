#include "secure_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "admission.hpp"
#include "input_frame.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"
#include "secure_desktop.hpp"

namespace quillmarsh::priority {
namespace {

constexpr auto kWriteLimit = std::chrono::seconds(1);

enum class WriteResult { Done, Broken, Stalled };

// The whole frame within the limit, on a non-blocking descriptor.
WriteResult write_within_limit(int fd, std::span<const std::uint8_t> bytes) {
    const auto deadline = std::chrono::steady_clock::now() + kWriteLimit;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return WriteResult::Broken;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return WriteResult::Stalled;
        pollfd waiting{fd, POLLOUT, 0};
        ::poll(&waiting, 1, static_cast<int>(left.count()));
    }
    return WriteResult::Done;
}

bool start_helper(std::uint32_t session, int& input, platform::ProcessHandle& process) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    auto started = platform::spawn_session_helper(session, {"secure-input-helper"}, ends[0], std::nullopt);
    ::close(ends[0]);
    if (!started) {
        ::close(ends[1]);
        return false;
    }
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    input = ends[1];
    process = std::move(*started);
    return true;
}

}  // namespace

InputHelpers::Helper::~Helper() { end(); }

void InputHelpers::Helper::end() {
    if (input >= 0) ::close(input);
    input = -1;
}

std::shared_ptr<InputHelpers::Helper> InputHelpers::helper_for(std::uint32_t session) {
    std::lock_guard lock(mutex_);
    auto& helper = helpers_[session];
    if (!helper) helper = std::make_shared<Helper>();
    return helper;
}

void InputHelpers::deliver(std::uint32_t session, std::span<const std::uint8_t> frame) {
    auto helper = helper_for(session);
    std::lock_guard lock(helper->mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (helper->input < 0 && !start_helper(session, helper->input, helper->process)) return;
        switch (write_within_limit(helper->input, frame)) {
            case WriteResult::Done: return;
            case WriteResult::Broken: helper->end(); break;
            case WriteResult::Stalled:
                // It may have half a frame; it is ended rather than fed the rest later.
                helper->end();
                helper->process.terminate();
                return;
        }
    }
}

void InputHelpers::close(std::uint32_t session) {
    std::shared_ptr<Helper> helper;
    {
        std::lock_guard lock(mutex_);
        auto found = helpers_.find(session);
        if (found == helpers_.end()) return;
        helper = std::move(found->second);
        helpers_.erase(found);
    }
    std::lock_guard lock(helper->mutex);
    helper->end();
}

InputHelpers& input_helpers() {
    static InputHelpers helpers;
    return helpers;
}

void serve_secure_input(platform::PipeConnection connection) {
    auto client = allowed_client(connection);
    if (!client) return;
    auto session = platform::process_session_id(client->pid());
    if (!session) return;
    std::vector<std::uint8_t> buffer;
    std::uint8_t chunk[1024];
    for (;;) {
        auto n = connection.read_some(chunk);
        if (!n || *n == 0) return;
        buffer.insert(buffer.end(), chunk, chunk + *n);
        for (;;) {
            auto reading = parse_input_frame(buffer);
            if (std::holds_alternative<NeedMoreBytes>(reading)) break;
            if (std::holds_alternative<FrameFailure>(reading)) return;
            const std::size_t length = std::get<InputFrame>(reading).length;
            if (session_is_locked(*session)) {
                input_helpers().deliver(*session, std::span(buffer).first(length));
            } else {
                input_helpers().close(*session);
            }
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        }
    }
}

}  // namespace quillmarsh::priority
