#include "session/peer_events.hpp"

#include "quillmarsh/rtc/ice/overlay_candidate.hpp"

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;

struct Translate {
    std::optional<PeerEvent> operator()(pc::IceCandidateGathered gathered) const {
        auto init = gathered.candidate.to_json();
        if (!init) return std::nullopt;
        records::IceCandidateInit candidate{.candidate = rtc::ice::demote_overlay_candidate(init->candidate),
                                            .sdp_mid = init->sdp_mid,
                                            .sdp_m_line_index = init->sdp_mline_index,
                                            .username_fragment = init->username_fragment};
        return LocalCandidate{std::move(candidate)};
    }
    std::optional<PeerEvent> operator()(pc::ConnectionStateChanged changed) const { return StateChange{changed.state}; }
    std::optional<PeerEvent> operator()(pc::DataChannelOpened opened) const {
        if (!opened.remote) return std::nullopt;
        return DataChannelArrived{std::move(opened.channel)};
    }
    std::optional<PeerEvent> operator()(pc::IceGatheringStateChanged) const { return std::nullopt; }
    std::optional<PeerEvent> operator()(pc::IceConnectionStateChanged) const { return std::nullopt; }
    std::optional<PeerEvent> operator()(pc::TrackAdded) const { return std::nullopt; }
};

}  // namespace

std::optional<PeerEvent> session_event(pc::PeerEvent event) { return std::visit(Translate{}, std::move(event)); }

std::string_view state_name(pc::PeerConnectionState state) {
    switch (state) {
        case pc::PeerConnectionState::New:
            return "new";
        case pc::PeerConnectionState::Connecting:
            return "connecting";
        case pc::PeerConnectionState::Connected:
            return "connected";
        case pc::PeerConnectionState::Disconnected:
            return "disconnected";
        case pc::PeerConnectionState::Failed:
            return "failed";
        case pc::PeerConnectionState::Closed:
            return "closed";
    }
    return "Unspecified";
}

}  // namespace quillmarsh::host::session
