#include "path_feedback/path_feedback.hpp"

#include <algorithm>
#include <numeric>

#include "path_feedback/transport_feedback.hpp"
#include "quillmarsh/common/saturating.hpp"

namespace quillmarsh::host::path_feedback {
namespace {

constexpr std::uint32_t kNetworkOverhead = 40;

}  // namespace

PathFeedback::PathFeedback(std::uint32_t video_ssrc, std::uint32_t maximum_kbps, std::shared_ptr<LossProtectionCells> cells)
    : video_ssrc_(video_ssrc), maximum_kbps_(maximum_kbps), cells_(std::move(cells)), keyframes_(cells_->keyframe_request) {}

void PathFeedback::bind_local_stream(const rtc::rtp::StreamInfo& stream) {
    if (auto id = stream.extension_id(rtc::rtp::kTransportCcUri); id && *id >= 1) extension_ids_[stream.ssrc] = *id;
    Interceptor::bind_local_stream(stream);
}

void PathFeedback::unbind_local_stream(std::uint32_t ssrc) {
    extension_ids_.erase(ssrc);
    highest_sent_.erase(ssrc);
    Interceptor::unbind_local_stream(ssrc);
}

Result<void> PathFeedback::handle_write(rtc::rtp::Message message, rtc::rtp::Instant now) {
    if (message.is_rtp()) {
        if (auto it = extension_ids_.find(message.rtp().header.ssrc); it != extension_ids_.end()) {
            const std::uint8_t number[2] = {static_cast<std::uint8_t>(transport_counter_ >> 8),
                                            static_cast<std::uint8_t>(transport_counter_)};
            if (message.rtp().set_extension(it->second, number)) ++transport_counter_;
        }
    }
    return Interceptor::handle_write(std::move(message), now);
}

std::optional<rtc::rtp::Message> PathFeedback::poll_write() {
    while (auto message = Interceptor::poll_write()) {
        if (!message->is_rtp()) return message;
        auto it = extension_ids_.find(message->rtp().header.ssrc);
        if (it == extension_ids_.end() || leaves(message->rtp(), it->second, message->time)) return message;
    }
    return std::nullopt;
}

bool PathFeedback::leaves(const rtc::rtp::RtpPacket& packet, std::uint8_t extension_id, Instant now) {
    const auto size = static_cast<std::uint32_t>(packet.size()) + kNetworkOverhead;
    auto [highest, fresh] = highest_sent_.try_emplace(packet.header.ssrc, packet.header.sequence_number);
    bool resend = false;
    if (!fresh) {
        if (rtc::rtp::sequence_distance(packet.header.sequence_number, highest->second) > 0) {
            highest->second = packet.header.sequence_number;
        } else {
            resend = true;
        }
    }
    if (resend) {
        const std::uint32_t cap = cells_->path_rate_cap.load();
        if (!budget_.allow(cap == kNoRateLimit ? maximum_kbps_ : cap, size, now)) return false;
    }
    const auto extension = packet.extension(extension_id);
    if (!extension || extension->size() < 2) return true;
    const auto n = static_cast<std::uint16_t>((*extension)[0] << 8 | (*extension)[1]);

    std::unique_lock lock(cells_->path_mutex);
    auto& state = cells_->path;
    if (!state.started) state.start(now, maximum_kbps_);
    const std::int64_t x = extend_sequence(state.highest_sent, n);
    if (!resend) {
        state.insert_record({now, x, size, false, SendState::Unknown});
    } else if (auto* record = state.find_record(x)) {
        record->retransmitted = true;
    }
    state.record_send(now, size);
    if (last_factor_update_ && now - *last_factor_update_ < std::chrono::milliseconds(100)) return true;
    const double sent_kbps = state.sent_rate(now).kbps;
    lock.unlock();
    update_rate_factor(sent_kbps, now);
    return true;
}

void PathFeedback::update_rate_factor(double sent_kbps, Instant now) {
    last_factor_update_ = now;
    video_bitrate_samples_.emplace_back(now, static_cast<double>(cells_->video_bitrate.load()));
    while (now - video_bitrate_samples_.front().first > std::chrono::seconds(1)) video_bitrate_samples_.pop_front();
    const double mean = std::accumulate(video_bitrate_samples_.begin(), video_bitrate_samples_.end(), 0.0,
                                        [](double sum, const auto& s) { return sum + s.second; }) /
                        static_cast<double>(video_bitrate_samples_.size());
    if (!(mean > 0 && sent_kbps >= mean * 0.5)) return;
    const double ratio = std::clamp(mean / sent_kbps, 0.7, 1.0);
    const double old = cells_->path_rate_factor.load() / 1000.0;
    cells_->path_rate_factor.store(saturating_round<std::uint32_t>(((ratio - old) * 0.3 + old) * 1000));
}

Result<void> PathFeedback::handle_read(rtc::rtp::Message message, rtc::rtp::Instant now) {
    if (!message.is_rtp()) {
        for (const auto& packet : message.rtcp()) handle_feedback(packet, now);
    }
    return Interceptor::handle_read(std::move(message), now);
}

void PathFeedback::handle_feedback(const rtc::rtp::RtcpPacket& packet, Instant now) {
    if (const auto* feedback = std::get_if<rtc::rtp::TransportLayerCc>(&packet)) {
        std::optional<std::uint32_t> publish;
        {
            std::lock_guard lock(cells_->path_mutex);
            if (!cells_->path.started) return;
            cells_->path.video_bitrate = cells_->video_bitrate.load();
            publish = handle_transport_feedback(cells_->path, *feedback, now);
        }
        if (publish) cells_->path_rate_cap.store(*publish);
    } else if (const auto* nack = std::get_if<rtc::rtp::GenericNack>(&packet)) {
        if (nack->media_ssrc == video_ssrc_) cells_->lost_packets.fetch_add(nacked_.count_new(*nack));
    } else if (const auto* pli = std::get_if<rtc::rtp::PictureLossIndication>(&packet)) {
        if (pli->media_ssrc == video_ssrc_) keyframes_.ask(now);
    } else if (const auto* fir = std::get_if<rtc::rtp::FullIntraRequest>(&packet)) {
        for (const auto& entry : fir->entries) {
            const std::pair taken{fir->sender_ssrc, entry.sequence_number};
            if (entry.ssrc != video_ssrc_ || last_fir_ == taken) continue;
            last_fir_ = taken;
            keyframes_.ask(now);
        }
    }
}

void PathFeedback::handle_timeout(rtc::rtp::Instant now) {
    keyframes_.handle_timeout(now);
    Interceptor::handle_timeout(now);
}

}  // namespace quillmarsh::host::path_feedback
