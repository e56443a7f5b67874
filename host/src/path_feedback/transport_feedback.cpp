#include "path_feedback/transport_feedback.hpp"

#include <algorithm>
#include <limits>

#include "path_feedback/loss_protection_cells.hpp"
#include "path_feedback/path_log.hpp"
#include "quillmarsh/common/saturating.hpp"

namespace quillmarsh::host::path_feedback {
namespace {

using std::chrono::milliseconds;
using rtc::rtp::PacketStatus;

constexpr double kCongestedMs = 30, kClearMs = 10;
constexpr std::int64_t kMinimumDelaySpanUs = 10'000'000;
constexpr std::size_t kReceiveWindowCap = 32768;
constexpr double kFloorKbps = 1500;

double seconds(Instant::duration d) { return std::chrono::duration<double>(d).count(); }

// Rate over entries in window order: bytes after the first, over the first-to-last span; valid from 100 ms on.
struct Rate {
    double kbps = 0;
    bool valid = false;
};

Rate receive_rate(const std::deque<ReceivedEntry>& window) {
    if (window.size() < 2) return {};
    const double span = window.back().arrival_ms - window.front().arrival_ms;
    std::uint64_t bytes = 0;
    for (std::size_t i = 1; i < window.size(); ++i) bytes += window[i].bytes;
    if (span < 100) return {};
    return {static_cast<double>(bytes) * 8 / span, true};
}

struct Entry {
    PacketStatus status;
    std::optional<std::int32_t> delta;  // in 250 us units
};

std::vector<Entry> expand(const rtc::rtp::TransportLayerCc& feedback) {
    std::vector<Entry> entries;
    entries.reserve(feedback.statuses.size());
    std::size_t next_delta = 0;
    for (auto status : feedback.statuses) {
        Entry e{status, std::nullopt};
        if (status != PacketStatus::NotReceived && next_delta < feedback.deltas.size()) e.delta = feedback.deltas[next_delta++];
        entries.push_back(e);
    }
    return entries;
}

std::int64_t extend_reference_time(std::optional<std::int64_t>& stored, std::uint32_t value) {
    const std::int64_t v = value & 0xFFFFFF;
    if (!stored) {
        stored = v;
        return v;
    }
    std::int64_t diff = (v - (*stored & 0xFFFFFF)) & 0xFFFFFF;
    if (diff >= 0x800000) diff -= 0x1000000;
    const std::int64_t x = *stored + diff;
    if (x > *stored) stored = x;
    return x;
}

void take_delay_sample(PathState& s, std::int64_t arrival_us, std::int64_t delay_us) {
    while (!s.minimum_delay.empty() && s.minimum_delay.back().delay_us >= delay_us) s.minimum_delay.pop_back();
    s.minimum_delay.push_back({arrival_us, delay_us});
    while (arrival_us - s.minimum_delay.front().arrival_us > kMinimumDelaySpanUs) s.minimum_delay.pop_front();
    const double queue_ms = static_cast<double>(delay_us - s.minimum_delay.front().delay_us) / 1000;
    s.delay_samples.push_back({static_cast<double>(arrival_us) / 1000, queue_ms});
}

struct Accounted {
    std::uint32_t acknowledged = 0, lost = 0, samples = 0;
};

// Acknowledgements, losses and delay samples of one feedback packet.
Accounted account(PathState& s, const rtc::rtp::TransportLayerCc& feedback) {
    const auto entries = expand(feedback);
    const std::int64_t base = extend_sequence(s.highest_feedback_base, feedback.base_sequence_number);
    const bool timed = std::ranges::any_of(entries, [](const Entry& e) { return e.delta.has_value(); });
    std::int64_t arrival_us = timed ? extend_reference_time(s.reference_time, feedback.reference_time) * 64000 : 0;
    Accounted counts;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.delta) arrival_us += static_cast<std::int64_t>(*e.delta) * 250;
        auto* record = s.find_record(base + static_cast<std::int64_t>(i));
        if (!record) continue;
        if (e.status == PacketStatus::NotReceived) {
            if (record->state == SendState::Unknown) {
                record->state = SendState::ReportedLost;
                ++counts.lost;
            }
            continue;
        }
        if (record->state == SendState::Acknowledged) continue;
        const SendState was = record->state;
        record->state = SendState::Acknowledged;
        ++counts.acknowledged;
        if (!e.delta) continue;
        const std::int64_t send_us = std::chrono::duration_cast<std::chrono::microseconds>(record->time - s.origin).count();
        s.receive_window.push_back({static_cast<double>(arrival_us) / 1000, static_cast<double>(send_us) / 1000, record->size});
        // A packet that was given up or resent has no delay of its own to tell.
        if (was == SendState::ReportedLost || record->retransmitted) continue;
        take_delay_sample(s, arrival_us, arrival_us - send_us);
        ++counts.samples;
    }
    return counts;
}

void trim(PathState& s) {
    while (!s.delay_samples.empty() && s.delay_samples.back().arrival_ms - s.delay_samples.front().arrival_ms > 100) {
        s.delay_samples.pop_front();
    }
    if (s.receive_window.empty()) return;
    double newest = s.receive_window.front().arrival_ms;
    for (const auto& e : s.receive_window) newest = std::max(newest, e.arrival_ms);
    std::erase_if(s.receive_window, [&](const ReceivedEntry& e) { return e.arrival_ms < newest - 1000; });
    while (s.receive_window.size() > kReceiveWindowCap) s.receive_window.pop_front();
}

// Step 8: a queue over 30 ms may lower the target to 85 % of what arrives.
void congested(PathState& s, Instant now, Rate w) {
    s.last_congested = now;
    if (!s.episode_start) s.episode_start = now;
    if (!s.episode_mark) s.episode_mark = s.delay_samples.back().arrival_ms;
    const bool episode_old = now - *s.episode_start >= milliseconds(150);
    const bool repeat = s.last_decrease && now - *s.last_decrease >= milliseconds(500) && s.queue >= 0.9 * s.queue_at_decrease;
    if (!episode_old || !(s.armed || repeat)) return;

    std::deque<ReceivedEntry> since;
    for (const auto& e : s.receive_window) {
        if (e.arrival_ms >= *s.episode_mark) since.push_back(e);
    }
    if (since.empty()) return;
    const double send_span = since.back().send_ms - since.front().send_ms;
    if (send_span < 100) return;
    const Rate r = receive_rate(since);
    std::uint64_t bytes = 0;
    for (std::size_t i = 1; i < since.size(); ++i) bytes += since[i].bytes;
    const double send = static_cast<double>(bytes) * 8 / send_span;

    std::optional<double> candidate;
    if (r.valid && w.valid) candidate = 0.85 * std::min(r.kbps, w.kbps);
    else if (w.valid) candidate = 0.85 * w.kbps;
    else if (r.valid) candidate = 0.85 * r.kbps;
    const double half = s.video_bitrate > 0 ? 0.5 * std::min(s.target, s.video_bitrate) : 0.5 * s.target;
    const bool take = candidate && (r.valid ? (send >= half || r.kbps < 0.98 * send) : send >= half);
    if (!take) return;
    const double lowered = std::min(s.ceiling, std::max(kFloorKbps, *candidate));
    if (s.target > lowered) {
        s.target = lowered;
        ++s.decreases;
    }
    s.last_decrease = now;
    s.level_at_decrease = s.target;
    s.queue_at_decrease = s.queue;
    s.armed = false;
}

// Step 9: below 10 ms the episode ends and the target may grow.
void clear(PathState& s, Instant now, Rate w, double dt) {
    if (s.queue >= kClearMs) return;
    s.episode_start.reset();
    s.episode_mark.reset();
    s.armed = true;
    if (!(s.target < s.ceiling && w.valid && w.kbps >= 0.5 * s.target)) return;
    // A decrease whose age cannot be computed (it lies ahead) counts as recent.
    const bool recent = s.last_decrease && (*s.last_decrease > now || now - *s.last_decrease < std::chrono::seconds(30));
    const double factor = recent && s.level_at_decrease * 1.1 > s.target * 0.95 ? 0.02 : 0.08;
    s.target = std::min(s.ceiling, s.target * (1 + factor * dt));
}

}  // namespace

std::uint32_t published_rate(const PathState& state) {
    if (state.target >= state.ceiling) return kNoRateLimit;
    return saturating_round<std::uint32_t>(state.target);
}

std::optional<std::uint32_t> handle_transport_feedback(PathState& s, const rtc::rtp::TransportLayerCc& feedback, Instant now) {
    const std::uint32_t before = published_rate(s);
    const std::uint32_t decreases_before = s.decreases;
    const Accounted counts = account(s, feedback);
    trim(s);
    Rate w;
    if (counts.samples > 0) {
        s.acknowledged = counts.acknowledged;
        s.lost = counts.lost;
        s.queue = std::ranges::min(s.delay_samples, {}, &DelaySample::queue_ms).queue_ms;
        const double dt = s.last_sampled_feedback ? std::min(1.0, seconds(now - *s.last_sampled_feedback)) : 0;
        s.last_sampled_feedback = now;
        w = receive_rate(s.receive_window);
        if (s.queue > kCongestedMs) {
            congested(s, now, w);
        } else {
            clear(s, now, w, dt);
        }
    }
    const std::uint32_t after = published_rate(s);
    if (after == before) return std::nullopt;
    if (s.decreases > decreases_before) {
        log::info(kLog, "the path to the viewer queues ({:.0f} ms): at most {} kbit/s (sent {:.0f}, received {:.0f} kbit/s)",
                  s.queue, after, s.sent_rate(now).kbps, w.valid ? w.kbps : 0.0);
    }
    return after;
}

}  // namespace quillmarsh::host::path_feedback
