// A session from start_session on the real stack, answered as the agent answers, with a viewer
// peer on loopback: the control, input and motion channels end to end, into a recording worker.

#include <gtest/gtest.h>

#include "agent/session_answer.hpp"
#include "input/input_service.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/record.hpp"
#include "udp_binding.hpp"
#include "quillmarsh/rtc/net/udp_socket.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/rtc/stun/message.hpp"
#include "quillmarsh/rtc/testing/event_log.hpp"
#include "quillmarsh/rtc/testing/until.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/co_assert.hpp"
#include "session/session_factory.hpp"
#include "support/recording_input_worker.hpp"
#include "support/scoped_env.hpp"
#include "support/simulated_displays.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
namespace pc = rtc::peer_connection;
namespace net = rtc::net;
namespace in = records::input;
using rtc::testing::EventLog;
using rtc::testing::until;

const pc::RtpCodecCapability kH264{"video/H264", 90000, 0,
                                   "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};

pc::PeerConnectionParts viewer_parts() {
    pc::PeerConnectionParts parts;
    EXPECT_TRUE(parts.media.register_codec({kH264, 102}, pc::MediaKind::Video));
    EXPECT_TRUE(parts.media.register_codec({{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1", {}}, 111}, pc::MediaKind::Audio));
    EXPECT_TRUE(pc::register_default_interceptors(parts.media, parts.interceptors));
    parts.settings.bind_addresses = {"127.0.0.1:0"};
    parts.settings.mdns_mode = pc::MdnsMode::Disabled;
    return parts;
}

rt::awaitable<void> keep_signal(std::shared_ptr<std::vector<records::SignalMessage>> kept, records::SignalMessage signal) {
    kept->push_back(std::move(signal));
    co_return;
}

// Reads the viewer's side of a channel until a message of `type` arrives (5 s at most).
rt::awaitable<std::optional<json::Value>> next_of(const std::shared_ptr<pc::DataChannel>& channel, std::string type) {
    const auto end = rt::now() + 5s;
    while (rt::now() < end) {
        auto read = co_await rt::timeout(end - rt::now(), channel->read());
        if (!read || !*read) co_return std::nullopt;
        auto value = json::parse(std::string_view(reinterpret_cast<const char*>((*read)->data.data()), (*read)->data.size()));
        if (!value) continue;
        for (const char* tag : {"type", "t"}) {
            const json::Value* member = value->find(tag);
            if (member != nullptr && member->as_string() != nullptr && *member->as_string() == type) co_return std::move(*value);
        }
    }
    co_return std::nullopt;
}

struct Acceptance {
    testing::RecordingInputWorker worker;
    testing::SimulatedDisplays displays;
    port_mapping::PortMappingState port_state;
    log::Capture capture{log::Filter(log::Level::Info)};
};

rt::awaitable<void> stun_responder(std::shared_ptr<net::UdpSocket> socket) {
    net::UdpSocket* raw = socket.get();
    std::function<void(Result<net::Datagram>)> serve = [raw, &serve](Result<net::Datagram> d) {
        if (!d) return;
        if (auto request = rtc::stun::Message::parse(d->bytes); request && request->cls() == rtc::stun::Class::Request) {
            auto response = rtc::stun::Message::response_to(*request, rtc::stun::Class::Success);
            response.add_xor_address(rtc::stun::attr::kXorMappedAddress, d->from);
            (void)raw->send_to(response.encode(std::nullopt, true), d->from);
        }
        raw->async_receive(serve);
    };
    socket->async_receive(serve);
    co_await rt::sleep(1h);
}

rt::awaitable<void> session_over_loopback(Acceptance& a) {
    auto executor = co_await boost::asio::this_coro::executor;
    auto stun_socket = *net::bind_udp(executor, *net::SocketAddress::parse("127.0.0.1:0"));
    auto stun = rt::spawn(stun_responder(stun_socket));
    auto free_socket = *net::bind_udp(executor, *net::SocketAddress::parse("127.0.0.1:0"));
    const std::uint16_t free_port = free_socket->local_address()->port;
    free_socket->close();

    auto service = input::spawn_input_thread(a.worker.worker());
    CO_ASSERT_TRUE(service);
    auto system = HostPortProbes::system();
    SessionServices services{
        .create_peer = [](pc::PeerConnectionParts parts) { return pc::create_peer_connection(std::move(parts)); },
        .port_state = &a.port_state,
        .port_probes = HostPortProbes{.local_ipv4 = [] { return net::IpAddress::parse("127.0.0.1"); },
                                      .try_bind = system.try_bind,
                                      .port = free_port},
        .bind_addresses = [] { return std::vector<std::string>{}; },
        .stun_urls = {fmt::format("stun:127.0.0.1:{}", stun_socket->local_address()->port)},
        .loss_protection = nullptr,
        .switches = [] { return SessionSwitches{.software_encoder = true, .disable_hevc = true, .synthetic = true}; },
        .displays = &a.displays,
        .controllers_available = [] { return false; },
        .packaged = [] { return false; },
    };
    auto [signal_tx, signal_rx] = rt::bounded<records::SignalMessage>(64);
    auto [end_tx, end_rx] = rt::bounded<std::string>(4);
    ports::SessionStart start{.caps = {.max_fps = 60, .max_height = 1080, .codecs = {"h264"}, .user_agent = "test"},
                              .session_id = "s1",
                              .limits = {.max_fps = 60, .max_height = 2160, .max_bitrate_kbps = 10000},
                              .signal_out = signal_tx,
                              .session_ended = end_tx,
                              .input = *service};
    auto factory = session_factory(services);
    auto starting = factory->start_session(std::move(start));
    auto started = co_await std::move(starting);
    CO_ASSERT_TRUE(started);
    ports::HostSession session{.id = "s1", .driver = std::move(*started)};

    auto viewer_made = co_await pc::create_peer_connection(viewer_parts());
    CO_ASSERT_TRUE(viewer_made);
    auto viewer = *viewer_made;
    CO_ASSERT_TRUE(viewer->add_transceiver(pc::MediaKind::Video, {rtc::sdp::Direction::RecvOnly}));
    CO_ASSERT_TRUE(viewer->add_transceiver(pc::MediaKind::Audio, {rtc::sdp::Direction::RecvOnly}));
    auto control = *viewer->create_data_channel("control");
    auto input = *viewer->create_data_channel("input");
    auto motion = *viewer->create_data_channel("motion-v1", pc::DataChannelInit{.ordered = false, .max_retransmits = 0});
    auto offer = viewer->create_offer();
    CO_ASSERT_TRUE(offer && viewer->set_local_description(*offer));
    auto answers = std::make_shared<std::vector<records::SignalMessage>>();
    agent::DeliverSignal deliver = [answers](records::SignalMessage signal) { return keep_signal(answers, std::move(signal)); };
    auto answering = agent::answer_offer(session, offer->sdp, deliver);
    auto answered = co_await std::move(answering);
    CO_ASSERT_TRUE(answered && answers->size() == 1u);
    const auto* answer = std::get_if<records::signal::Answer>(&answers->front());
    CO_ASSERT_TRUE(answer != nullptr);
    CO_ASSERT_TRUE(viewer->set_remote_description(*pc::SessionDescriptionInit::answer(answer->sdp)));

    // Candidates both ways until the viewer's three channels are open.
    EventLog viewer_events;
    std::size_t from_viewer = 0;
    const auto deadline = rt::now() + 15s;
    while (viewer_events.opened.size() < 3 && rt::now() < deadline) {
        viewer_events.take(*viewer);
        while (auto signal = signal_rx.try_recv()) {
            const auto* ice = std::get_if<records::signal::Ice>(&*signal);
            if (ice == nullptr) continue;
            const records::IceCandidateInit* init = &ice->candidate;
            (void)viewer->add_ice_candidate(pc::IceCandidateInit{init->candidate, init->sdp_mid, init->sdp_m_line_index,
                                                                 init->username_fragment, std::nullopt});
        }
        for (; from_viewer < viewer_events.candidates.size(); ++from_viewer) {
            auto init = viewer_events.candidates[from_viewer].to_json();
            if (!init) continue;
            records::IceCandidateInit candidate{init->candidate, init->sdp_mid, init->sdp_mline_index, init->username_fragment};
            co_await session.driver->add_remote_candidate(std::move(candidate));
        }
        co_await rt::sleep(2ms);
    }
    CO_ASSERT_TRUE(viewer_events.opened.size() >= 3u);

    // control: the offer, a ping, a quality change.
    CO_ASSERT_TRUE(co_await next_of(control, "stream-config"));
    CO_ASSERT_TRUE(control->send_text(R"({"type":"ping","sentAt":7.5})"));
    auto pong = co_await next_of(control, "pong");
    CO_ASSERT_TRUE(pong);
    EXPECT_EQ(pong->find("sentAt")->to_double(), 7.5);
    CO_ASSERT_TRUE(control->send_text(R"({"type":"quality","maxHeight":720,"maxFps":30,"maxBitrateKbps":3000,"reason":"bandwidth"})"));
    EXPECT_TRUE(co_await until([&] { return a.capture.contains("viewer changes the stream size"); }, 30s));

    // input and motion, in the viewer's order.
    // The channel never retransmits: the sample goes again until it arrived; repeats count once.
    for (int i = 0; i < 100 && a.worker.events().empty(); ++i) {
        CO_ASSERT_TRUE(motion->send_text(R"({"t":"motion","epoch":0,"seq":1,"mode":"absolute","x":0.5,"y":0.25})"));
        co_await rt::sleep(50ms);
    }
    CO_ASSERT_TRUE(input->send_text(R"({"t":"input-edge","epoch":0,"event":{"t":"mw","dx":0,"dy":80}})"));
    CO_ASSERT_TRUE(input->send_text(R"({"t":"kd","code":"KeyA","key":"a"})"));
    CO_ASSERT_TRUE(input->send_text(R"({"t":"ku","code":"KeyA","key":"a"})"));
    CO_ASSERT_TRUE(input->send_text(R"({"t":"md","b":0,"x":0.5,"y":0.25})"));
    CO_ASSERT_TRUE(input->send_text(R"({"t":"mu","b":0,"x":0.5,"y":0.25})"));
    CO_ASSERT_TRUE(input->send_text(R"({"t":"probe","sentAt":99.5})"));
    auto ack = co_await next_of(input, "input-ack");
    CO_ASSERT_TRUE(ack);
    EXPECT_EQ(ack->find("sentAt")->to_double(), 99.5);
    EXPECT_EQ(ack->find("injectMs")->to_double(), 0.25);
    const std::vector<records::InputMessage> expected{in::MouseMove{0.5, 0.25}, in::Wheel{0, 80}, in::KeyDown{"KeyA", "a"},
                                                      in::KeyUp{"KeyA", "a"}, in::MouseDown{0, 0.5, 0.25}, in::MouseUp{0, 0.5, 0.25}};
    EXPECT_EQ(a.worker.events(), expected);

    (*service)->publish_gamepad(ports::gamepad_result::Ready{0, 1});
    auto pad = co_await next_of(input, "gamepad");
    CO_ASSERT_TRUE(pad);
    EXPECT_EQ(*pad->find("state")->as_string(), "ready");

    // Closing `input` ends its log; later motion only counts.
    input->close();
    EXPECT_TRUE(co_await until([&] { return a.capture.contains("input channel closed: 6 packets, 5 accepted events"); }, 30s));
    CO_ASSERT_TRUE(motion->send_text(R"({"t":"motion","epoch":1,"seq":1,"mode":"absolute","x":0.9,"y":0.9})"));
    co_await rt::sleep(200ms);
    EXPECT_EQ(a.worker.events().size(), expected.size());

    co_await session.driver->close();
    session.driver.reset();
    co_await viewer->close();
    stun_socket->close();
    co_await rt::sleep(10ms);
    stun.abort();
}

TEST(SessionChannelsAcceptance, AViewerSteersTheHostOverTheRealStackOnLoopback) {
    testing::ScopedEnv synthetic("QUILLMARSH_SYNTHETIC", "1");
    Acceptance a;
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(session_over_loopback(a));
    EXPECT_TRUE(a.capture.contains("input channel attached"));
}

}  // namespace
}  // namespace quillmarsh::host::session
