// Feeds arbitrary bytes to everything that reads what a peer or a server sends: the packet handling of
// one long-lived agent (with live pairs, a TURN allocation under way and an mDNS query out), TURN
// client, mDNS answers and candidate lines.
#include <cstdint>
#include <string_view>

#include "quillmarsh/rtc/ice/agent.hpp"

using namespace quillmarsh::rtc;

namespace {

const auto kLocal = *net::SocketAddress::parse("127.0.0.1:5000");
const auto kRemote = *net::SocketAddress::parse("127.0.0.2:6000");
const auto kTurnServer = *net::SocketAddress::parse("127.0.0.3:3478");

ice::Agent& agent(Instant now) {
    static ice::Agent* agent = [&] {
        ice::AgentConfig config;
        config.credentials = ice::Credentials{"ufrag", "passwordpasswordpassword"};
        config.turn_servers = {{kTurnServer, "u", "p"}};
        auto* a = new ice::Agent(config);
        a->add_socket({1, kLocal, {kLocal.ip}}, now);
        a->set_mdns_socket(2);
        a->set_remote_credentials({"other", "otherpasswordotherpassword"}, now);
        (void)a->add_remote_candidate(*ice::Candidate::parse("candidate:1 1 udp 2130706431 127.0.0.2 6000 typ host"),
                                      std::nullopt, now);
        (void)a->add_remote_candidate(*ice::Candidate::parse("candidate:2 1 udp 2130706431 peer.local 6001 typ host"),
                                      std::nullopt, now);
        return a;
    }();
    return *agent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Instant now = Instant{} + std::chrono::hours(1);
    now += std::chrono::milliseconds(1);
    ice::ByteView bytes(data, size);
    auto& a = agent(now);
    a.handle_packet(1, kRemote, bytes, now);
    a.handle_packet(1, kTurnServer, bytes, now);
    a.handle_packet(2, kRemote, bytes, now);
    a.handle_timeout(now);
    while (a.poll_transmit()) {
    }
    while (a.poll_event()) {
    }

    turn::Client client({kTurnServer, "u", "p"});
    client.allocate(now);
    (void)client.handle_packet(bytes, now);
    (void)mdns::parse_answers(bytes);
    (void)ice::Candidate::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
