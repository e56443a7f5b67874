#include "quillmarsh/rtc/peer_connection/track.hpp"

namespace quillmarsh::rtc::peer_connection {

Result<void> LocalTrack::write_rtp(rtp::RtpPacket packet) const {
    std::shared_ptr<RtpSink> sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_.lock();
    }
    if (!sink) return fail("the track is not being sent", ErrorKind::Closed);
    return sink->write_rtp(std::move(packet));
}

void LocalTrack::attach(std::weak_ptr<RtpSink> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void LocalTrack::detach() {
    std::lock_guard lock(mutex_);
    sink_.reset();
}

RtpSendParameters RtpSender::parameters() const {
    std::lock_guard lock(mutex_);
    return parameters_;
}

void RtpSender::set_parameters(RtpSendParameters parameters) {
    std::lock_guard lock(mutex_);
    parameters_ = std::move(parameters);
}

namespace {

std::pair<runtime::Sender<TrackEvent>, runtime::Receiver<TrackEvent>> track_queue() {
    return runtime::unbounded<TrackEvent>();
}

}  // namespace

RemoteTrack::RemoteTrack(MediaKind kind, std::string id, std::string stream_id, std::uint32_t ssrc,
                         RtpCodecParameters codec, std::weak_ptr<RtpSink> rtcp_sink)
    : kind_(kind), id_(std::move(id)), stream_id_(std::move(stream_id)), ssrc_(ssrc), codec_(std::move(codec)),
      rtcp_sink_(std::move(rtcp_sink)), events_([this] {
          auto [tx, rx] = track_queue();
          deliver_.emplace(std::move(tx));
          return std::move(rx);
      }()) {}

Result<void> RemoteTrack::write_rtcp(rtp::RtcpCompound compound) const {
    auto sink = rtcp_sink_.lock();
    if (!sink) return fail("the peer connection is closed", ErrorKind::Closed);
    return sink->write_rtcp(std::move(compound));
}

void RemoteTrack::deliver(TrackEvent event) const {
    std::lock_guard lock(mutex_);
    if (deliver_) (void)deliver_->try_send(std::move(event));
}

void RemoteTrack::end() {
    std::lock_guard lock(mutex_);
    deliver_.reset();
}

std::shared_ptr<RemoteTrack> RtpReceiver::track() const {
    std::lock_guard lock(mutex_);
    return track_;
}

void RtpReceiver::set_track(std::shared_ptr<RemoteTrack> track) {
    std::lock_guard lock(mutex_);
    track_ = std::move(track);
}

RtpTransceiver::RtpTransceiver(MediaKind kind, sdp::Direction direction)
    : kind_(kind), direction_(direction), receiver_(std::make_shared<RtpReceiver>(kind)) {}

std::string RtpTransceiver::mid() const {
    std::lock_guard lock(mutex_);
    return mid_;
}
sdp::Direction RtpTransceiver::direction() const {
    std::lock_guard lock(mutex_);
    return direction_;
}
std::shared_ptr<RtpSender> RtpTransceiver::sender() const {
    std::lock_guard lock(mutex_);
    return sender_;
}
void RtpTransceiver::set_mid(std::string mid) {
    std::lock_guard lock(mutex_);
    mid_ = std::move(mid);
}
void RtpTransceiver::set_direction(sdp::Direction direction) {
    std::lock_guard lock(mutex_);
    direction_ = direction;
}
void RtpTransceiver::set_sender(std::shared_ptr<RtpSender> sender) {
    std::lock_guard lock(mutex_);
    sender_ = std::move(sender);
}

}  // namespace quillmarsh::rtc::peer_connection
