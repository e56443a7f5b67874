#pragma once

// The counts of one `input` or `motion-v1` channel, logged every minute and once when it ends.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "quillmarsh/records/input.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::session {

inline constexpr auto kInputStatsPeriod = std::chrono::seconds(60);

// Shared with the probe acknowledgements; each line takes the counts and starts again from 0.
struct InputCounters {
    std::atomic<std::uint64_t> packets{0}, key{0}, button{0}, motion{0}, other{0}, probes{0}, worker_acks{0};
    std::atomic<std::uint64_t> max_queue_us{0}, max_inject_us{0};
};

// Adds one accepted event (or probe) to the counter of its kind.
void count_input(InputCounters& counters, const records::InputMessage& message);
// Raises `slot` to `value` unless it already holds more.
void raise_to(std::atomic<std::uint64_t>& slot, std::uint64_t value);

class InputChannelLog {
public:
    InputChannelLog(std::string session, std::string channel);
    ~InputChannelLog();  // the final line, labelled with the end reason
    InputChannelLog(const InputChannelLog&) = delete;
    InputChannelLog& operator=(const InputChannelLog&) = delete;

    // One line with `label`; the counts and the interval start again.
    void stats(std::string_view label);
    auto minute_tick() { return minute_.tick(); }

    const std::shared_ptr<InputCounters> counters = std::make_shared<InputCounters>();
    std::string end_reason = "ended";

private:
    std::string session_, channel_;
    runtime::Interval minute_;
    runtime::Instant last_report_;
};

// The log of a channel that just arrived; logs "input channel attached".
std::unique_ptr<InputChannelLog> input_channel_attached(std::string session, std::string channel);

}  // namespace quillmarsh::host::session
