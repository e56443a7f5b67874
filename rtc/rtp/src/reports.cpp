#include "quillmarsh/rtc/rtp/reports.hpp"

#include <cmath>

namespace quillmarsh::rtc::rtp {
namespace {

constexpr std::uint64_t kNtpUnixOffset = 2'208'988'800;  // seconds from 1900 to 1970

std::uint64_t to_ntp(WallTime t) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    const std::uint64_t seconds = static_cast<std::uint64_t>(since / 1'000'000'000) + kNtpUnixOffset;
    const std::uint64_t fraction = (static_cast<std::uint64_t>(since % 1'000'000'000) << 32) / 1'000'000'000;
    return seconds << 32 | fraction;
}

// Before its first round a layer is due at once, so the driver starts its timer.
std::optional<Instant> deadline(std::optional<Instant> next, bool active) {
    if (!active) return std::nullopt;
    return next.value_or(Instant{});
}

}  // namespace

NtpClock anchored_ntp_clock(WallTime wall, Instant at) {
    return [wall, at](Instant now) { return to_ntp(wall + std::chrono::duration_cast<WallTime::duration>(now - at)); };
}

void SenderReports::bind_local_stream(const StreamInfo& stream) {
    streams_.insert_or_assign(stream.ssrc, Stream{stream.clock_rate});
    Interceptor::bind_local_stream(stream);
}

void SenderReports::unbind_local_stream(std::uint32_t ssrc) {
    streams_.erase(ssrc);
    Interceptor::unbind_local_stream(ssrc);
}

Result<void> SenderReports::handle_write(Message message, Instant now) {
    if (message.is_rtp()) {
        const auto& packet = message.rtp();
        if (auto it = streams_.find(packet.header.ssrc); it != streams_.end()) {
            auto& s = it->second;
            ++s.packets;
            s.octets += static_cast<std::uint32_t>(packet.payload.size());
            s.last_timestamp = packet.header.timestamp;
            s.last_time = now;
        }
    }
    return Interceptor::handle_write(std::move(message), now);
}

void SenderReports::handle_timeout(Instant now) {
    if (!next_report_) next_report_ = now + config_.interval;
    if (now >= *next_report_) {
        next_report_ = now + config_.interval;
        for (const auto& [ssrc, s] : streams_) {
            if (!s.last_timestamp) continue;
            const double elapsed = std::chrono::duration<double>(now - s.last_time).count();
            // Signed: a packet written with a later instant than this timer's puts `now` before it.
            const auto ticks = static_cast<std::int64_t>(std::llround(elapsed * s.clock_rate));
            const auto rtp_time = static_cast<std::uint32_t>(*s.last_timestamp + static_cast<std::uint32_t>(ticks));
            SenderReport report{ssrc, config_.ntp_clock(now), rtp_time, s.packets, s.octets, {}};
            queue_.push(Message{RtcpCompound{std::move(report)}, now});
        }
    }
    Interceptor::handle_timeout(now);
}

std::optional<Instant> SenderReports::poll_timeout() const {
    return earliest(deadline(next_report_, !streams_.empty()));
}

void ReceiverReports::Stream::add(const RtpHeader& h, Instant now) {
    if (!started) {
        started = true;
        base = max = h.sequence_number;
    } else {
        const auto ahead = sequence_distance(h.sequence_number, max);
        if (ahead > 0) {
            if (h.sequence_number < max) ++cycles;
            max = h.sequence_number;
        }
    }
    ++received;
    // RFC 3550 A.8: jitter from the change in transit time, in RTP timestamp units.
    const auto arrival = static_cast<std::int64_t>(
        std::chrono::duration<double>(now.time_since_epoch()).count() * clock_rate);
    const std::int64_t transit = arrival - static_cast<std::int64_t>(h.timestamp);
    if (last_transit) {
        const double d = std::abs(static_cast<double>(transit - *last_transit));
        jitter += (d - jitter) / 16.0;
    }
    last_transit = transit;
}

ReceptionReport ReceiverReports::Stream::report(std::uint32_t ssrc, Instant now) {
    const std::uint32_t extended_max = cycles << 16 | max;
    const std::uint32_t expected = extended_max - base + 1;
    const auto lost = static_cast<std::int64_t>(expected) - received;
    const std::uint32_t expected_interval = expected - expected_prior;
    const std::uint32_t received_interval = received - received_prior;
    const std::int64_t lost_interval = static_cast<std::int64_t>(expected_interval) - received_interval;
    expected_prior = expected;
    received_prior = received;
    std::uint8_t fraction = 0;
    if (expected_interval && lost_interval > 0) fraction = static_cast<std::uint8_t>((lost_interval << 8) / expected_interval);
    std::uint32_t delay = 0;
    if (last_sender_report_at) {
        delay = static_cast<std::uint32_t>(std::chrono::duration<double>(now - *last_sender_report_at).count() * 65536);
    }
    return ReceptionReport{ssrc, fraction, static_cast<std::int32_t>(std::clamp<std::int64_t>(lost, -0x800000, 0x7FFFFF)),
                           extended_max, static_cast<std::uint32_t>(jitter), last_sender_report, delay};
}

void ReceiverReports::bind_remote_stream(const StreamInfo& stream) {
    Stream s;
    s.clock_rate = stream.clock_rate;
    streams_.insert_or_assign(stream.ssrc, s);
    Interceptor::bind_remote_stream(stream);
}

void ReceiverReports::unbind_remote_stream(std::uint32_t ssrc) {
    streams_.erase(ssrc);
    Interceptor::unbind_remote_stream(ssrc);
}

Result<void> ReceiverReports::handle_read(Message message, Instant now) {
    if (message.is_rtp()) {
        const auto& header = message.rtp().header;
        if (auto it = streams_.find(header.ssrc); it != streams_.end()) it->second.add(header, now);
    } else {
        for (const auto& packet : message.rtcp()) {
            const auto* sr = std::get_if<SenderReport>(&packet);
            if (!sr) continue;
            if (auto it = streams_.find(sr->ssrc); it != streams_.end()) {
                it->second.last_sender_report = static_cast<std::uint32_t>(sr->ntp_time >> 16);
                it->second.last_sender_report_at = now;
            }
        }
    }
    return Interceptor::handle_read(std::move(message), now);
}

void ReceiverReports::handle_timeout(Instant now) {
    if (!next_report_) next_report_ = now + config_.interval;
    if (now >= *next_report_) {
        next_report_ = now + config_.interval;
        ReceiverReport report{config_.sender_ssrc, {}};
        for (auto& [ssrc, s] : streams_) {
            if (s.started && report.reports.size() < 31) report.reports.push_back(s.report(ssrc, now));
        }
        if (!report.reports.empty()) queue_.push(Message{RtcpCompound{std::move(report)}, now});
    }
    Interceptor::handle_timeout(now);
}

std::optional<Instant> ReceiverReports::poll_timeout() const {
    return earliest(deadline(next_report_, !streams_.empty()));
}

}  // namespace quillmarsh::rtc::rtp
