#include "quillmarsh/rtc/ice/agent.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/mdns/resolver.hpp"
#include "sim_network.hpp"

namespace quillmarsh::rtc::ice {
namespace {

using testing::addr;
using testing::Peer;
using testing::SimNetwork;

AgentConfig config(bool controlling) {
    AgentConfig c;
    c.controlling = controlling;
    return c;
}

bool connected(const Peer& p) {
    return p.agent->state() == State::Connected || p.agent->state() == State::Completed;
}

const PairStats* selected_pair(const AgentStats& s) {
    for (const auto& p : s.pairs)
        if (p.id == s.selected_pair_id) return &p;
    return nullptr;
}

const CandidateStats* find(const std::vector<CandidateStats>& list, const std::string& id) {
    for (const auto& c : list)
        if (c.id == id) return &c;
    return nullptr;
}

// A STUN server that answers every binding request with the sender's address.
std::vector<Bytes> reflect(const net::SocketAddress& from, ByteView bytes) {
    auto request = stun::Message::parse(bytes);
    if (!request || request->cls() != stun::Class::Request) return {};
    auto response = stun::Message::response_to(*request, stun::Class::Success);
    response.add_xor_address(stun::attr::kXorMappedAddress, from);
    return {response.encode()};
}

struct TwoPeers : ::testing::Test {
    SimNetwork net;
    Peer* a = nullptr;
    Peer* b = nullptr;

    void start(AgentConfig ca = config(true), AgentConfig cb = config(false)) {
        a = &net.add_peer(std::move(ca));
        b = &net.add_peer(std::move(cb));
        net.add_socket(*a, 1, "127.0.0.1:5000");
        net.add_socket(*b, 1, "127.0.0.2:6000");
        net.exchange(*a, *b);
    }

    bool both_connected(Duration limit = 10s) {
        return net.run_until([&] { return connected(*a) && connected(*b); }, limit);
    }
};

TEST_F(TwoPeers, ConnectOverHostCandidatesAndCarryData) {
    start();
    ASSERT_TRUE(both_connected());
    EXPECT_EQ(a->states.front(), State::Checking);

    const std::uint8_t hello[] = {0x80, 1, 2, 3};
    ASSERT_TRUE(a->agent->send(hello, net.now));
    ASSERT_TRUE(b->agent->send(hello, net.now));
    net.run_for(100ms);
    ASSERT_EQ(b->received.size(), 1u);
    EXPECT_EQ(b->received[0], Bytes(std::begin(hello), std::end(hello)));
    EXPECT_EQ(a->received.size(), 1u);

    auto stats = a->agent->stats();
    const auto* pair = selected_pair(stats);
    ASSERT_NE(pair, nullptr);
    EXPECT_TRUE(pair->nominated);
    ASSERT_TRUE(pair->current_round_trip_time);
    EXPECT_GE(*pair->current_round_trip_time, 20ms);  // two trips of 10 ms
    EXPECT_LE(*pair->current_round_trip_time, 21ms);
    const auto* local = find(stats.local_candidates, pair->local_id);
    const auto* remote = find(stats.remote_candidates, pair->remote_id);
    ASSERT_TRUE(local && remote);
    EXPECT_EQ(local->candidate.address, "127.0.0.1");
    EXPECT_EQ(local->candidate.type, CandidateType::Host);
    EXPECT_EQ(remote->candidate.address, "127.0.0.2");
    EXPECT_EQ(remote->candidate.port, 6000);
}

TEST(Lossy, ConnectDespiteLossAndReordering) {
    std::size_t dropped = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SimNetwork net(seed);
        net.loss = 0.3;
        net.jitter = 40ms;
        auto& a = net.add_peer(config(true));
        auto& b = net.add_peer(config(false));
        net.add_socket(a, 1, "127.0.0.1:5000");
        net.add_socket(b, 1, "127.0.0.2:6000");
        net.exchange(a, b);
        EXPECT_TRUE(net.run_until([&] { return connected(a) && connected(b); }, 20s)) << seed;
        dropped += net.dropped();
    }
    EXPECT_GT(dropped, 0u);
}

TEST_F(TwoPeers, CompletesOnceBothSidesHaveAllCandidates) {
    start();
    ASSERT_TRUE(both_connected());
    EXPECT_EQ(a->agent->state(), State::Connected);
    a->agent->end_of_remote_candidates(net.now);
    b->agent->end_of_remote_candidates(net.now);
    net.run_for(10ms);
    EXPECT_EQ(a->agent->state(), State::Completed);
    EXPECT_EQ(b->agent->state(), State::Completed);
}

TEST_F(TwoPeers, FailsWhenNoPairWorks) {
    net.cut = true;
    start();
    a->agent->end_of_remote_candidates(net.now);
    ASSERT_TRUE(net.run_until([&] { return a->agent->state() == State::Failed; }, 30s));
    EXPECT_EQ(a->states, (std::vector<State>{State::Checking, State::Failed}));
}

TEST_F(TwoPeers, APathThatDiesAndComesBack) {
    start();
    ASSERT_TRUE(both_connected());
    net.cut = true;
    ASSERT_TRUE(net.run_until([&] { return b->agent->state() == State::Disconnected; }, 7s));
    EXPECT_TRUE(net.run_until([&] { return a->agent->state() == State::Disconnected; }, 1s));
    net.cut = false;
    EXPECT_TRUE(net.run_until([&] { return connected(*a) && connected(*b); }, 4s));
    // No path for longer than the failure time-out: both fail and stop sending.
    net.cut = true;
    EXPECT_TRUE(net.run_until([&] { return a->agent->state() == State::Failed && b->agent->state() == State::Failed; }, 30s));
    const std::uint8_t byte[] = {0x80};
    EXPECT_FALSE(a->agent->send(byte, net.now));
}

TEST(Restart, RecoversADisconnectedOrFailedPath) {
    for (State lost : {State::Disconnected, State::Failed}) {
        SimNetwork net;
        auto& a = net.add_peer(config(true));
        auto& b = net.add_peer(config(false));
        net.add_socket(a, 1, "127.0.0.1:5000");
        net.add_socket(b, 1, "127.0.0.2:6000");
        net.exchange(a, b);
        ASSERT_TRUE(net.run_until([&] { return connected(a) && connected(b); }, 10s));
        net.cut = true;
        ASSERT_TRUE(net.run_until([&] { return a.agent->state() == lost && b.agent->state() == lost; }, 30s));
        net.cut = false;

        // The offerer restarts; the answerer sees new credentials in the offer and restarts too.
        auto old_ufrag = a.agent->local_credentials().ufrag;
        auto old_candidate = a.gathered.at(0);
        a.gathered.clear();
        b.gathered.clear();
        a.agent->restart(net.now);
        b.agent->restart(net.now);
        EXPECT_NE(a.agent->local_credentials().ufrag, old_ufrag);
        EXPECT_EQ(a.agent->state(), State::Checking);
        net.exchange(a, b);
        // A candidate trickled for the old credentials comes too late and is refused.
        EXPECT_FALSE(b.agent->add_remote_candidate(old_candidate, std::string_view(old_ufrag), net.now));
        ASSERT_TRUE(net.run_until([&] { return connected(a) && connected(b); }, 10s)) << state_name(lost);
        EXPECT_EQ(a.states.back(), State::Connected);
        const std::uint8_t byte[] = {0x80};
        EXPECT_TRUE(a.agent->send(byte, net.now));
    }
}

TEST_F(TwoPeers, RoleConflictsResolveToOneControllingAgent) {
    for (bool both_controlling : {true, false}) {
        SimNetwork sim;
        auto& x = sim.add_peer(config(both_controlling));
        auto& y = sim.add_peer(config(both_controlling));
        sim.add_socket(x, 1, "127.0.0.1:5000");
        sim.add_socket(y, 1, "127.0.0.2:6000");
        sim.exchange(x, y);
        ASSERT_TRUE(sim.run_until([&] { return connected(x) && connected(y); }, 10s)) << both_controlling;
        EXPECT_NE(x.agent->controlling(), y.agent->controlling()) << both_controlling;
    }
}

TEST_F(TwoPeers, TrickledCandidatesArriveLate) {
    a = &net.add_peer(config(true));
    b = &net.add_peer(config(false));
    net.add_socket(*a, 1, "127.0.0.1:5000");
    net.add_socket(*b, 1, "127.0.0.2:6000");
    a->agent->set_remote_credentials(b->agent->local_credentials(), net.now);
    b->agent->set_remote_credentials(a->agent->local_credentials(), net.now);
    // Only the answerer learns a candidate; the offerer learns the answerer by its checks (peer-reflexive).
    ASSERT_TRUE(b->agent->add_remote_candidate(a->gathered.at(0), std::nullopt, net.now));
    ASSERT_TRUE(net.run_until([&] { return connected(*a) && connected(*b); }, 10s));
    auto stats = a->agent->stats();
    const auto* remote = find(stats.remote_candidates, selected_pair(stats)->remote_id);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->candidate.type, CandidateType::PeerReflexive);
    // The answerer's candidate trickles in later and the pair learns its real type.
    ASSERT_TRUE(a->agent->add_remote_candidate(b->gathered.at(0), std::nullopt, net.now));
    stats = a->agent->stats();
    EXPECT_EQ(find(stats.remote_candidates, selected_pair(stats)->remote_id)->candidate.type, CandidateType::Host);
}

TEST(Nomination, ARelayWaitsForDirectPathsThatTrickleInLater) {
    for (bool direct_arrives : {true, false}) {
        SimNetwork net;
        auto& a = net.add_peer(config(true));
        auto& b = net.add_peer(config(false));
        net.add_socket(a, 1, "127.0.0.1:5000");
        net.add_socket(b, 1, "127.0.0.2:6000");
        net.add_socket(b, 2, "127.0.0.2:6001");
        a.agent->set_remote_credentials(b.agent->local_credentials(), net.now);
        b.agent->set_remote_credentials(a.agent->local_credentials(), net.now);
        // Only the controlling side learns candidates, so every pair comes from its own list.
        // The second socket stands in for a relay: same reachability, relay type and priority.
        auto relay = b.gathered.at(1);
        relay.type = CandidateType::Relay;
        relay.priority = candidate_priority(CandidateType::Relay, 65535, 1);
        auto start = net.now;
        ASSERT_TRUE(a.agent->add_remote_candidate(relay, std::nullopt, net.now));
        net.run_for(300ms);
        EXPECT_FALSE(connected(a));
        if (direct_arrives) {
            ASSERT_TRUE(a.agent->add_remote_candidate(b.gathered.at(0), std::nullopt, net.now));
        }
        ASSERT_TRUE(net.run_until([&] { return connected(a) && connected(b); }, 5s)) << direct_arrives;
        auto stats = a.agent->stats();
        const auto* remote = find(stats.remote_candidates, selected_pair(stats)->remote_id);
        EXPECT_EQ(remote->candidate.port, direct_arrives ? 6000 : 6001);
        if (!direct_arrives) {
            EXPECT_GE(net.now - start, 2s);
        }
    }
}

TEST_F(TwoPeers, RefusesCandidatesItCannotUse) {
    start();
    auto c = b->gathered.at(0);
    EXPECT_FALSE(a->agent->add_remote_candidate(c, std::string_view("oldfrag"), net.now));
    auto tcp = c;
    tcp.transport = "tcp";
    EXPECT_FALSE(a->agent->add_remote_candidate(tcp, std::nullopt, net.now));
    auto named = c;
    named.address = "4d1f7c2e-1111-2222-3333-444455556666.local";
    EXPECT_FALSE(a->agent->add_remote_candidate(named, std::nullopt, net.now));  // no mDNS socket
    EXPECT_TRUE(a->agent->add_remote_candidate(c, b->agent->local_credentials().ufrag, net.now));
}

TEST_F(TwoPeers, ChecksThatCannotBeTrustedOrUnderstoodGetNoSuccess) {
    start();
    struct Case {
        const char* name;
        std::string username;
        std::string key;
        int code;
    };
    const auto& creds = a->agent->local_credentials();
    const Case cases[] = {
        {"wrong password", creds.ufrag + ":x", "not the password", 401},
        {"wrong ufrag", "zzzz:x", creds.pwd, 401},
        {"unknown required attribute", creds.ufrag + ":" + b->agent->local_credentials().ufrag, creds.pwd, 420},
    };
    for (const auto& c : cases) {
        auto request = stun::Message::request(stun::Method::Binding);
        request.add_text(stun::attr::kUsername, c.username).add_u64(stun::attr::kIceControlled, 1);
        if (c.code == 420) request.add_u32(0x7FFF, 0);
        a->agent->handle_packet(1, addr("127.0.0.3:7000"), request.encode(crypto::as_bytes(c.key), true), net.now);
        std::optional<Transmit> reply;
        while (auto t = a->agent->poll_transmit())
            if (t->destination == addr("127.0.0.3:7000")) reply = std::move(t);
        ASSERT_TRUE(reply) << c.name;
        auto response = stun::Message::parse(reply->bytes);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->cls(), stun::Class::Error) << c.name;
        EXPECT_EQ(response->error()->code, c.code) << c.name;
    }
}

TEST(Gathering, ServerReflexiveCandidatePerSocketWithItsOwnRelatedAddress) {
    SimNetwork net;
    auto stun_server = addr("127.0.0.9:3478");
    net.add_server(stun_server, reflect);
    AgentConfig c = config(true);
    c.stun_servers = {stun_server};
    auto& peer = net.add_peer(c);
    net.add_socket(peer, 1, "127.0.0.1:5000");
    net.add_socket(peer, 2, "127.0.0.1:47821");
    ASSERT_TRUE(net.run_until([&] { return peer.gathering_complete; }, 2s));
    std::vector<std::string> lines;
    for (const auto& g : peer.gathered)
        if (g.type == CandidateType::ServerReflexive)
            lines.push_back(fmt::format("{}:{} raddr {} rport {}", g.address, g.port, *g.related_address, *g.related_port));
    EXPECT_EQ(lines, (std::vector<std::string>{"127.0.0.1:5000 raddr 127.0.0.1 rport 5000",
                                               "127.0.0.1:47821 raddr 127.0.0.1 rport 47821"}));
    EXPECT_EQ(peer.gathered.front().type, CandidateType::Host);
}

TEST(Gathering, CompletesWhenTheStunServerIsSilent) {
    SimNetwork net;
    net.add_server(addr("127.0.0.9:3478"), [](auto&, auto) { return std::vector<Bytes>{}; });
    AgentConfig c = config(true);
    c.stun_servers = {addr("127.0.0.9:3478")};
    auto& peer = net.add_peer(c);
    net.add_socket(peer, 1, "127.0.0.1:5000");
    EXPECT_FALSE(net.run_until([&] { return peer.gathering_complete; }, 3s));
    EXPECT_TRUE(net.run_until([&] { return peer.gathering_complete; }, 1s));
    EXPECT_EQ(peer.gathered.size(), 1u);
}

// Servers whose names are still being looked up: host candidates go out at once, a server that
// comes in later is asked at once and its candidate trickles, and gathering ends after the last name.
TEST(Gathering, ServersThatComeLaterTrickleTheirCandidates) {
    SimNetwork net;
    auto stun_server = addr("127.0.0.9:3478");
    net.add_server(stun_server, reflect);
    AgentConfig c = config(true);
    c.servers_to_come = 2;
    auto& peer = net.add_peer(c);
    net.add_socket(peer, 1, "127.0.0.1:5000");
    net.run_for(5s);
    ASSERT_EQ(peer.gathered.size(), 1u);
    EXPECT_EQ(peer.gathered[0].type, CandidateType::Host);
    EXPECT_FALSE(peer.gathering_complete);

    const std::vector<net::SocketAddress> stun{stun_server};
    peer.agent->add_servers(stun, {}, net.now);
    net.flush();
    ASSERT_TRUE(net.run_until([&] { return peer.gathered.size() == 2; }, 1s));
    EXPECT_EQ(peer.gathered[1].type, CandidateType::ServerReflexive);
    net.run_for(5s);
    EXPECT_FALSE(peer.gathering_complete);

    peer.agent->add_servers({}, {}, net.now);  // the other name resolved to nothing
    net.flush();
    EXPECT_TRUE(net.run_until([&] { return peer.gathering_complete; }, 1s));
    EXPECT_EQ(peer.gathered.size(), 2u);
}

TEST(Gathering, ResolvesMdnsCandidatesAndConnects) {
    SimNetwork net;
    auto responder = addr("127.0.0.53:5353");
    std::string name = "2f6c1d7e-0000-4000-8000-000000000001.local";
    int queries = 0;
    net.add_server(responder, [&](const net::SocketAddress&, ByteView q) {
        ++queries;
        if (q.size() < 12 || q[q.size() - 3] != 1) return std::vector<Bytes>{};  // answer the A question only
        Bytes r(q.begin(), q.end());
        r[2] = 0x84;  // a response, authoritative
        r[4] = 0;
        r[5] = 0;  // no questions echoed
        r[7] = 1;  // one answer
        Bytes answer(q.begin() + 12, q.end() - 4);
        for (std::uint8_t v : {0, 1, 0x80, 1, 0, 0, 0, 120, 0, 4, 127, 0, 0, 2}) answer.push_back(v);
        r.resize(12);
        r.insert(r.end(), answer.begin(), answer.end());
        return std::vector<Bytes>{r};
    });
    AgentConfig ca = config(true);
    ca.mdns_destination = responder;
    auto& a = net.add_peer(ca);
    auto& b = net.add_peer(config(false));
    net.add_socket(a, 1, "127.0.0.1:5000");
    a.sockets[9] = addr("127.0.0.1:5353");
    a.agent->set_mdns_socket(9);
    net.add_socket(b, 1, "127.0.0.2:6000");
    a.agent->set_remote_credentials(b.agent->local_credentials(), net.now);
    b.agent->set_remote_credentials(a.agent->local_credentials(), net.now);
    auto hidden = b.gathered.at(0);
    hidden.address = name;
    ASSERT_TRUE(a.agent->add_remote_candidate(hidden, std::nullopt, net.now));
    ASSERT_TRUE(net.run_until([&] { return connected(a) && connected(b); }, 5s));
    EXPECT_GE(queries, 1);
    auto stats = a.agent->stats();
    EXPECT_EQ(find(stats.remote_candidates, selected_pair(stats)->remote_id)->candidate.address, name);
}

TEST(Gathering, GivesUpOnAnUnansweredMdnsNameAfterFiveSeconds) {
    SimNetwork net;
    net.add_server(addr("127.0.0.53:5353"), [](auto&, auto) { return std::vector<Bytes>{}; });
    AgentConfig ca = config(true);
    ca.mdns_destination = addr("127.0.0.53:5353");
    auto& a = net.add_peer(ca);
    net.add_socket(a, 1, "127.0.0.1:5000");
    a.sockets[9] = addr("127.0.0.1:5353");
    a.agent->set_mdns_socket(9);
    a.agent->set_remote_credentials(Credentials::random(), net.now);
    Candidate c = *Candidate::parse("candidate:1 1 udp 2122260223 nobody.local 6000 typ host");
    ASSERT_TRUE(a.agent->add_remote_candidate(c, std::nullopt, net.now));
    quillmarsh::log::Capture capture;
    net.run_for(4900ms);
    EXPECT_FALSE(capture.contains("no mDNS answer"));
    net.run_for(200ms);
    EXPECT_TRUE(capture.contains("no mDNS answer for nobody.local"));
}

}  // namespace
}  // namespace quillmarsh::rtc::ice
