#include "quillmarsh/rtc/peer_connection/types.hpp"

#include "quillmarsh/rtc/sdp/session_description.hpp"

namespace quillmarsh::rtc::peer_connection {

std::string_view to_string(MediaKind kind) { return kind == MediaKind::Audio ? "audio" : "video"; }

std::string_view to_string(SignalingState state) {
    switch (state) {
        case SignalingState::Stable: return "stable";
        case SignalingState::HaveLocalOffer: return "have-local-offer";
        case SignalingState::HaveRemoteOffer: return "have-remote-offer";
        case SignalingState::HaveLocalPranswer: return "have-local-pranswer";
        case SignalingState::HaveRemotePranswer: return "have-remote-pranswer";
        case SignalingState::Closed: return "closed";
    }
    return "closed";
}

std::string_view to_string(PeerConnectionState state) {
    switch (state) {
        case PeerConnectionState::New: return "new";
        case PeerConnectionState::Connecting: return "connecting";
        case PeerConnectionState::Connected: return "connected";
        case PeerConnectionState::Disconnected: return "disconnected";
        case PeerConnectionState::Failed: return "failed";
        case PeerConnectionState::Closed: return "closed";
    }
    return "closed";
}

std::string_view to_string(IceConnectionState state) {
    switch (state) {
        case IceConnectionState::New: return "new";
        case IceConnectionState::Checking: return "checking";
        case IceConnectionState::Connected: return "connected";
        case IceConnectionState::Completed: return "completed";
        case IceConnectionState::Disconnected: return "disconnected";
        case IceConnectionState::Failed: return "failed";
        case IceConnectionState::Closed: return "closed";
    }
    return "closed";
}

std::string_view to_string(IceGatheringState state) {
    switch (state) {
        case IceGatheringState::New: return "new";
        case IceGatheringState::Gathering: return "gathering";
        case IceGatheringState::Complete: return "complete";
    }
    return "complete";
}

std::string_view to_string(CandidateType type) {
    switch (type) {
        case CandidateType::Host: return "host";
        case CandidateType::ServerReflexive: return "srflx";
        case CandidateType::PeerReflexive: return "prflx";
        case CandidateType::Relay: return "relay";
        case CandidateType::Unspecified: return "unspecified";
    }
    return "unspecified";
}

namespace {

Result<SessionDescriptionInit> checked(SdpType type, std::string sdp) {
    if (auto parsed = sdp::parse(sdp); !parsed) return fail(std::move(parsed.error()));
    return SessionDescriptionInit{type, std::move(sdp)};
}

}  // namespace

Result<void> validate_ice_server(const IceServer& server) {
    if (server.urls.empty()) return fail("the ICE server has no URL");
    for (const auto& text : server.urls) {
        auto url = ice::IceUrl::parse(text);
        if (!url) return fail(std::move(url.error()));
        if (url->is_turn() && (server.username.empty() || server.credential.empty())) {
            return fail(fmt::format("the TURN server \"{}\" needs a username and a credential", text));
        }
    }
    return {};
}

Result<SessionDescriptionInit> SessionDescriptionInit::offer(std::string sdp) { return checked(SdpType::Offer, std::move(sdp)); }
Result<SessionDescriptionInit> SessionDescriptionInit::answer(std::string sdp) { return checked(SdpType::Answer, std::move(sdp)); }

std::string IceCandidate::candidate_line() const {
    auto line = fmt::format("candidate:{} {} {} {} {} {} typ {}", foundation, component, protocol, priority, address, port,
                            to_string(type));
    if (!related_address.empty()) line += fmt::format(" raddr {} rport {}", related_address, related_port);
    return line;
}

Result<IceCandidateInit> IceCandidate::to_json() const {
    if (foundation.empty() || address.empty()) return fail("the candidate has no foundation or address");
    IceCandidateInit init{candidate_line(), sdp_mid, sdp_mline_index, username_fragment, std::nullopt};
    if (!url.empty()) init.url = url;
    return init;
}

}  // namespace quillmarsh::rtc::peer_connection
