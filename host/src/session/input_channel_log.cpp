#include "session/input_channel_log.hpp"

#include <variant>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};

}  // namespace

void count_input(InputCounters& c, const records::InputMessage& message) {
    namespace in = records::input;
    std::atomic<std::uint64_t>* slot = std::visit(
        [&c]<class T>(const T&) -> std::atomic<std::uint64_t>* {
            if constexpr (std::is_same_v<T, in::Probe>) return &c.probes;
            if constexpr (std::is_same_v<T, in::MouseMove> || std::is_same_v<T, in::MouseRelative> ||
                          std::is_same_v<T, in::Wheel>)
                return &c.motion;
            if constexpr (std::is_same_v<T, in::MouseDown> || std::is_same_v<T, in::MouseUp>) return &c.button;
            if constexpr (std::is_same_v<T, in::KeyDown> || std::is_same_v<T, in::KeyUp>) return &c.key;
            return &c.other;
        },
        message);
    slot->fetch_add(1, std::memory_order_relaxed);
}

void raise_to(std::atomic<std::uint64_t>& slot, std::uint64_t value) {
    std::uint64_t seen = slot.load();
    while (seen < value && !slot.compare_exchange_weak(seen, value)) {
    }
}

InputChannelLog::InputChannelLog(std::string session, std::string channel)
    : session_(std::move(session)),
      channel_(std::move(channel)),
      minute_(runtime::now() + kInputStatsPeriod, kInputStatsPeriod, runtime::MissedTicks::Skip),
      last_report_(runtime::now()) {
    log::info(kLog, "input channel attached").field("session", session_).field("channel", channel_);
}

InputChannelLog::~InputChannelLog() { stats(end_reason); }

void InputChannelLog::stats(std::string_view label) {
    InputCounters& c = *counters;
    const std::uint64_t packets = c.packets.exchange(0), key = c.key.exchange(0), button = c.button.exchange(0),
                        motion = c.motion.exchange(0), other = c.other.exchange(0), probes = c.probes.exchange(0),
                        acks = c.worker_acks.exchange(0), queue_us = c.max_queue_us.exchange(0),
                        inject_us = c.max_inject_us.exchange(0);
    const runtime::Instant now = runtime::now();
    if (log::enabled(kLog, log::Level::Info)) {
        const double seconds = std::chrono::duration<double>(now - last_report_).count();
        log::info(kLog,
                  "input channel {}: {} packets, {} accepted events ({} key, {} button, {} motion, {} other), {} probes, "
                  "{} worker acknowledgements, max queue {:.1f} ms, max last injection {:.1f} ms over {:.1f} s",
                  label, packets, key + button + motion + other, key, button, motion, other, probes, acks,
                  static_cast<double>(queue_us) / 1000.0, static_cast<double>(inject_us) / 1000.0, seconds)
            .field("session", session_)
            .field("channel", channel_);
    }
    last_report_ = now;
}

std::unique_ptr<InputChannelLog> input_channel_attached(std::string session, std::string channel) {
    return std::make_unique<InputChannelLog>(std::move(session), std::move(channel));
}

}  // namespace quillmarsh::host::session
