#pragma once

// What a peer connection has told so far, sorted by kind, for tests of the stack and of sessions.

#include <variant>

#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"

namespace quillmarsh::rtc::testing {

struct EventLog {
    std::vector<peer_connection::IceCandidate> candidates;
    std::vector<std::shared_ptr<peer_connection::RemoteTrack>> tracks;
    std::vector<std::shared_ptr<peer_connection::DataChannel>> remote_channels;  // opened by the peer
    std::vector<std::shared_ptr<peer_connection::DataChannel>> opened;           // every channel that opened
    std::vector<peer_connection::PeerConnectionState> states;
    std::vector<peer_connection::IceGatheringState> gathering;
    std::optional<Error> failure;  // the error of a Failed state

    peer_connection::PeerConnectionState state() const {
        return states.empty() ? peer_connection::PeerConnectionState::New : states.back();
    }

    void record(peer_connection::PeerEvent event) {
        namespace pc = peer_connection;
        std::visit(
            [this](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, pc::IceCandidateGathered>) {
                    candidates.push_back(std::move(e.candidate));
                } else if constexpr (std::is_same_v<E, pc::IceGatheringStateChanged>) {
                    gathering.push_back(e.state);
                } else if constexpr (std::is_same_v<E, pc::ConnectionStateChanged>) {
                    states.push_back(e.state);
                    if (e.error) failure = std::move(e.error);
                } else if constexpr (std::is_same_v<E, pc::DataChannelOpened>) {
                    opened.push_back(e.channel);
                    if (e.remote) remote_channels.push_back(std::move(e.channel));
                } else if constexpr (std::is_same_v<E, pc::TrackAdded>) {
                    tracks.push_back(std::move(e.track));
                }
            },
            event);
    }

    // Everything queued now, without waiting.
    void take(const peer_connection::PeerConnection& pc) {
        while (auto event = pc.events().try_recv()) record(std::move(*event));
    }
};

}  // namespace quillmarsh::rtc::testing
