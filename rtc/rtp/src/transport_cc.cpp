#include "quillmarsh/rtc/rtp/transport_cc.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

constexpr std::int64_t kDeltaUnitUs = 250;
constexpr std::int64_t kReferenceUnitUs = 64'000;
constexpr std::size_t kMaxStatusesPerFeedback = 8192;

std::int64_t micros(Instant::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); }

}  // namespace

void TransportCcSender::bind_local_stream(const StreamInfo& stream) {
    if (auto id = stream.extension_id(kTransportCcUri)) extension_ids_[stream.ssrc] = *id;
    Interceptor::bind_local_stream(stream);
}

void TransportCcSender::unbind_local_stream(std::uint32_t ssrc) {
    extension_ids_.erase(ssrc);
    Interceptor::unbind_local_stream(ssrc);
}

Result<void> TransportCcSender::handle_write(Message message, Instant now) {
    if (message.is_rtp()) {
        auto& packet = message.rtp();
        if (auto it = extension_ids_.find(packet.header.ssrc); it != extension_ids_.end()) {
            const std::uint8_t value[] = {static_cast<std::uint8_t>(next_ >> 8), static_cast<std::uint8_t>(next_)};
            if (packet.set_extension(it->second, value)) ++next_;
        }
    }
    return Interceptor::handle_write(std::move(message), now);
}

void TransportCcReceiver::bind_remote_stream(const StreamInfo& stream) {
    if (auto id = stream.extension_id(kTransportCcUri)) extension_ids_[stream.ssrc] = *id;
    Interceptor::bind_remote_stream(stream);
}

void TransportCcReceiver::unbind_remote_stream(std::uint32_t ssrc) {
    extension_ids_.erase(ssrc);
    Interceptor::unbind_remote_stream(ssrc);
}

Result<void> TransportCcReceiver::handle_read(Message message, Instant now) {
    if (message.is_rtp()) {
        const auto& packet = message.rtp();
        if (auto it = extension_ids_.find(packet.header.ssrc); it != extension_ids_.end()) {
            auto value = packet.extension(it->second);
            if (value && value->size() >= 2) {
                const std::uint16_t seq = static_cast<std::uint16_t>((*value)[0] << 8 | (*value)[1]);
                const std::int64_t unwrapped =
                    last_unwrapped_ ? *last_unwrapped_ + sequence_distance(seq, static_cast<std::uint16_t>(*last_unwrapped_))
                                    : seq;
                if (!last_unwrapped_ || unwrapped > *last_unwrapped_) last_unwrapped_ = unwrapped;
                if (!next_base_ || unwrapped >= *next_base_) arrivals_.emplace(unwrapped, now);
                media_ssrc_ = packet.header.ssrc;
                if (!origin_) origin_ = now;
            }
        }
    }
    return Interceptor::handle_read(std::move(message), now);
}

void TransportCcReceiver::send_feedback(Instant now) {
    while (!arrivals_.empty()) {
        const std::int64_t base = arrivals_.begin()->first;
        TransportLayerCc fb;
        fb.sender_ssrc = config_.sender_ssrc;
        fb.media_ssrc = media_ssrc_;
        fb.base_sequence_number = static_cast<std::uint16_t>(base);
        fb.feedback_count = feedback_count_++;
        const std::int64_t first_arrival = micros(arrivals_.begin()->second - *origin_);
        fb.reference_time = static_cast<std::uint32_t>(first_arrival / kReferenceUnitUs) & 0xFFFFFF;
        std::int64_t previous = static_cast<std::int64_t>(fb.reference_time) * kReferenceUnitUs;
        std::int64_t expected = base;
        auto it = arrivals_.begin();
        while (it != arrivals_.end() && fb.statuses.size() < kMaxStatusesPerFeedback) {
            const std::int64_t delta = (micros(it->second - *origin_) - previous) / kDeltaUnitUs;
            if (delta < -32768 || delta > 32767) break;  // the next feedback starts a new reference time
            if (it->first - base >= static_cast<std::int64_t>(kMaxStatusesPerFeedback)) break;
            for (; expected < it->first; ++expected) fb.statuses.push_back(PacketStatus::NotReceived);
            fb.statuses.push_back(delta >= 0 && delta <= 255 ? PacketStatus::SmallDelta : PacketStatus::LargeDelta);
            fb.deltas.push_back(static_cast<std::int32_t>(delta));
            previous += delta * kDeltaUnitUs;
            expected = it->first + 1;
            it = arrivals_.erase(it);
        }
        next_base_ = expected;
        queue_.push(Message{RtcpCompound{std::move(fb)}, now});
    }
}

void TransportCcReceiver::handle_timeout(Instant now) {
    if (!next_feedback_) next_feedback_ = now + config_.interval;
    if (now >= *next_feedback_) {
        next_feedback_ = now + config_.interval;
        send_feedback(now);
    }
    Interceptor::handle_timeout(now);
}

std::optional<Instant> TransportCcReceiver::poll_timeout() const {
    if (extension_ids_.empty()) return earliest(std::nullopt);
    return earliest(next_feedback_.value_or(Instant{}));  // due at once before the first round
}

}  // namespace quillmarsh::rtc::rtp
