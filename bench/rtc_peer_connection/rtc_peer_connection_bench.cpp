// Two peer connection cores on the simulated network, in virtual time: from the offer to both
// sides connected (ICE, DTLS, the data channels' association), in CPU time.
#include <benchmark/benchmark.h>

#include "peer_connection_core.hpp"
#include "quillmarsh/rtc/testing/sim_network.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

using rtc::testing::addr;

struct Side {
    Side(std::string_view local, std::shared_ptr<const dtls::Certificate> certificate)
        : address(addr(local)), core({}, {}, std::move(certificate), {{{0, address, {address.ip}}}, std::nullopt}) {
        core.set_channel_transport(std::make_shared<ChannelSender>([this](const auto& work) { work(core.secure()); }));
    }
    net::SocketAddress address;
    PeerConnectionCore core;
    std::size_t trickled = 0;
    std::vector<IceCandidate> candidates;
    bool connected = false;
};

void take_events(Side& side) {
    while (auto event = side.core.poll_event()) {
        if (auto* c = std::get_if<IceCandidateGathered>(&*event)) side.candidates.push_back(c->candidate);
        if (auto* s = std::get_if<ConnectionStateChanged>(&*event)) side.connected = s->state == PeerConnectionState::Connected;
    }
}

void trickle(Side& from, Side& to, Instant now) {
    for (; from.trickled < from.candidates.size(); ++from.trickled) (void)to.core.add_ice_candidate(*from.candidates[from.trickled].to_json(), now);
}

void BM_CoresConnectInVirtualTime(benchmark::State& state) {
    // Certificates are made once: their key generation is not the set-up being measured.
    auto viewer_certificate = *dtls::Certificate::generate();
    auto host_certificate = *dtls::Certificate::generate();
    for (auto _ : state) {
        runtime::VirtualClock clock;
        rtc::testing::SimNetwork net;
        net.follow(clock);
        Side viewer("10.0.0.1:5000", viewer_certificate), host("10.0.0.2:6000", host_certificate);
        net.attach(viewer.core, 0, viewer.address);
        net.attach(host.core, 0, host.address);
        net.after_step = [&] {
            take_events(viewer);
            take_events(host);
            if (host.core.remote_description()) trickle(viewer, host, net.now);
            if (viewer.core.remote_description()) trickle(host, viewer, net.now);
        };
        (void)viewer.core.create_data_channel("control", {});
        auto offer = viewer.core.create_offer({}, net.now);
        (void)viewer.core.set_local_description(*offer, net.now);
        (void)host.core.set_remote_description(*offer, net.now);
        auto answer = host.core.create_answer();
        (void)host.core.set_local_description(*answer, net.now);
        (void)viewer.core.set_remote_description(*answer, net.now);
        if (!net.run_until([&] { return viewer.connected && host.connected; }, std::chrono::seconds(10))) {
            state.SkipWithError("the cores did not connect");
            return;
        }
    }
}
BENCHMARK(BM_CoresConnectInVirtualTime)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillmarsh::rtc::peer_connection

BENCHMARK_MAIN();
