// quillmarsh-host streaming to a viewer whose path lost one video packet, and every copy of it, until
// hundreds of newer packets had come: asked for then, as a viewer asks on a path that loses its
// retransmissions too, the host still sends it again under its own number.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "quillmarsh/rtc/rtp/rtcp_packet.hpp"
#include "quillmarsh/test_support/streaming_viewer_test.hpp"
#include "quillmarsh/test_support/tapped_socket.hpp"

namespace quillmarsh {
namespace {

namespace net = rtc::net;
namespace pc = rtc::peer_connection;

constexpr std::uint8_t kVideoPayloadType = 102;  // the test viewer's H.264
// Video packets before the lost one, and how many newer ones come before its copies get through:
// far more than the 64 the host's own SRTP once let it send again, far fewer than the 1024 it keeps.
constexpr std::uint32_t kBefore = 200, kNewerBeforeAsking = 300, kNewerAtMost = 900;

// Loses one video packet, and every copy of it until enough newer ones came.
class LatePacketPath {
public:
    bool lost(const net::Datagram& datagram) {
        const auto& b = datagram.bytes;
        if (b.size() < 12 || (b[0] & 0xC0) != 0x80 || (b[1] & 0x7F) != kVideoPayloadType) return false;
        const auto seq = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
        std::lock_guard lock(mutex_);
        if (!target_) {
            if (++before_ < kBefore) return false;
            target_ = seq;
            ssrc_ = static_cast<std::uint32_t>(b[8]) << 24 | b[9] << 16 | b[10] << 8 | b[11];
            return true;
        }
        if (seq == *target_) return newer_ < kNewerBeforeAsking;
        ++newer_;
        return false;
    }

    std::optional<std::uint16_t> target() const {
        std::lock_guard lock(mutex_);
        return target_;
    }
    std::uint32_t ssrc() const {
        std::lock_guard lock(mutex_);
        return ssrc_;
    }
    std::uint32_t newer() const {
        std::lock_guard lock(mutex_);
        return newer_;
    }

private:
    mutable std::mutex mutex_;
    std::uint32_t before_ = 0, newer_ = 0, ssrc_ = 0;
    std::optional<std::uint16_t> target_;
};

using LateRetransmission = test_support::StreamingViewerTest;

TEST_F(LateRetransmission, AVideoPacketAskedForAfterHundredsOfNewerOnesStillArrives) {
    auto path = std::make_shared<LatePacketPath>();
    ASSERT_NO_FATAL_FAILURE(connect_viewer(
        QUILLMARSH_HOST_PROGRAM, "late-retransmission",
        {.socket_wrapper = test_support::tapped_sockets({.lost = [path](const net::Datagram& d) { return path->lost(d); }})}));
    ASSERT_TRUE(test_support::eventually([&] { return path->newer() >= kNewerBeforeAsking; }))
        << "the host sent " << path->newer() << " video packets after the lost one\n" << host_log();

    std::shared_ptr<pc::RemoteTrack> video;
    for (const auto& added : viewer->remote_tracks()) {
        if (added.track->kind() == pc::MediaKind::Video) video = added.track;
    }
    ASSERT_TRUE(video);
    const std::uint16_t target = *path->target();
    const std::vector<std::uint16_t> lost{target};
    const rtc::rtp::GenericNack nack{.sender_ssrc = 0, .media_ssrc = path->ssrc(), .pairs = rtc::rtp::GenericNack::pairs_for(lost)};
    bool arrived = false;
    (void)test_support::eventually([&] {
        while (auto event = video->try_read()) arrived = arrived || event->packet.header.sequence_number == target;
        if (arrived || path->newer() > kNewerAtMost) return true;
        (void)video->write_rtcp({nack});
        return false;
    }, quillmarsh::testing::kEventDeadline, std::chrono::milliseconds(20));
    EXPECT_TRUE(arrived) << "video packet " << target << " never came again, asked for from " << kNewerBeforeAsking
                         << " newer packets on until " << path->newer() << "\n" << host_log();

    leave_and_stop_host();
}

}  // namespace
}  // namespace quillmarsh
