#include "encoder_load/encoder_limit_monitor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::encoder_load {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};
inline constexpr log::Target kSaveLog{"quillmarsh_host::encoder_load"};

struct Lower {
    std::uint32_t height;
};
struct Raise {
    std::uint32_t height;
    bool capped;
};
struct Restore {
    std::uint32_t height;
    double p90_before;
};
struct Remember {
    std::uint32_t height;
};
using Decision = std::variant<std::monostate, Lower, Raise, Restore, Remember>;

struct WindowFigures {
    double encoded_rate = 0, effective_rate = 0, budget = 0, p90 = 0;
};

std::uint32_t even(std::uint32_t value) { return value & ~1u; }

std::uint32_t saturate_u32(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

void reset_window(EncodeWindow& window, runtime::Instant now) {
    window.first_sequence.reset();
    window.last_sequence = 0;
    window.counted = 0;
    window.overload_streak = 0;
    window.room_streak = 0;
    window.samples.clear();
    window.start = now;
}

void count_picture(EncodeWindow& window, const PictureReport& picture) {
    if (window.first_sequence) {
        if (picture.sequence == window.last_sequence) return;
    } else {
        window.first_sequence = picture.sequence;
    }
    window.last_sequence = picture.sequence;
    ++window.counted;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(picture.encode_time);
    const auto nanos = picture.encode_time - seconds;
    window.samples.push_back((static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0);
}

Decision when_overloaded(EncodeWindow& window, session::EncoderLoadState& state, const WindowFigures& f,
                         std::uint32_t current, runtime::Instant now) {
    window.room_streak = 0;
    if (state.trial && current == state.trial->height_after && state.trial->height_after < state.trial->height_before &&
        f.p90 > 0.85 * state.trial->p90_before_ms) {
        const session::LoadTrial trial = *state.trial;
        state.trial.reset();
        state.hold_off_until = now + hold_off_after(state.back_offs);
        ++state.back_offs;
        window.overload_streak = 0;
        return Restore{trial.height_before, trial.p90_before_ms};
    }
    ++window.overload_streak;
    if (window.overload_streak < 2 || current <= kLowestLoweredHeight) return std::monostate{};
    window.overload_streak = 0;
    const double factor = std::clamp(std::sqrt(0.75 * f.budget / std::max(f.p90, 0.1)), 0.6, 0.9);
    std::uint32_t lowered = saturate_u32(std::trunc(static_cast<double>(current) * factor));
    if (lowered < kLowestLoweredHeight + 1) lowered = kLowestLoweredHeight;
    lowered = even(lowered);
    if (lowered >= current) return std::monostate{};
    state.quick_raise = false;
    state.trial = session::LoadTrial{f.p90, current, lowered};
    return Lower{lowered};
}

Decision when_not_overloaded(EncodeWindow& window, session::EncoderLoadState& state, const WindowFigures& f,
                             std::uint32_t current, std::uint32_t full_height) {
    window.overload_streak = 0;
    if (state.trial && current == state.trial->height_after) {
        state.trial.reset();
        return Remember{current};
    }
    if (current >= full_height) {
        window.room_streak = 0;
        return std::monostate{};
    }
    const std::uint32_t candidate = even(saturate_u32(std::trunc(static_cast<double>(current) / 0.85)));
    const std::uint32_t raised = std::min(full_height, candidate);
    const double growth = static_cast<double>(raised) / std::max<double>(current, 1);
    const bool room = f.encoded_rate >= 0.95 * f.effective_rate && 0.7 * f.budget > f.p90 * growth * growth;
    if (!room) {
        window.room_streak = 0;
        return std::monostate{};
    }
    ++window.room_streak;
    if (window.room_streak < (state.quick_raise ? 2u : 15u)) return std::monostate{};
    window.room_streak = 0;
    state.quick_raise = false;
    state.trial = session::LoadTrial{f.p90, current, raised};
    return Raise{raised, candidate < full_height};
}

void remember(LimitsStore& store, const PictureReport& picture, std::uint32_t fps, std::uint32_t height) {
    const double width = std::round(static_cast<double>(height) * picture.width / std::max<std::uint32_t>(picture.height, 1));
    const std::uint64_t pixels = static_cast<std::uint64_t>(saturate_u32(width)) * height;
    const std::uint64_t now = unix_time_seconds();
    std::lock_guard lock(store.mutex);
    auto& limits = store.limits.limits;
    auto found = std::find_if(limits.begin(), limits.end(), [&](const Limit& l) { return l.hevc == picture.hevc && l.fps == fps; });
    if (found != limits.end() && found->pixels == pixels) {
        const std::uint64_t age = now > found->recorded ? now - found->recorded : 0;
        if (age <= kRewriteAfterSeconds) return;
        found->recorded = now;
    } else if (found != limits.end()) {
        found->pixels = pixels;
        found->recorded = now;
    } else {
        limits.push_back(Limit{picture.hevc, fps, pixels, now});
    }
    if (auto saved = save_limits(store); !saved) log::debug(kSaveLog, "could not save the encoder's limits: {}", saved.error());
}

std::string stream_size_text(std::uint32_t height, bool capped) {
    return capped ? fmt::format("{} lines high", height) : std::string("at full size");
}

}  // namespace

double encode_p90(std::vector<double>& samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<std::size_t>(std::round(static_cast<double>(samples.size() - 1) * 0.9));
    return samples[at];
}

std::chrono::seconds hold_off_after(std::uint32_t back_offs) {
    if (back_offs < 4) return std::chrono::seconds(60u << back_offs);
    return std::chrono::seconds(600);
}

void encoder_limit_monitor(EncodeWindow& window, session::StreamControls& stream, LimitsStore& store,
                           const PictureReport& picture) {
    const runtime::Instant now = runtime::now();
    const std::uint32_t target_fps = stream.target_fps.load();
    const auto key = std::tuple{stream.target_height.load(), target_fps, picture.full_height};
    const std::uint32_t current = picture.height;
    Decision decision;
    WindowFigures f;
    {
        std::lock_guard lock(stream.load_state_mutex);
        session::EncoderLoadState& state = stream.load_state;
        if (state.key != key) {
            state.trial.reset();
            state.key = key;
        }
        if (window.key != key) {
            reset_window(window, now);
            window.key = key;
        } else if (!window.start) {
            window.start = now;
        }
        count_picture(window, picture);
        const runtime::Duration elapsed = now > *window.start ? now - *window.start : runtime::Duration::zero();
        if (elapsed < kWindowLength) return;
        const double seconds = std::chrono::duration<double>(elapsed).count();
        const std::uint64_t first = window.first_sequence.value_or(window.last_sequence);
        const double capture_rate = static_cast<double>(window.last_sequence > first ? window.last_sequence - first : 0) / seconds;
        f.encoded_rate = static_cast<double>(window.counted > 1 ? window.counted - 1 : 0) / seconds;
        f.p90 = encode_p90(window.samples);
        window.start = now;
        window.first_sequence = window.last_sequence;
        window.counted = 1;
        window.samples.clear();
        f.effective_rate = std::min(capture_rate, static_cast<double>(std::max<std::uint32_t>(target_fps, 1)));
        f.budget = 1000.0 / std::max(f.effective_rate, 1.0);
        if (capture_rate < 20) return;
        if (state.hold_off_until && now < *state.hold_off_until) {
            window.overload_streak = 0;
            window.room_streak = 0;
            return;
        }
        state.hold_off_until.reset();
        const bool overloaded = f.encoded_rate < 0.9 * f.effective_rate && f.p90 > 0.85 * f.budget;
        decision = overloaded ? when_overloaded(window, state, f, current, now)
                              : when_not_overloaded(window, state, f, current, picture.full_height);
    }
    if (auto* lower = std::get_if<Lower>(&decision)) {
        stream.encoder_height_cap.store(lower->height);
        log::info(kLog, "the encoder cannot keep up with {}x{} ({:.0f} of {:.0f} fps, encode p90 {:.1f} ms for {:.1f} ms a picture): streaming {} lines high",
                  picture.width, picture.height, f.encoded_rate, f.effective_rate, f.p90, f.budget, lower->height);
        stream.reconfigure.notify_one();
    } else if (auto* raise = std::get_if<Raise>(&decision)) {
        stream.encoder_height_cap.store(raise->capped ? raise->height : 0);
        if (raise->capped) {
            log::info(kLog, "the encoder has room again (encode p90 {:.1f} ms at {} lines): streaming {} lines high", f.p90, current, raise->height);
        } else {
            log::info(kLog, "the encoder has room again (encode p90 {:.1f} ms at {} lines): streaming at full size", f.p90, current);
        }
        stream.reconfigure.notify_one();
    } else if (auto* restore = std::get_if<Restore>(&decision)) {
        const bool capped = restore->height < picture.full_height;
        stream.encoder_height_cap.store(capped ? restore->height : 0);
        log::warn(kLog, "the encoder is slow at any size (encode p90 {:.1f} ms before, {:.1f} ms at {} lines): not the picture, the graphics card is held up (a game, or a GPU priority below realtime); streaming {} again",
                  restore->p90_before, f.p90, current, stream_size_text(restore->height, capped));
        stream.reconfigure.notify_one();
    } else if (auto* kept = std::get_if<Remember>(&decision)) {
        remember(store, picture, target_fps, kept->height);
        log::info(kLog, "the encoder keeps up at {} lines (encode p90 {:.1f} ms): remembered for the next session", kept->height, f.p90);
    }
}

void encoder_limit_monitor(EncodeWindow& window, session::StreamControls& stream, const PictureReport& picture) {
    encoder_limit_monitor(window, stream, *stream.limits_store, picture);
}

}  // namespace quillmarsh::host::encoder_load
