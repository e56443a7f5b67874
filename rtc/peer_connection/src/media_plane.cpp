#include "media_plane.hpp"

#include <algorithm>

namespace quillmarsh::rtc::peer_connection {

MediaPlane::MediaPlane(rtp::InterceptorChain chain, Clock clock) : chain_(std::move(chain)), clock_(std::move(clock)) {}

Result<void> MediaPlane::write_rtp(rtp::RtpPacket packet) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return fail("the peer connection is closed", ErrorKind::Closed);
        const auto now = clock_();
        if (auto it = local_.find(packet.header.ssrc); it != local_.end()) {
            ++it->second.counter.packets;
            it->second.counter.bytes += packet.payload.size();
        }
        if (auto ok = chain_.handle_write(rtp::Message{std::move(packet), now}, now); !ok) return ok;
        wake = wake_;
    }
    if (wake) wake();
    return {};
}

Result<void> MediaPlane::write_rtcp(rtp::RtcpCompound compound) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return fail("the peer connection is closed", ErrorKind::Closed);
        const auto now = clock_();
        if (auto ok = chain_.handle_write(rtp::Message{std::move(compound), now}, now); !ok) return ok;
        wake = wake_;
    }
    if (wake) wake();
    return {};
}

std::vector<std::pair<std::shared_ptr<RemoteTrack>, std::shared_ptr<RtpReceiver>>> MediaPlane::apply(
    const Negotiated& negotiated, const std::vector<std::shared_ptr<RtpTransceiver>>& transceivers) {
    std::vector<std::pair<std::shared_ptr<RemoteTrack>, std::shared_ptr<RtpReceiver>>> fresh;
    std::lock_guard lock(mutex_);
    auto rebind = [&](std::map<std::uint32_t, Bound>& bound, const std::vector<NegotiatedStream>& streams, bool local) {
        for (auto it = bound.begin(); it != bound.end();) {
            const bool kept = std::ranges::any_of(streams, [&](const auto& s) { return s.info.ssrc == it->first; });
            if (kept) {
                ++it;
                continue;
            }
            local ? chain_.unbind_local_stream(it->first) : chain_.unbind_remote_stream(it->first);
            it = bound.erase(it);
        }
        for (const auto& s : streams) {
            if (s.info.ssrc == 0) continue;
            auto [it, inserted] = bound.try_emplace(s.info.ssrc, Bound{s, {}});
            if (!inserted) {
                const bool same = it->second.stream.info == s.info;
                it->second.stream = s;
                // Unchanged (as through an ICE restart), the layers keep the stream's numbering, history and
                // counts, which the peer's SRTP replay window and feedback go on from.
                if (same) continue;
                local ? chain_.unbind_local_stream(s.info.ssrc) : chain_.unbind_remote_stream(s.info.ssrc);
            }
            local ? chain_.bind_local_stream(s.info) : chain_.bind_remote_stream(s.info);
        }
    };
    rebind(local_, negotiated.local_streams, true);
    rebind(remote_, negotiated.remote_streams, false);
    for (const auto& t : transceivers) {
        if (auto sender = t->sender()) {
            const auto ssrc = sender->track()->ssrcs().front();
            if (local_.contains(ssrc)) {
                sender->track()->attach(weak_from_this());
            } else {
                sender->track()->detach();
            }
        }
    }
    for (const auto& s : negotiated.remote_streams) {
        if (s.info.ssrc == 0 || tracks_.contains(s.info.ssrc)) continue;
        auto codec = s.codecs.empty() ? RtpCodecParameters{} : s.codecs.front();
        for (const auto& c : s.codecs) {
            if (c.payload_type == s.info.payload_type) codec = c;
        }
        auto track = std::make_shared<RemoteTrack>(s.kind, s.track_id, s.stream_id, s.info.ssrc, codec, weak_from_this());
        tracks_[s.info.ssrc] = track;
        for (const auto& t : transceivers) {
            if (t->mid() == s.mid) {
                t->receiver()->set_track(track);
                fresh.emplace_back(track, t->receiver());
            }
        }
    }
    return fresh;
}

void MediaPlane::count_feedback(const rtp::RtcpCompound& compound, std::map<std::uint32_t, Bound>& streams) {
    for (const auto& packet : compound) {
        auto count = [&](std::uint32_t ssrc, auto member) {
            if (auto it = streams.find(ssrc); it != streams.end()) ++(it->second.counter.*member);
        };
        if (auto* n = std::get_if<rtp::GenericNack>(&packet)) count(n->media_ssrc, &Counter::nacks);
        if (auto* p = std::get_if<rtp::PictureLossIndication>(&packet)) count(p->media_ssrc, &Counter::plis);
        if (auto* f = std::get_if<rtp::FullIntraRequest>(&packet)) {
            for (const auto& e : f->entries) count(e.ssrc, &Counter::firs);
        }
    }
}

Result<void> MediaPlane::receive(rtp::Message message, Instant now) {
    std::vector<std::pair<std::shared_ptr<RemoteTrack>, TrackEvent>> deliveries;
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return {};
        if (message.is_rtp()) {
            if (auto it = remote_.find(message.rtp().header.ssrc); it != remote_.end()) {
                ++it->second.counter.packets;
                it->second.counter.bytes += message.rtp().payload.size();
            }
        } else {
            count_feedback(message.rtcp(), local_);
        }
        auto handled = chain_.handle_read(std::move(message), now);
        while (auto out = chain_.poll_read()) {
            if (!out->is_rtp()) continue;  // RTCP ends in the chain; tracks see media only
            if (auto it = tracks_.find(out->rtp().header.ssrc); it != tracks_.end()) {
                deliveries.emplace_back(it->second, TrackEvent{std::move(out->rtp()), out->time});
            }
        }
        wake = wake_;  // reading may have made feedback or retransmissions
        if (!handled) return handled;
    }
    for (auto& [track, event] : deliveries) track->deliver(std::move(event));
    if (wake) wake();
    return {};
}

void MediaPlane::handle_timeout(Instant now) {
    std::lock_guard lock(mutex_);
    chain_.handle_timeout(now);
}

std::optional<Instant> MediaPlane::poll_timeout() const {
    std::lock_guard lock(mutex_);
    return closed_ ? std::nullopt : chain_.poll_timeout();
}

std::vector<rtp::Message> MediaPlane::take_writes() {
    std::lock_guard lock(mutex_);
    std::vector<rtp::Message> out;
    while (auto m = chain_.poll_write()) out.push_back(std::move(*m));
    return out;
}

void MediaPlane::close() {
    std::map<std::uint32_t, std::shared_ptr<RemoteTrack>> tracks;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        tracks.swap(tracks_);
    }
    for (auto& [ssrc, track] : tracks) track->end();
}

void MediaPlane::add_stats(StatsReport& report) const {
    std::lock_guard lock(mutex_);
    for (const auto& [ssrc, b] : remote_) {
        report.entries.push_back(InboundRtpStats{fmt::format("RTCInboundRTP{}Stream_{}", to_string(b.stream.kind), ssrc),
                                                 ssrc, b.stream.kind, b.stream.mid, b.counter.packets, b.counter.bytes,
                                                 0, 0, 0, 0, 0});
    }
    for (const auto& [ssrc, b] : local_) {
        report.entries.push_back(OutboundRtpStats{fmt::format("RTCOutboundRTP{}Stream_{}", to_string(b.stream.kind), ssrc),
                                                  ssrc, b.stream.kind, b.stream.mid, b.counter.packets, b.counter.bytes,
                                                  b.counter.nacks, b.counter.plis, b.counter.firs});
    }
}

}  // namespace quillmarsh::rtc::peer_connection
