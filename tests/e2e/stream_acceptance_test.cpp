// quillmarsh-host run with a synthetic display streams its live picture to a viewer on our peer
// connection: the viewer offers like the real one (H.264 with FlexFEC, NACK, PLI and transport-cc,
// audio), asks for its quality, and decodes what arrives. The picture's bar code carries the host's
// wall clock, so the decoded pictures show when and in what order they were captured.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "encode/support/av_decoder.hpp"
#include "support/reed_solomon_test_decoder.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"
#include "quillmarsh/rtc/rtp/rtcp_packet.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/stun_responder.hpp"
#include "quillmarsh/test_support/test_viewer.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test_support::TestViewer;
using test_support::ViewerGrant;
namespace ctl = records::control;
namespace fec = host::fec;
namespace pc = rtc::peer_connection;
namespace signal = records::signal;

constexpr std::uint32_t kClockWrap = 1u << 24;

// The host's wall clock as its bar code counts it.
std::uint32_t clock_ms_now() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count() % kClockWrap);
}

// How far `later` lies after `earlier` on the wrapping clock, negative when before.
std::int64_t clock_distance(std::uint32_t earlier, std::uint32_t later) {
    std::int64_t d = (std::int64_t{later} - earlier) % kClockWrap;
    if (d > kClockWrap / 2) d -= kClockWrap;
    if (d < -std::int64_t{kClockWrap / 2}) d += kClockWrap;
    return d;
}

// The bar code's milliseconds in a decoded luma plane: a white start cell, a black one, then 24 bits.
std::optional<std::uint32_t> read_bar_code(const host::testing::DecodedPicture& picture) {
    const std::uint32_t cell = std::max(4u, picture.width * 24 / 1920);
    if (picture.width / cell < 26 || picture.height < cell) return std::nullopt;
    auto white = [&](std::uint32_t i) { return picture.luma[std::size_t{cell / 2} * picture.width + i * cell + cell / 2] > 128; };
    if (!white(0) || white(1)) return std::nullopt;
    std::uint32_t ms = 0;
    for (std::uint32_t i = 2; i < 26; ++i) ms = ms << 1 | (white(i) ? 1u : 0u);
    return ms;
}

// Where the light square's centre is: the mean of its samples below the bar code's row.
std::optional<std::pair<double, double>> find_square(const host::testing::DecodedPicture& picture) {
    const std::uint32_t below_bar_code = 2 * std::max(4u, picture.width * 24 / 1920);
    double x_sum = 0, y_sum = 0, count = 0;
    for (std::uint32_t y = below_bar_code; y < picture.height; y += 4) {
        for (std::uint32_t x = 0; x < picture.width; x += 4) {
            if (picture.luma[std::size_t{y} * picture.width + x] < 200) continue;
            x_sum += x;
            y_sum += y;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return std::pair{x_sum / count, y_sum / count};
}

// A picture as the viewer saw it: its size, its bar code and when it was decoded.
struct SeenPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::uint32_t> bar_code;
    std::optional<std::pair<double, double>> square;
    std::uint32_t decoded_at = 0;  // on the bar code's clock
};

// Rebuilds access units from the H.264 track's packets (in order, as loopback delivers them) and
// decodes them.
class RtpPictures {
public:
    RtpPictures(std::shared_ptr<pc::RemoteTrack> track) : track_(std::move(track)) {}

    // Takes what has arrived; the pictures it completed.
    std::vector<SeenPicture> poll() {
        std::vector<SeenPicture> seen;
        while (auto event = track_->try_read()) {
            const rtc::rtp::RtpPacket& packet = event->packet;
            if (packet.header.payload_type != track_->codec().payload_type) continue;
            // A packet lost under load (the stack's NACK brings it later, out of order) spoils its
            // picture only; the decoder conceals the rest.
            if (last_sequence_ && static_cast<std::uint16_t>(*last_sequence_ + 1) != packet.header.sequence_number) {
                broken_ = true;
            }
            last_sequence_ = packet.header.sequence_number;
            auto bytes = depacketizer_.depacketize(packet.payload);
            if (!bytes) broken_ = true;
            if (bytes && !broken_) unit_.insert(unit_.end(), bytes->begin(), bytes->end());
            if (!packet.header.marker) continue;
            const bool spoiled = std::exchange(broken_, false);
            if (spoiled) {
                unit_.clear();
                ask_for_keyframe();
                continue;
            }
            // After a spoiled picture the decoder conceals from older references, which can show an
            // older bar code: as a viewer does, nothing counts again before the next keyframe.
            if (!keyed_ && !holds_idr(unit_)) {
                unit_.clear();
                continue;
            }
            keyed_ = true;
            for (auto& picture : decoder_.decode(unit_)) {
                seen.push_back({.width = picture.width,
                                .height = picture.height,
                                .bar_code = read_bar_code(picture),
                                .square = find_square(picture),
                                .decoded_at = clock_ms_now()});
            }
            unit_.clear();
        }
        return seen;
    }

    // Drops what has arrived, in whatever state it left the picture being built.
    void discard() {
        while (auto event = track_->try_read()) last_sequence_ = event->packet.header.sequence_number;
        unit_.clear();
        broken_ = false;
        ask_for_keyframe();
    }

private:
    static bool holds_idr(const std::vector<std::uint8_t>& unit) {
        for (std::size_t i = 0; i + 3 < unit.size(); ++i) {
            if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) return true;
        }
        return false;
    }

    void ask_for_keyframe() {
        keyed_ = false;
        (void)track_->write_rtcp({rtc::rtp::PictureLossIndication{.sender_ssrc = 0, .media_ssrc = track_->ssrc()}});
    }

    std::shared_ptr<pc::RemoteTrack> track_;
    rtc::rtp::H264Depacketizer depacketizer_;
    host::testing::AvDecoder decoder_{host::testing::Codec::H264};
    std::vector<std::uint8_t> unit_;
    std::optional<std::uint16_t> last_sequence_;
    bool broken_ = false;
    bool keyed_ = false;
};

// Rebuilds access units from `video-v1` shards, each block short of its first shard (a lost
// shard the parity must make up), and decodes them.
class ShardPictures {
public:
    explicit ShardPictures(std::shared_ptr<pc::DataChannel> channel) : channel_(std::move(channel)) {}

    std::vector<SeenPicture> poll() {
        std::vector<SeenPicture> seen;
        while (auto message = channel_->try_read()) {
            const std::vector<std::uint8_t>& m = message->data;
            if (m.size() != kShardMessageSize || m[0] != 1) {
                ++faults_;
                continue;
            }
            const std::uint32_t number = u32(m, 4);
            if (number != frame_number_) start_frame(number, m);
            if (!keyed_ && m[1] == 0) continue;  // nothing decodes before the first keyframe
            keyed_ = true;
            const std::uint8_t block = m[2], shard = m[22], data_shards = m[23], parity_shards = m[24];
            if (block >= blocks_.size() || shard >= data_shards + parity_shards) {
                ++faults_;
                continue;
            }
            Block& b = blocks_[block];
            if (b.shards.empty()) {
                b.data_shards = data_shards;
                b.shards.resize(data_shards + parity_shards);
            }
            if (shard == 0) continue;  // lost on the way
            b.shards[shard] = fec::Shard(m.begin() + kShardHeaderSize, m.end());
            if (complete()) {
                for (auto& picture : decoder_.decode(rebuild())) {
                    seen.push_back({.width = picture.width,
                                    .height = picture.height,
                                    .bar_code = read_bar_code(picture),
                                    .square = find_square(picture),
                                    .decoded_at = clock_ms_now()});
                }
                blocks_.clear();
            }
        }
        return seen;
    }

    int faults() const { return faults_; }

private:
    static constexpr std::size_t kShardHeaderSize = 28;
    static constexpr std::size_t kShardMessageSize = kShardHeaderSize + 1104;

    static std::uint32_t u32(const std::vector<std::uint8_t>& m, std::size_t at) {
        return std::uint32_t{m[at]} | std::uint32_t{m[at + 1]} << 8 | std::uint32_t{m[at + 2]} << 16 | std::uint32_t{m[at + 3]} << 24;
    }

    void start_frame(std::uint32_t number, const std::vector<std::uint8_t>& m) {
        frame_number_ = number;
        length_ = u32(m, 8);
        blocks_.assign(m[3], {});
    }

    // Every block holds all its shards but the lost one.
    bool complete() const {
        if (blocks_.empty()) return false;
        for (const Block& b : blocks_) {
            const auto present = std::count_if(b.shards.begin(), b.shards.end(), [](const auto& s) { return s.has_value(); });
            if (b.shards.empty() || static_cast<std::size_t>(present) + 1 < b.shards.size()) return false;
        }
        return true;
    }

    std::vector<std::uint8_t> rebuild() {
        std::vector<std::uint8_t> unit;
        for (const Block& b : blocks_) {
            auto data = host::testing::rebuild_data_shards(b.data_shards, b.shards);
            if (!data) {
                ++faults_;
                return {};
            }
            for (const auto& shard : *data) unit.insert(unit.end(), shard.begin(), shard.end());
        }
        unit.resize(std::min<std::size_t>(unit.size(), length_));
        return unit;
    }

    std::shared_ptr<pc::DataChannel> channel_;
    host::testing::AvDecoder decoder_{host::testing::Codec::H264};
    std::optional<std::uint32_t> frame_number_;
    std::uint32_t length_ = 0;
    bool keyed_ = false;
    struct Block {
        std::size_t data_shards = 0;
        std::vector<std::optional<fec::Shard>> shards;
    };
    std::vector<Block> blocks_;
    int faults_ = 0;
};

// What the viewer saw over a stretch of the stream.
struct StreamWatch {
    std::vector<SeenPicture> pictures;
    std::vector<ctl::Screen> screens;
    std::vector<ctl::HostVideo> reports;
};

// A stretch of the stream after the viewer asked for something: judged once it holds a picture
// captured after the asking, `pictures` pictures whose bar codes cover `host_ms` of the host's
// clock, and a host-video report naming `transport`. How long that takes is the machine's business
// (bench/ measures the rate and the latency).
struct Leg {
    const char* name;
    std::string transport;
    std::size_t pictures;
    std::int64_t host_ms;
    std::uint32_t asked_ms = clock_ms_now();

    bool fresh(const SeenPicture& picture) const { return picture.bar_code && clock_distance(asked_ms, *picture.bar_code) >= 0; }

    bool reached(const StreamWatch& seen) const {
        if (seen.pictures.size() < pictures) return false;
        const auto& first = seen.pictures.front().bar_code;
        const auto& last = seen.pictures.back().bar_code;
        if (!first || !last || clock_distance(*first, *last) < host_ms) return false;
        if (std::none_of(seen.pictures.begin(), seen.pictures.end(), [&](const SeenPicture& p) { return fresh(p); })) return false;
        return std::any_of(seen.reports.begin(), seen.reports.end(), [&](const ctl::HostVideo& r) { return r.transport == transport; });
    }
};

class StreamAcceptance : public test_support::LiveHostTest {
protected:
    // The paired host runs, and a viewer has its answer.
    void connect() {
        start_host(QUILLMARSH_HOST_PROGRAM);
        if (HasFatalFailure()) return;
        auto grant = ViewerGrant::issue(*backend, *device, "acceptance-stream-1");
        ASSERT_TRUE(grant) << grant.error().chain_text();
        auto joined = TestViewer::join(std::move(*grant));
        ASSERT_TRUE(joined) << joined.error().chain_text();
        viewer = std::move(*joined);
        auto offered = viewer->offer();
        ASSERT_TRUE(offered) << offered.error().chain_text();
        for (;;) {
            auto reply = viewer->next_signal(quillmarsh::testing::kEventDeadline);
            ASSERT_TRUE(reply.has_value()) << "no answer from the host";
            ASSERT_FALSE(std::holds_alternative<signal::Bye>(*reply) || std::holds_alternative<signal::Busy>(*reply))
                << records::serialize_signal_message(*reply);
            if (std::holds_alternative<signal::Answer>(*reply)) break;
        }
        ASSERT_TRUE(viewer->wait_channels_open(quillmarsh::testing::kEventDeadline)) << fmt::format("{}", fmt::join(viewer->errors(), "; "));
    }

    std::shared_ptr<pc::RemoteTrack> video_track() {
        std::shared_ptr<pc::RemoteTrack> found;
        test_support::eventually(
            [&] {
                for (const auto& added : viewer->remote_tracks()) {
                    if (added.track->kind() == pc::MediaKind::Video) found = added.track;
                }
                return found != nullptr;
            });
        return found;
    }

    void send_control(const records::ControlMessage& message) {
        auto sent = viewer->channel("control")->send_text(records::serialize_control_message(message));
        ASSERT_TRUE(sent) << sent.error().chain_text();
    }

    // Decodes the stream and reads the control channel until `leg` has what it needs to be judged,
    // or the event deadline has passed.
    template <class Pictures>
    StreamWatch watch(Pictures& pictures, const Leg& leg) {
        StreamWatch seen;
        const auto limit = std::chrono::steady_clock::now() + quillmarsh::testing::kEventDeadline;
        while (!leg.reached(seen) && std::chrono::steady_clock::now() < limit) {
            for (auto& picture : pictures.poll()) seen.pictures.push_back(picture);
            while (auto text = viewer->next_message("control", 0ms)) {
                auto message = records::deserialize_control_message(*text, json::kViewer);
                if (!message) continue;
                if (auto* screen = std::get_if<ctl::Screen>(&*message)) seen.screens.push_back(*screen);
                if (auto* report = std::get_if<ctl::HostVideo>(&*message)) seen.reports.push_back(*report);
            }
            std::this_thread::sleep_for(2ms);
        }
        return seen;
    }

    // The viewer says bye, then the host is told to stop.
    void leave_and_stop_host() {
        ASSERT_TRUE(viewer->send(viewer->bye()));
        EXPECT_TRUE(test_support::eventually([&] { return host_log().find("viewer left") != std::string::npos; }));
        viewer.reset();
        stop_host();
    }

    std::unique_ptr<TestViewer> viewer;
};

// The pictures of a leg are the synthetic display's, never from the future, in order, and keep
// coming: as many as the leg asks for, over as much of the host's clock, the last ones captured
// after the viewer asked, and the square moves.
void expect_live_pictures(const StreamWatch& seen, const Leg& leg) {
    SCOPED_TRACE(leg.name);
    ASSERT_GE(seen.pictures.size(), leg.pictures) << "too few pictures decoded";
    std::optional<std::uint32_t> first, last;
    for (const SeenPicture& picture : seen.pictures) {
        EXPECT_EQ(picture.width, 640u);
        EXPECT_EQ(picture.height, 360u);
        ASSERT_TRUE(picture.bar_code.has_value()) << "a picture without its bar code";
        EXPECT_GE(clock_distance(*picture.bar_code, picture.decoded_at), 0) << "a picture from the future";
        if (last) {
            EXPECT_GE(clock_distance(*last, *picture.bar_code), 0) << "the bar code went back";
        }
        if (!first) first = picture.bar_code;
        last = picture.bar_code;
    }
    EXPECT_GE(clock_distance(*first, *last), leg.host_ms) << "the picture did not move on";
    EXPECT_TRUE(leg.fresh(seen.pictures.back())) << "no picture captured after the viewer asked";
    const auto& from = seen.pictures.front().square;
    ASSERT_TRUE(from) << "no square in the picture";
    double farthest = 0;
    for (const SeenPicture& picture : seen.pictures) {
        ASSERT_TRUE(picture.square) << "no square in the picture";
        farthest = std::max(farthest, std::hypot(picture.square->first - from->first, picture.square->second - from->second));
    }
    EXPECT_GT(farthest, 20.0) << "the square stood still";
}

TEST_F(StreamAcceptance, TheSyntheticPictureArrivesOverRtpThenOnVideoV1ThenOverRtpAgain) {
    ASSERT_NO_FATAL_FAILURE(connect());
    auto track = video_track();
    ASSERT_TRUE(track) << "no video track";
    EXPECT_EQ(track->codec().capability.mime_type, "video/H264");
    const Leg rtp{.name = "RTP", .transport = "rtp", .pictures = 20, .host_ms = 3000};
    ASSERT_NO_FATAL_FAILURE(send_control(ctl::Quality{.max_height = 360, .max_fps = 60, .max_bitrate_kbps = 20000}));

    RtpPictures pictures(track);
    StreamWatch seen = watch(pictures, rtp);
    expect_live_pictures(seen, rtp);
    ASSERT_FALSE(seen.screens.empty()) << "no screen message";
    EXPECT_EQ(seen.screens.back(), (ctl::Screen{.width = 640, .height = 360}));
    ASSERT_FALSE(seen.reports.empty()) << "no host-video report";
    EXPECT_EQ(seen.reports.back().transport, "rtp");
    EXPECT_EQ(seen.reports.back().fec_percent, 10);


    // The viewer opens `video-v1` and moves the video there; the host answers with a keyframe.
    auto opened = viewer->peer()->create_data_channel("video-v1", pc::DataChannelInit{});
    ASSERT_TRUE(opened) << opened.error().chain_text();
    std::shared_ptr<pc::DataChannel> video_v1 = *opened;
    ASSERT_TRUE(test_support::eventually([&] { return video_v1->state() == pc::DataChannelState::Open; }));
    const Leg channel{.name = "video-v1", .transport = "datachannel", .pictures = 12, .host_ms = 1000};
    ASSERT_NO_FATAL_FAILURE(send_control(ctl::VideoTransport{.transport = "datachannel"}));
    ShardPictures shards(video_v1);
    const StreamWatch on_channel = watch(shards, channel);
    EXPECT_TRUE(channel.reached(on_channel)) << "the video did not move to the channel\n" << host_log();
    expect_live_pictures(on_channel, channel);
    EXPECT_EQ(shards.faults(), 0);
    ASSERT_FALSE(on_channel.reports.empty()) << "no host-video report";
    EXPECT_EQ(on_channel.reports.back().transport, "datachannel");
    EXPECT_TRUE(on_channel.reports.back().send_backlog_kb.has_value());

    // What RTP brought before the move is old by now.
    pictures.discard();
    const Leg rtp_again{.name = "RTP again", .transport = "rtp", .pictures = 8, .host_ms = 1000};
    ASSERT_NO_FATAL_FAILURE(send_control(ctl::VideoTransport{.transport = "rtp"}));
    const StreamWatch back = watch(pictures, rtp_again);
    expect_live_pictures(back, rtp_again);
    ASSERT_FALSE(back.reports.empty());
    EXPECT_EQ(back.reports.back().transport, "rtp");

    leave_and_stop_host();
}

}  // namespace
}  // namespace quillmarsh
