// The host's FlexFEC sender and the viewer's receiver in two whole peer connections on the simulated
// network, in virtual time, across an ICE restart: SRTP on both sides keeps its replay state per SSRC
// through the restart, so the repair stream has to go on numbering where it was.
#include <gtest/gtest.h>

#include <set>

#include <fmt/ranges.h>

#include "flexfec/flexfec_receiver.hpp"
#include "flexfec/flexfec_sender.hpp"
#include "quillmarsh/rtc/peer_connection/simulated_network.hpp"
#include "quillmarsh/rtc/testing/event_log.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/testing/co_assert.hpp"

namespace quillmarsh::viewer {
namespace {

using namespace std::chrono_literals;
namespace pc = rtc::peer_connection;
using rtc::testing::EventLog;

constexpr std::uint32_t kVideo = 0x0BADCAFE;
constexpr std::size_t kPacketsPerPicture = 4;
constexpr std::uint8_t kShare = 50;  // two repairs a picture

const pc::RtpCodecCapability kH264{"video/H264", 90000, 0,
                                   "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};

// What the viewer's chain saw first, right after SRTP: the repair packets' numbers; and the media
// packets the test loses there, as the network would, where no retransmission can bring them back.
struct Tap {
    std::vector<std::uint16_t> repairs;
    std::set<std::uint16_t> lose;
};

class TapLayer final : public rtc::rtp::Interceptor {
public:
    explicit TapLayer(std::shared_ptr<Tap> tap) : tap_(std::move(tap)) {}
    Result<void> handle_read(rtc::rtp::Message message, rtc::rtp::Instant now) override {
        if (message.is_rtp()) {
            const auto& header = message.rtp().header;
            if (header.payload_type == flexfec::kRepairPayloadType) tap_->repairs.push_back(header.sequence_number);
            else if (tap_->lose.erase(header.sequence_number) != 0) return {};
        }
        return Interceptor::handle_read(std::move(message), now);
    }

private:
    std::shared_ptr<Tap> tap_;
};

pc::PeerConnectionParts parts() {
    pc::PeerConnectionParts p;
    EXPECT_TRUE(p.media.register_codec({kH264, 102}, pc::MediaKind::Video));
    const pc::RtpCodecCapability repair{"video/flexfec-03", 90000, 0, "repair-window=10000000", {}};
    EXPECT_TRUE(p.media.register_codec({repair, flexfec::kRepairPayloadType}, pc::MediaKind::Video));
    return p;
}

pc::PeerConnectionParts host_parts(std::shared_ptr<host::path_feedback::LossProtectionCells> cells) {
    auto p = parts();
    p.interceptors.add([cells] { return std::make_unique<host::flexfec::FlexFecSender>(kVideo, cells); });
    EXPECT_TRUE(pc::register_default_interceptors(p.media, p.interceptors));
    return p;
}

pc::PeerConnectionParts viewer_parts(flexfec::RecoveredCounter recovered, std::shared_ptr<Tap> tap) {
    auto p = parts();
    EXPECT_TRUE(pc::register_default_interceptors(p.media, p.interceptors));
    p.interceptors.add([recovered] { return std::make_unique<flexfec::FlexFecReceiver>(recovered); });
    p.interceptors.add([tap] { return std::make_unique<TapLayer>(tap); });
    p.settings.srtp_replay_window = 4096;
    return p;
}

struct FromViewer {
    std::optional<pc::PeerEvent> event;
};
struct FromHost {
    std::optional<pc::PeerEvent> event;
};

struct Side {
    std::shared_ptr<pc::PeerConnection> pc;
    EventLog events;
    std::vector<pc::IceConnectionState> ice;
};

void take(Side& side, Side& other, pc::PeerEvent event) {
    if (auto* gathered = std::get_if<pc::IceCandidateGathered>(&event)) {
        auto init = gathered->candidate.to_json();
        ASSERT_TRUE(init);
        EXPECT_TRUE(other.pc->add_ice_candidate(*init));
    } else if (auto* changed = std::get_if<pc::IceConnectionStateChanged>(&event)) {
        side.ice.push_back(changed->state);
    }
    side.events.record(std::move(event));
}

// Both sides' events as their sessions take them, candidates handed across, until `done` holds (looked
// at every 10 ms as well, for what comes without an event); false when the limit (virtual time) passes or
// a side's events end first.
runtime::awaitable<bool> follow(Side& viewer, Side& host, std::function<bool()> done, runtime::Duration limit) {
    const auto end = runtime::now() + limit;
    while (!done()) {
        if (runtime::now() >= end) co_return false;
        auto next = co_await runtime::select(runtime::as<FromViewer>(viewer.pc->events().recv()),
                                             runtime::as<FromHost>(host.pc->events().recv()),
                                             runtime::sleep_until(std::min(end, runtime::now() + 10ms)));
        if (std::holds_alternative<runtime::Elapsed>(next)) continue;
        if (auto* from = std::get_if<FromViewer>(&next)) {
            if (!from->event) co_return false;
            take(viewer, host, std::move(*from->event));
        } else if (auto* from = std::get_if<FromHost>(&next)) {
            if (!from->event) co_return false;
            take(host, viewer, std::move(*from->event));
        }
    }
    co_return true;
}

runtime::awaitable<bool> negotiate(Side& viewer, Side& host, pc::OfferOptions options) {
    auto offer = viewer.pc->create_offer(options);
    if (!offer || !viewer.pc->set_local_description(*offer) || !host.pc->set_remote_description(*offer)) {
        co_return false;
    }
    auto answer = host.pc->create_answer();
    co_return answer && host.pc->set_local_description(*answer) && viewer.pc->set_remote_description(*answer);
}

// One picture of kPacketsPerPicture packets from `first`, its last marked; the sender's repairs follow it.
bool send_picture(const pc::LocalTrack& track, std::uint16_t first) {
    for (std::size_t i = 0; i < kPacketsPerPicture; ++i) {
        rtc::rtp::RtpPacket p;
        p.header.payload_type = 102;
        p.header.sequence_number = static_cast<std::uint16_t>(first + i);
        p.header.timestamp = 3000u * first;
        p.header.marker = i + 1 == kPacketsPerPicture;
        p.header.ssrc = kVideo;
        p.payload.assign(600 + i * 37, static_cast<std::uint8_t>(first + i));
        if (!track.write_rtp(p)) return false;
    }
    return true;
}

runtime::awaitable<void> repair_across_a_restart(pc::SimulatedNetwork* network) {
    auto cells = host::path_feedback::make_loss_protection_cells();
    cells->flexfec_share = kShare;
    auto recovered = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto tap = std::make_shared<Tap>();
    auto factory = network->factory();
    auto viewer_pc = co_await factory(viewer_parts(recovered, tap));
    auto host_pc = co_await factory(host_parts(cells));
    CO_ASSERT_TRUE(viewer_pc && host_pc);
    Side viewer{*viewer_pc, {}, {}}, host{*host_pc, {}, {}};
    const pc::TrackInit screen{pc::MediaKind::Video, "screen", "quillmarsh", "", kH264, kVideo};
    auto track = std::make_shared<pc::LocalTrack>(screen);
    CO_ASSERT_TRUE(host.pc->add_track(track));
    CO_ASSERT_TRUE(viewer.pc->add_transceiver(pc::MediaKind::Video, {rtc::sdp::Direction::RecvOnly}));
    CO_ASSERT_TRUE(co_await negotiate(viewer, host, {}));
    CO_ASSERT_TRUE(co_await follow(viewer, host, [&] {
        return viewer.events.state() == pc::PeerConnectionState::Connected &&
               host.events.state() == pc::PeerConnectionState::Connected && !viewer.events.tracks.empty();
    }, 10s));
    auto remote = viewer.events.tracks[0];
    std::set<std::uint16_t> received;
    const auto all_of = [&](std::uint16_t first, std::size_t count) {
        return [&, first, count] {
            while (auto e = remote->try_read()) received.insert(e->packet.header.sequence_number);
            for (std::size_t i = 0; i < count; ++i) {
                if (!received.contains(static_cast<std::uint16_t>(first + i))) return false;
            }
            return true;
        };
    };

    std::uint16_t next = 65'530;  // the media numbers wrap during the test
    for (int picture = 0; picture < 3; ++picture, next = static_cast<std::uint16_t>(next + kPacketsPerPicture)) {
        CO_ASSERT_TRUE(send_picture(*track, next));
    }
    CO_ASSERT_TRUE(co_await follow(viewer, host, all_of(65'530, 3 * kPacketsPerPicture), 2s));
    const std::size_t repairs_before = tap->repairs.size();
    EXPECT_EQ(repairs_before, 6u);

    const std::size_t viewer_states = viewer.ice.size(), host_states = host.ice.size();
    CO_ASSERT_TRUE(co_await negotiate(viewer, host, {.ice_restart = true}));
    const auto checked_again = [](const Side& side, std::size_t from) {
        bool checking = false;
        for (std::size_t i = from; i < side.ice.size(); ++i) {
            checking = checking || side.ice[i] == pc::IceConnectionState::Checking;
            if (checking && side.ice[i] == pc::IceConnectionState::Connected) return true;
        }
        return false;
    };
    CO_ASSERT_TRUE(co_await follow(viewer, host, [&] {
        return checked_again(viewer, viewer_states) && checked_again(host, host_states);
    }, 10s));

    // After the restart one media packet of the first picture is lost; only its repair can bring it.
    const std::uint16_t after = next;
    tap->lose.insert(static_cast<std::uint16_t>(after + 1));
    for (int picture = 0; picture < 3; ++picture, next = static_cast<std::uint16_t>(next + kPacketsPerPicture)) {
        CO_ASSERT_TRUE(send_picture(*track, next));
    }
    const bool whole = co_await follow(viewer, host, all_of(after, 3 * kPacketsPerPicture), 2s);
    EXPECT_TRUE(whole) << fmt::format("got {}", fmt::join(received, " "));
    EXPECT_EQ(recovered->load(), 1u);
    EXPECT_EQ(tap->repairs.size(), repairs_before + 6) << fmt::format("{}", fmt::join(tap->repairs, " "));
    for (std::size_t i = 1; i < tap->repairs.size(); ++i) {
        EXPECT_EQ(tap->repairs[i], static_cast<std::uint16_t>(tap->repairs[i - 1] + 1))
            << "repair " << i << " of " << fmt::format("{}", fmt::join(tap->repairs, " "));
    }

    co_await viewer.pc->close();
    co_await host.pc->close();
}

TEST(RepairAfterRestart, TheRepairStreamNumbersOnAndRepairsALossAfterAnIceRestart) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime runtime({.worker_threads = 0});
    pc::SimulatedNetwork network({.latency = 20ms});
    runtime.block_on(repair_across_a_restart(&network));
}

}  // namespace
}  // namespace quillmarsh::viewer
