#include "quillmarsh/rtc/rtp/nack.hpp"

namespace quillmarsh::rtc::rtp {

void NackGenerator::ReceiveLog::add(std::uint16_t s) {
    const auto size = static_cast<std::int32_t>(received_.size());
    if (!started_) {
        started_ = true;
        end_ = s;
        last_consecutive_ = s;
        set(s, true);
        return;
    }
    const std::int32_t ahead = sequence_distance(s, end_);
    if (ahead > 0) {
        const std::int32_t clear = std::min(ahead - 1, size);
        for (std::int32_t i = 1; i <= clear; ++i) set(static_cast<std::uint16_t>(end_ + i), false);
        set(s, true);
        end_ = s;
        if (sequence_distance(end_, last_consecutive_) >= size) {
            last_consecutive_ = static_cast<std::uint16_t>(end_ - size + 1);
        }
    } else if (-ahead < size && sequence_distance(s, last_consecutive_) > 0) {
        set(s, true);
    }
    while (sequence_distance(end_, last_consecutive_) > 0 && get(static_cast<std::uint16_t>(last_consecutive_ + 1))) {
        ++last_consecutive_;
    }
}

std::vector<std::uint16_t> NackGenerator::ReceiveLog::missing(std::uint16_t skip_last) const {
    std::vector<std::uint16_t> out;
    if (!started_) return out;
    const auto until = static_cast<std::uint16_t>(end_ - skip_last);
    for (auto s = static_cast<std::uint16_t>(last_consecutive_ + 1); sequence_distance(until, s) >= 0; ++s) {
        if (!get(s)) out.push_back(s);
    }
    return out;
}

void NackGenerator::bind_remote_stream(const StreamInfo& stream) {
    if (stream.has_feedback("nack")) streams_.insert_or_assign(stream.ssrc, Stream{ReceiveLog(config_.log_size), {}});
    Interceptor::bind_remote_stream(stream);
}

void NackGenerator::unbind_remote_stream(std::uint32_t ssrc) {
    streams_.erase(ssrc);
    Interceptor::unbind_remote_stream(ssrc);
}

Result<void> NackGenerator::handle_read(Message message, Instant now) {
    if (message.is_rtp()) {
        const auto& header = message.rtp().header;
        if (auto it = streams_.find(header.ssrc); it != streams_.end()) {
            it->second.log.add(header.sequence_number);
            it->second.asked.erase(header.sequence_number);
        }
    }
    return Interceptor::handle_read(std::move(message), now);
}

void NackGenerator::handle_timeout(Instant now) {
    if (!next_round_) next_round_ = now + config_.interval;
    if (now >= *next_round_) {
        next_round_ = now + config_.interval;
        for (auto& [ssrc, stream] : streams_) {
            std::vector<std::uint16_t> ask;
            for (auto s : stream.log.missing(config_.skip_last)) {
                auto& times = stream.asked[s];
                if (config_.max_nacks_per_packet && times >= config_.max_nacks_per_packet) continue;
                ++times;
                ask.push_back(s);
            }
            if (ask.empty()) continue;
            GenericNack nack{config_.sender_ssrc, ssrc, GenericNack::pairs_for(ask)};
            queue_.push(Message{RtcpCompound{std::move(nack)}, now});
        }
    }
    Interceptor::handle_timeout(now);
}

std::optional<Instant> NackGenerator::poll_timeout() const {
    if (streams_.empty()) return earliest(std::nullopt);
    return earliest(next_round_.value_or(Instant{}));  // due at once before the first round
}

void NackResponder::bind_local_stream(const StreamInfo& stream) {
    if (stream.has_feedback("nack")) streams_.insert_or_assign(stream.ssrc, Slots(config_.buffer_size));
    Interceptor::bind_local_stream(stream);
}

void NackResponder::unbind_local_stream(std::uint32_t ssrc) {
    streams_.erase(ssrc);
    Interceptor::unbind_local_stream(ssrc);
}

Result<void> NackResponder::handle_write(Message message, Instant now) {
    if (message.is_rtp()) {
        const auto& packet = message.rtp();
        if (auto it = streams_.find(packet.header.ssrc); it != streams_.end()) {
            it->second[packet.header.sequence_number % it->second.size()] = packet;
        }
    }
    return Interceptor::handle_write(std::move(message), now);
}

Result<void> NackResponder::handle_read(Message message, Instant now) {
    if (!message.is_rtp()) {
        for (const auto& packet : message.rtcp()) {
            const auto* nack = std::get_if<GenericNack>(&packet);
            if (!nack) continue;
            auto it = streams_.find(nack->media_ssrc);
            if (it == streams_.end()) continue;
            for (auto s : nack->lost_sequence_numbers()) {
                const auto& kept = it->second[s % it->second.size()];
                if (kept && kept->header.sequence_number == s) queue_.push(Message{*kept, now});
            }
        }
    }
    return Interceptor::handle_read(std::move(message), now);
}

}  // namespace quillmarsh::rtc::rtp
