#pragma once

// A peer connection whose close never returns; everything else is the fake's.

#include <memory>

#include "quillmarsh/rtc/peer_connection/fake_peer_connection.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::session::testing {

class StallingPeerConnection final : public rtc::peer_connection::PeerConnection {
public:
    explicit StallingPeerConnection(std::shared_ptr<rtc::peer_connection::FakePeerConnection> inner) : inner_(std::move(inner)) {}
    using Init = rtc::peer_connection::TransceiverInit;
    Result<std::shared_ptr<rtc::peer_connection::RtpTransceiver>> add_transceiver(rtc::peer_connection::MediaKind k, Init i) override {
        return inner_->add_transceiver(k, i);
    }
    Result<std::shared_ptr<rtc::peer_connection::RtpSender>> add_track(std::shared_ptr<rtc::peer_connection::LocalTrack> t) override {
        return inner_->add_track(std::move(t));
    }
    Result<std::shared_ptr<rtc::peer_connection::DataChannel>> create_data_channel(std::string l, rtc::peer_connection::DataChannelInit i) override {
        return inner_->create_data_channel(std::move(l), i);
    }
    Result<rtc::peer_connection::SessionDescriptionInit> create_offer(rtc::peer_connection::OfferOptions o) override { return inner_->create_offer(o); }
    Result<rtc::peer_connection::SessionDescriptionInit> create_answer() override { return inner_->create_answer(); }
    Result<void> set_local_description(rtc::peer_connection::SessionDescriptionInit d) override { return inner_->set_local_description(std::move(d)); }
    Result<void> set_remote_description(rtc::peer_connection::SessionDescriptionInit d) override { return inner_->set_remote_description(std::move(d)); }
    Result<void> add_ice_candidate(rtc::peer_connection::IceCandidateInit c) override { return inner_->add_ice_candidate(std::move(c)); }
    void restart_ice() override { inner_->restart_ice(); }
    std::optional<rtc::peer_connection::SessionDescriptionInit> local_description() const override { return inner_->local_description(); }
    std::optional<rtc::peer_connection::SessionDescriptionInit> remote_description() const override { return inner_->remote_description(); }
    rtc::peer_connection::SignalingState signaling_state() const override { return inner_->signaling_state(); }
    rtc::peer_connection::PeerConnectionState connection_state() const override { return inner_->connection_state(); }
    rtc::peer_connection::IceConnectionState ice_connection_state() const override { return inner_->ice_connection_state(); }
    rtc::peer_connection::IceGatheringState ice_gathering_state() const override { return inner_->ice_gathering_state(); }
    std::vector<std::shared_ptr<rtc::peer_connection::RtpTransceiver>> transceivers() const override { return inner_->transceivers(); }
    rtc::peer_connection::StatsReport get_stats() const override { return inner_->get_stats(); }
    Result<void> write_rtcp(rtc::rtp::RtcpCompound c) override { return inner_->write_rtcp(std::move(c)); }
    const runtime::Receiver<rtc::peer_connection::PeerEvent>& events() const override { return inner_->events(); }
    runtime::awaitable<void> close() override { co_await runtime::sleep(std::chrono::hours(1)); }

private:
    std::shared_ptr<rtc::peer_connection::FakePeerConnection> inner_;
};

}  // namespace quillmarsh::viewer::session::testing
