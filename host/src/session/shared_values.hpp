#pragma once

// The values a session's tasks meet in; each task holds its own reference.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "encoder_load/encoder_limits.hpp"
#include "path_feedback/loss_protection_cells.hpp"
#include "ports/displays.hpp"
#include "ports/session.hpp"
#include "quillmarsh/records/capabilities.hpp"
#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/rtc/peer_connection/types.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/watch.hpp"
#include "session/stream_size.hpp"

namespace quillmarsh::host::session {

using HostLimits = ports::StreamLimits;
using ChannelHandle = std::shared_ptr<rtc::peer_connection::DataChannel>;

inline constexpr std::uint32_t kAllDisplays = 0xFFFFFFFFu;

// Where the session's peer connection stands, shared between the task that hears its states and those that
// act on them: the stream sends no video while interrupted, the watchdog ends a session never established.
enum class ConnectionPhase : std::uint8_t { Establishing, Connected, Interrupted };
using SharedConnectionPhase = std::shared_ptr<std::atomic<ConnectionPhase>>;
inline SharedConnectionPhase make_connection_phase() {
    return std::make_shared<std::atomic<ConnectionPhase>>(ConnectionPhase::Establishing);
}

struct LoadTrial {
    double p90_before_ms = 0;
    std::uint32_t height_before = 0;
    std::uint32_t height_after = 0;
};

struct EncoderLoadState {
    std::optional<LoadTrial> trial;
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> key;
    std::optional<runtime::Instant> hold_off_until;
    std::uint32_t back_offs = 0;
    bool quick_raise = false;
};

struct StreamControls {
    StreamControls() { keyframe_requested->store(true); }

    // The cells the host's RTP layers share with the stream and the exchange task; their meaning is
    // theirs. The keyframe request, the FlexFEC share and the lost-packet count below live in them.
    std::shared_ptr<path_feedback::LossProtectionCells> path = path_feedback::make_loss_protection_cells();
    std::atomic<std::uint32_t> target_fps{0};
    std::atomic<std::uint32_t> target_height{0};
    std::atomic<std::uint32_t> target_kbps{0};
    std::atomic<bool> prefer_h264{false};
    std::shared_ptr<std::atomic<bool>> keyframe_requested{path, &path->keyframe_request};
    std::atomic<std::uint32_t> monitor_choice{0};
    runtime::Notify reconfigure;
    runtime::Notify quality_changed;
    std::mutex stream_size_mutex;
    std::optional<StreamSize> stream_size;
    std::atomic<std::uint32_t> encoder_height_cap{0};
    std::mutex load_state_mutex;
    EncoderLoadState load_state;
    // The sizes the encoder kept up with; a session takes the process's store, others keep their own.
    std::shared_ptr<encoder_load::LimitsStore> limits_store = std::make_shared<encoder_load::LimitsStore>();
    // The further cells: the stream's own rate ceiling; the FlexFEC share and the lost-packet count
    // of the loss-protection layers; a flag of the stream.
    std::atomic<std::uint32_t> stream_rate_ceiling_kbps{0xFFFFFFFFu};
    std::shared_ptr<std::atomic<std::uint8_t>> flexfec_share{path, &path->flexfec_share};
    std::shared_ptr<std::atomic<std::uint32_t>> lost_packets{path, &path->lost_packets};
    std::atomic<bool> stream_flag{false};
};

struct VideoChannelState {
    std::mutex mutex;
    std::optional<ChannelHandle> video_channel;
    std::atomic<bool> video_on_channel{false};
    // The viewer's latest `video-transport` (under the mutex): it applies once the channel opens, even
    // when the ask came first.
    std::string asked_transport = "rtp";
    std::atomic<std::uint8_t> channel_fec_percent{0};  // one parity shard a block until the viewer reports
};

// The viewer's latest `control` channel; readers subscribe or borrow.
using ControlChannelWatch = runtime::WatchSender<std::optional<ChannelHandle>>;

struct LocalCandidate {
    records::IceCandidateInit candidate;
};
struct StateChange {
    rtc::peer_connection::PeerConnectionState state;
};
struct DataChannelArrived {
    ChannelHandle channel;
};
using PeerEvent = std::variant<LocalCandidate, StateChange, DataChannelArrived>;

}  // namespace quillmarsh::host::session
