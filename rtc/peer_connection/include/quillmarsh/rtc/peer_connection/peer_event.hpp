#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/rtc/peer_connection/track.hpp"
#include "quillmarsh/rtc/peer_connection/types.hpp"

namespace quillmarsh::rtc::peer_connection {

// What a peer connection tells its owner, in the order it happened.
struct IceCandidateGathered {
    IceCandidate candidate;
};
struct IceGatheringStateChanged {
    IceGatheringState state;
};
struct IceConnectionStateChanged {
    IceConnectionState state;
};
// `error` says why, when the state is Failed.
struct ConnectionStateChanged {
    PeerConnectionState state;
    std::optional<Error> error;
};
// A channel became open: one this side created (remote false), or one the peer opened.
struct DataChannelOpened {
    std::shared_ptr<DataChannel> channel;
    bool remote = false;
};
struct TrackAdded {
    std::shared_ptr<RemoteTrack> track;
    std::shared_ptr<RtpReceiver> receiver;
};

using PeerEvent = std::variant<IceCandidateGathered, IceGatheringStateChanged, IceConnectionStateChanged,
                               ConnectionStateChanged, DataChannelOpened, TrackAdded>;

}  // namespace quillmarsh::rtc::peer_connection
