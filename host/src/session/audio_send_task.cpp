#include "session/audio_send_task.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/audio_encoder.hpp"
#include "audio/audio_timing_probe.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rtp = rtc::rtp;

inline constexpr log::Target kLog{"quillmarsh_host::session"};
constexpr auto kResyncAfter = 100ms;
constexpr auto kNothingCapturedAfter = 60s;
constexpr auto kMinute = 60s;
constexpr auto kSlot = 10ms;
constexpr std::uint32_t kSamplesPer10Ms = 480;

double milliseconds_between(runtime::Instant from, runtime::Instant to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct MinuteStatistics {
    runtime::Instant start = runtime::now();
    std::uint64_t frames = 0;
    std::uint32_t packets = 0;
    std::int32_t peak = 0;

    void add(const audio::AudioBlock& block) {
        frames += block.frames();
        for (const std::int16_t s : block.samples) peak = std::max(peak, std::min<std::int32_t>(std::abs(std::int32_t{s}), 32767));
    }
    void log_when_due(runtime::Instant now) {
        if (now - start < kMinute) return;
        const double dbfs = peak == 0 ? -INFINITY : 20.0 * std::log10(peak / 32767.0);
        log::info(kLog, "audio, last minute: {:.1f} s captured, {} packets sent, peak {:.0f} dBFS",
                  static_cast<double>(frames) / 48000.0, packets, dbfs);
        *this = MinuteStatistics{.start = now};
    }
};

class AudioSend {
public:
    AudioSend(AudioSendInputs in, audio::AudioEncoder encoder)
        : in_(std::move(in)), encoder_(std::move(encoder)), probe_(audio::audio_timing_probe_from_environment()) {}
    ~AudioSend() { audio::report_audio_timing(probe_); }

    runtime::awaitable<void> run() {
        for (;;) {
            auto next = runtime::timeout(kNothingCapturedAfter, in_.queue.recv());
            auto received = co_await std::move(next);
            if (!received) {
                log::info(kLog, "audio, last minute: nothing captured");
                minute_.start = runtime::now();
                continue;
            }
            if (!*received) co_return;
            if (ending()) co_return;
            const bool go_on = co_await handle(**received);
            if (!go_on) co_return;
        }
    }

private:
    bool ending() const { return in_.session_ending->load(); }

    // False when the task is to end.
    runtime::awaitable<bool> handle(const audio::AudioBlock& block) {
        minute_.add(block);
        minute_.log_when_due(runtime::now());
        if (continuity_.resynchronises(block)) {
            if (probe_) ++probe_->segments;
            if (auto reset = encoder_.reset(); !reset) {
                log::warn(kLog, "Opus reset failed: {}", reset.error().chain_text());
                co_return false;
            }
            resync_ = block.started_at;
        }
        if (probe_) {
            ++probe_->blocks;
            audio::AudioTimingProbe::record(probe_->pcm_queue, milliseconds_between(block.enqueued_at, runtime::now()));
        }
        std::vector<audio::EncodedAudio> packets;
        const runtime::Instant encode_start = runtime::now();
        auto encoded = encoder_.encode(block.samples, packets);
        if (probe_) audio::AudioTimingProbe::record(probe_->opus_encode, milliseconds_between(encode_start, runtime::now()));
        if (!encoded) {
            log::warn(kLog, "Opus encode failed: {}", encoded.error().chain_text());
            co_return true;
        }
        std::vector<rtp::RtpPacket> out = packetize(packets);
        for (auto& packet : out) {
            const bool sent = co_await send(std::move(packet), block.enqueued_at);
            if (!sent) co_return false;
        }
        co_return true;
    }

    std::vector<rtp::RtpPacket> packetize(const std::vector<audio::EncodedAudio>& packets) {
        std::vector<rtp::RtpPacket> out;
        if (packets.empty()) return out;
        AudioTrackPacketizer& state = *in_.packetizer;
        std::lock_guard lock(state.mutex);
        if (resync_) {
            const std::uint64_t skip = audio_timestamp_skip(state, *std::exchange(resync_, std::nullopt));
            state.packetizer.skip_samples(static_cast<std::uint32_t>(skip));
        }
        for (const auto& packet : packets) {
            auto made = state.packetizer.packetize(packet.data, kSamplesPer10Ms);
            if (!made) {
                log::warn(kLog, "audio packetization failed: {}", made.error().chain_text());
                continue;
            }
            state.samples_advanced += kSamplesPer10Ms;
            for (auto& p : *made) out.push_back(std::move(p));
        }
        return out;
    }

    // False when the session ended while the packet waited for its slot.
    runtime::awaitable<bool> send(rtp::RtpPacket packet, runtime::Instant enqueued_at) {
        const runtime::Instant now = runtime::now();
        const bool behind = !slot_ || now >= *slot_ + kSlot;
        const runtime::Instant at = behind ? now : *slot_;
        slot_ = at + kSlot;
        if (at > now) {
            auto waiting = runtime::sleep_until(at);
            co_await std::move(waiting);
        }
        if (probe_) audio::AudioTimingProbe::record(probe_->pacing_wait, milliseconds_between(now, runtime::now()));
        if (ending()) co_return false;
        const runtime::Instant write_start = runtime::now();
        if (auto written = in_.track->write_rtp(std::move(packet)); !written) {
            log::debug(kLog, "audio write_rtp: {}", written.error().chain_text());
        }
        ++minute_.packets;
        if (probe_) {
            ++probe_->packets;
            const runtime::Instant done = runtime::now();
            audio::AudioTimingProbe::record(probe_->rtp_handoff, milliseconds_between(write_start, done));
            audio::AudioTimingProbe::record(probe_->block_enqueue_to_rtp_handoff, milliseconds_between(enqueued_at, done));
        }
        co_return true;
    }

    AudioSendInputs in_;
    audio::AudioEncoder encoder_;
    std::optional<audio::AudioTimingProbe> probe_;
    AudioContinuity continuity_;
    std::optional<runtime::Instant> resync_;
    std::optional<runtime::Instant> slot_;
    MinuteStatistics minute_;
};

}  // namespace

bool AudioContinuity::resynchronises(const audio::AudioBlock& block) {
    bool resync = true;
    if (seen_ && block.first_frame == next_frame_) resync = block.started_at > next_instant_ + kResyncAfter;
    seen_ = true;
    next_frame_ = block.first_frame + block.frames();
    next_instant_ = (resync ? block.started_at : next_instant_) + audio::frames_duration(block.frames());
    return resync;
}

std::uint64_t audio_timestamp_skip(AudioTrackPacketizer& state, runtime::Instant resync) {
    if (!state.base) state.base = resync;
    const runtime::Duration since = resync > *state.base ? resync - *state.base : runtime::Duration::zero();
    const auto gap = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) * 48 / 1'000'000;
    if (gap <= state.samples_advanced) return 0;
    const std::uint64_t skip = gap - state.samples_advanced;
    state.samples_advanced = gap;
    return skip;
}

runtime::awaitable<void> audio_send_task(AudioSendInputs inputs) {
    auto encoder = audio::AudioEncoder::create();
    if (!encoder) {
        log::warn(kLog, "Opus encoder init failed: {}", encoder.error().chain_text());
        co_return;
    }
    if (const char* fresh = std::getenv("QUILLMARSH_AUDIO_FRESH_START"); fresh != nullptr && std::strcmp(fresh, "1") == 0) {
        inputs.queue.discard_buffered();
    }
    AudioSend send(std::move(inputs), std::move(*encoder));
    co_await send.run();
}

}  // namespace quillmarsh::host::session
