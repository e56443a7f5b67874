// Packets a second through the session's video path on one core: the peer connection's read chain
// with the FlexFEC receiver, the video track task (reorder, depacketize, statistics) and a sink that
// drops what it gets. A 1080p60 stream of about 20 Mbit/s; the path should carry at least ten times
// the ~10,000 packets a second of the 100 Mbit/s ceiling.
#include <benchmark/benchmark.h>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/rtc/peer_connection/fake_peer_connection.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"
#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "session/peer_setup.hpp"
#include "session/video_track.hpp"

namespace {

using namespace quillmarsh;
namespace pc = rtc::peer_connection;

constexpr std::uint32_t kVideo = 0x1234;
constexpr std::size_t kPictures = 600;
constexpr std::size_t kPictureBytes = 42'000;
const pc::RtpCodecCapability kH264{"video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};

class NullSink final : public viewer::ports::SessionSink {
public:
    void deliver_access_unit(viewer::ports::AccessUnit) override {
        ++units;
        arrived.notify_one();
    }
    void deliver_audio_packet(std::vector<std::uint8_t>, std::uint16_t) override {}
    void deliver_session_event(viewer::ports::SessionEvent) override {}
    void deliver_control_message(records::ControlMessage) override {}
    void report_unreachable(std::string) override {}
    std::size_t units = 0;
    runtime::Notify arrived;
};

std::vector<std::vector<rtc::rtp::RtpPacket>> stream() {
    rtc::rtp::Packetizer packetizer({.max_payload_size = 1180, .payload_type = 102, .ssrc = kVideo},
                                    std::make_unique<rtc::rtp::H264Payloader>());
    std::vector<std::vector<rtc::rtp::RtpPacket>> out;
    for (std::size_t i = 0; i < kPictures; ++i) {
        Bytes picture = {0, 0, 0, 1, static_cast<std::uint8_t>(i % 60 == 0 ? 0x65 : 0x41)};
        picture.resize(kPictureBytes);
        for (std::size_t b = 5; b < picture.size(); ++b) picture[b] = static_cast<std::uint8_t>((b * 13 + i) | 1);
        out.push_back(*packetizer.packetize(picture, 1500));
    }
    return out;
}

std::shared_ptr<pc::RemoteTrack> negotiated_track(pc::FakePeerConnection& viewer) {
    pc::PeerConnectionParts host_parts;
    (void)host_parts.media.register_codec({kH264, 102}, pc::MediaKind::Video);
    (void)pc::register_default_interceptors(host_parts.media, host_parts.interceptors);
    auto host = pc::FakePeerConnection::create(std::move(host_parts));
    (void)host->add_track(std::make_shared<pc::LocalTrack>(pc::TrackInit{pc::MediaKind::Video, "screen", "q", "screen", kH264, kVideo}));
    (void)viewer.add_transceiver(pc::MediaKind::Video, {rtc::sdp::Direction::RecvOnly});
    auto offer = viewer.create_offer();
    (void)viewer.set_local_description(*offer);
    (void)host->set_remote_description(*offer);
    auto answer = host->create_answer();
    (void)host->set_local_description(*answer);
    (void)viewer.set_remote_description(*pc::SessionDescriptionInit::answer(answer->sdp));
    while (auto event = viewer.events().try_recv()) {
        if (auto* added = std::get_if<pc::TrackAdded>(&*event)) return added->track;
    }
    return nullptr;
}

runtime::awaitable<void> run_path(benchmark::State* state) {
    const auto pictures = stream();
    viewer::session::SessionOptions options;
    auto recovered = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto parts = viewer::session::media_parts(options, {}, recovered);
    auto viewer_pc = pc::FakePeerConnection::create(std::move(*parts));
    auto track = negotiated_track(*viewer_pc);
    if (!track) {
        state->SkipWithError("no remote track");
        co_return;
    }
    auto sink = std::make_shared<NullSink>();
    viewer::session::LiveSession live;
    viewer::session::VideoContext context{.round_trip_tenths_ms = std::make_shared<std::atomic<std::uint32_t>>(0),
                                          .host_frame_age_tenths_ms = std::make_shared<std::atomic<std::uint32_t>>(viewer::session::kUnknown),
                                          .keyframe_wanted = live.keyframe_wanted,
                                          .recovered_counter = recovered,
                                          .requested_kbps = live.requested_kbps};
    runtime::spawn(viewer::session::video_track_task(track, sink, std::move(context))).detach();
    std::size_t next = 0, packets = 0;
    std::uint16_t seq = 0;
    std::uint32_t timestamp = 0;
    for (auto _ : *state) {
        const std::size_t before = sink->units;
        for (auto packet : pictures[next % kPictures]) {
            packet.header.sequence_number = seq++;
            packet.header.timestamp = timestamp;
            (void)viewer_pc->deliver_rtp(std::move(packet));
            ++packets;
        }
        timestamp += 1500;
        ++next;
        while (sink->units == before) co_await sink->arrived.notified();
    }
    state->counters["packets_per_second"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    viewer_pc->close_now();
}

void BM_SessionVideoPath(benchmark::State& state) {
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    rt.block_on(run_path(&state));
}
BENCHMARK(BM_SessionVideoPath)->Unit(benchmark::kMicrosecond);

}  // namespace
