#include "support/session_fixture.hpp"

#include <gtest/gtest.h>

#include "support/stalling_peer_connection.hpp"

namespace quillmarsh::viewer::session::testing {
namespace {

namespace pc = rtc::peer_connection;

runtime::awaitable<void> record_outbound(runtime::Receiver<records::SignalMessage> outbound,
                                         std::shared_ptr<std::vector<SentSignal>> sent) {
    for (;;) {
        auto message = co_await outbound.recv();
        if (!message) co_return;
        sent->push_back({runtime::now(), std::move(*message)});
    }
}

pc::PeerConnectionParts host_parts() {
    pc::PeerConnectionParts parts;
    const pc::RtpCodecCapability h264{"video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};
    EXPECT_TRUE(parts.media.register_codec({h264, 102}, pc::MediaKind::Video));
    EXPECT_TRUE(parts.media.register_codec({{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1;stereo=1", {}}, 111},
                                           pc::MediaKind::Audio));
    EXPECT_TRUE(pc::register_default_interceptors(parts.media, parts.interceptors));
    return parts;
}

runtime::awaitable<Result<std::shared_ptr<pc::PeerConnection>>> wrap_stalling(SessionEnv& env, pc::PeerConnectionParts parts) {
    env.pc = pc::FakePeerConnection::create(std::move(parts));
    co_return std::make_shared<StallingPeerConnection>(env.pc);
}

}  // namespace

std::vector<ports::SessionEvent> RecordingSink::story() const {
    std::lock_guard lock(mutex);
    std::vector<ports::SessionEvent> out;
    for (const auto& [at, e] : events) {
        if (!std::holds_alternative<ports::event::Transfer>(e)) out.push_back(e);
    }
    return out;
}

std::optional<std::string> RecordingSink::ended() const {
    std::lock_guard lock(mutex);
    for (const auto& [at, e] : events) {
        if (const auto* ended = std::get_if<ports::event::Ended>(&e)) return ended->reason;
    }
    return std::nullopt;
}

std::string SessionEnv::offer_sdp(bool latest) const {
    std::string sdp;
    for (const auto& s : *sent) {
        if (const auto* offer = std::get_if<records::signal::Offer>(&s.message)) {
            sdp = offer->sdp;
            if (!latest) break;
        }
    }
    return sdp;
}

signal::SignalChannel SessionEnv::new_signaling() {
    auto [to_tx, to_rx] = runtime::unbounded<records::SignalMessage>();
    auto [from_tx, from_rx] = runtime::unbounded<records::SignalMessage>();
    from_host = std::move(from_tx);
    runtime::spawn(record_outbound(std::move(to_rx), sent)).detach();
    return signal::SignalChannel{.grant = {}, .cipher = nullptr, .to_host = std::move(to_tx), .from_host = std::move(from_rx)};
}

void SessionEnv::answer(bool tracks, bool latest) {
    auto host = pc::FakePeerConnection::create(host_parts());
    if (tracks) {
        const pc::RtpCodecCapability h264{"video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};
        const pc::RtpCodecCapability opus{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1;stereo=1", {}};
        ASSERT_TRUE(host->add_track(std::make_shared<pc::LocalTrack>(pc::TrackInit{pc::MediaKind::Video, "screen", "quillmarsh", "screen", h264, kVideoSsrc})));
        ASSERT_TRUE(host->add_track(std::make_shared<pc::LocalTrack>(pc::TrackInit{pc::MediaKind::Audio, "audio", "quillmarsh", "audio", opus, kAudioSsrc})));
    }
    auto offer = pc::SessionDescriptionInit::offer(offer_sdp(latest));
    ASSERT_TRUE(offer) << offer.error().chain_text();
    ASSERT_TRUE(host->set_remote_description(std::move(*offer)));
    auto answer = host->create_answer();
    ASSERT_TRUE(answer) << answer.error().chain_text();
    ASSERT_TRUE(host->set_local_description(*answer));
    host_says(records::signal::Answer{.from = "host", .session_id = "s1", .sdp = answer->sdp});
}

SessionOptions test_options(bool hevc) {
    SessionOptions options;
    options.request.fps = 60;
    options.hevc_offered = hevc;
    return options;
}

runtime::awaitable<void> start_session(SessionEnv& env, SessionOptions options, bool stall_close) {
    auto [to_tx, to_rx] = runtime::unbounded<records::SignalMessage>();
    auto [from_tx, from_rx] = runtime::unbounded<records::SignalMessage>();
    env.from_host = std::move(from_tx);
    runtime::spawn(record_outbound(std::move(to_rx), env.sent)).detach();
    SetupInputs inputs{.options = std::move(options),
                       .session_id = "s1",
                       .ice_servers = env.ice_servers,
                       .tunnels = std::move(env.tunnels),
                       .signaling = SignalingLink{.to_host = std::move(to_tx),
                                                  .from_host = std::move(from_rx),
                                                  .reopen_possible = env.reopen_possible,
                                                  .reopen = env.reopen},
                       .sink = env.sink,
                       .factory = pc::FakePeerConnection::factory([&env](std::shared_ptr<pc::FakePeerConnection> made) { env.pc = made; })};
    if (env.factory) inputs.factory = env.factory;
    if (stall_close) {
        inputs.factory = [&env](pc::PeerConnectionParts parts) -> runtime::awaitable<Result<std::shared_ptr<pc::PeerConnection>>> {
            return wrap_stalling(env, std::move(parts));
        };
    }
    env.started_at = runtime::now();
    auto setting_up = setup_peer_connection(std::move(inputs));
    auto started = co_await std::move(setting_up);
    EXPECT_TRUE(started) << started.error().chain_text();
    if (started) env.session = std::move(*started);
    co_await runtime::sleep(std::chrono::milliseconds(1));  // the recorder takes hello and offer
}

runtime::awaitable<void> until_ended(SessionEnv& env, runtime::Duration limit) {
    const auto deadline = runtime::now() + limit;
    while (!env.sink->ended() && runtime::now() < deadline) co_await runtime::sleep(std::chrono::milliseconds(50));
}

}  // namespace quillmarsh::viewer::session::testing
