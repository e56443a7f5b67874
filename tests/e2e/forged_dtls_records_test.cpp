// quillmarsh-host streaming to a viewer meets DTLS records forged from the viewer's own address and
// port, sent through the viewer's live ICE socket: a protected record too short for any cipher, an
// alert of the same kind, and a full-length record that fails authentication. Each is discarded: the
// pictures go on, the host's transport stays up and the session is not ended.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quillmarsh/rtc/net/udp_socket.hpp"
#include "quillmarsh/test_support/streaming_viewer_test.hpp"
#include "quillmarsh/test_support/tapped_socket.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test_support::TestViewer;
namespace net = rtc::net;
namespace pc = rtc::peer_connection;

constexpr std::size_t kRecordHeaderSize = 13;

// What the viewer's DTLS sends show: the socket and address they leave by, and the highest record
// number of the protected epoch, so that a forged record carries one the host has not seen yet.
class DtlsTap {
public:
    void saw(net::UdpSocket& socket, std::span<const std::uint8_t> bytes, const net::SocketAddress& to) {
        if (bytes.size() < kRecordHeaderSize || bytes[0] < 20 || bytes[0] > 63) return;
        std::lock_guard lock(mutex_);
        handle_ = socket.native_handle();
        peer_ = to;
        if (bytes[3] != 0 || bytes[4] != 1) return;
        std::uint64_t sequence = 0;
        for (std::size_t i = 5; i < 11; ++i) sequence = sequence << 8 | bytes[i];
        sequence_ = std::max(sequence_, sequence);
    }

    // A protected record of `content_type` with `body`, numbered after what the viewer sent.
    std::vector<std::uint8_t> forge(std::uint8_t content_type, std::span<const std::uint8_t> body) {
        std::lock_guard lock(mutex_);
        const std::uint64_t sequence = ++sequence_;
        std::vector<std::uint8_t> record{content_type, 0xfe, 0xfd, 0x00, 0x01};
        for (int shift = 40; shift >= 0; shift -= 8) record.push_back(static_cast<std::uint8_t>(sequence >> shift));
        record.push_back(static_cast<std::uint8_t>(body.size() >> 8));
        record.push_back(static_cast<std::uint8_t>(body.size()));
        record.insert(record.end(), body.begin(), body.end());
        return record;
    }

    // Sends `datagram` from the viewer's socket to where its DTLS goes, beside the stack's own sends.
    Result<void> send(std::span<const std::uint8_t> datagram) {
        std::lock_guard lock(mutex_);
        if (!peer_) return fail("the viewer sent no DTLS yet");
        sockaddr_storage name{};
        const unsigned length = peer_->to_sockaddr(name);
        if (::sendto(handle_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&name), length) < 0) {
            return fail(fmt::format("could not send to {}: {}", *peer_, std::strerror(errno)));
        }
        return {};
    }

    bool ready() {
        std::lock_guard lock(mutex_);
        return peer_ && sequence_ > 0;
    }

private:
    std::mutex mutex_;
    int handle_ = -1;
    std::optional<net::SocketAddress> peer_;
    std::uint64_t sequence_ = 0;
};

// Whole pictures (video packets with the marker) that reached the viewer since the last call.
std::size_t take_pictures(const TestViewer& viewer) {
    std::size_t pictures = 0;
    for (const auto& added : viewer.remote_tracks()) {
        if (added.track->kind() != pc::MediaKind::Video) continue;
        while (auto event = added.track->try_read()) pictures += event->packet.header.marker ? 1 : 0;
    }
    return pictures;
}

// The host's log lines of a transport, peer connection or session that ended.
std::vector<std::string> endings(const std::string& log) {
    std::vector<std::string> found;
    for (const char* line : {"dtls transport failed", "peer connection failed", "peer connection closed", "session ended"}) {
        if (log.find(line) != std::string::npos) found.emplace_back(line);
    }
    return found;
}

std::vector<std::uint8_t> random_bytes(std::size_t size) {
    std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(generator));
    return bytes;
}

struct Forgery {
    const char* name;
    std::uint8_t content_type;
    std::vector<std::uint8_t> body;
};

using ForgedDtlsRecords = test_support::StreamingViewerTest;

TEST_F(ForgedDtlsRecords, EachIsDiscardedAndThePicturesGoOn) {
    auto tap = std::make_shared<DtlsTap>();
    ASSERT_NO_FATAL_FAILURE(connect_viewer(
        QUILLMARSH_HOST_PROGRAM, "forged-dtls-records",
        {.socket_wrapper = test_support::tapped_sockets(
             {.sent = [tap](net::UdpSocket& socket, std::span<const std::uint8_t> bytes, const net::SocketAddress& to) { tap->saw(socket, bytes, to); }})}));
    std::size_t before = 0;
    ASSERT_TRUE(test_support::eventually([&] { return (before += take_pictures(*viewer)) > 0 && tap->ready(); }))
        << "no picture before the forgeries\n" << host_log();

    const Forgery forgeries[] = {
        {"application data shorter than any cipher's overhead", 23, {0x00, 0x00}},
        {"an alert shorter than any cipher's overhead", 21, {0x02, 0x0a}},
        {"full-length application data that fails authentication", 23, random_bytes(120)},
    };
    for (const Forgery& forgery : forgeries) {
        SCOPED_TRACE(forgery.name);
        const auto record = tap->forge(forgery.content_type, forgery.body);
        ASSERT_TRUE(tap->send(record));
        // Pictures of a second and more after the forgery: a host that failed its transport on it
        // would have ended the session within milliseconds.
        std::size_t after = 0;
        ASSERT_TRUE(test_support::eventually([&] { return (after += take_pictures(*viewer)) >= 60; }, 20s))
            << after << " pictures after the forgery\n" << host_log();
        EXPECT_EQ(viewer->connection_state(), pc::PeerConnectionState::Connected) << fmt::format("{}", fmt::join(viewer->errors(), "; "));
        ASSERT_EQ(endings(host_log()), std::vector<std::string>{}) << host_log();
    }

    leave_and_stop_host();
}

}  // namespace
}  // namespace quillmarsh
