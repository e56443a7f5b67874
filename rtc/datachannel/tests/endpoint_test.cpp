#include <gtest/gtest.h>

#include <map>
#include <set>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/datachannel/endpoint.hpp"
#include "quillmarsh/rtc/testing/sim_link.hpp"

namespace quillmarsh::rtc::datachannel {
namespace {

using namespace std::chrono_literals;
using Link = rtc::testing::SimLink<Endpoint>;

EndpointConfig config_for(bool dtls_client) {
    EndpointConfig config;
    config.dtls_client = dtls_client;
    config.association.side = dtls_client ? sctp::Side::Client : sctp::Side::Server;
    return config;
}

Bytes pattern(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 131 + i * 3);
    return bytes;
}

// The offerer (viewer, DTLS client) and the answerer (host) over a simulated path.
struct Session {
    Endpoint viewer{config_for(true)};
    Endpoint host{config_for(false)};
    Link link;
    std::vector<ChannelEvent> viewer_events, host_events;

    explicit Session(Link::Settings settings = {}) : link(viewer, host, settings) {
        viewer.connect(link.now);
        host.connect(link.now);
    }

    void read() {
        while (auto e = viewer.poll_event()) viewer_events.push_back(std::move(*e));
        while (auto e = host.poll_event()) host_events.push_back(std::move(*e));
    }

    bool run_until(std::function<bool()> done, Duration limit = 600s) {
        return link.run_until([&] {
            read();
            return done();
        }, limit);
    }

    template <class T>
    std::vector<T> host_seen() const { return of<T>(host_events); }
    template <class T>
    std::vector<T> viewer_seen() const { return of<T>(viewer_events); }

    template <class T>
    static std::vector<T> of(const std::vector<ChannelEvent>& events) {
        std::vector<T> out;
        for (const auto& e : events)
            if (auto* t = std::get_if<T>(&e)) out.push_back(*t);
        return out;
    }

    std::size_t host_count_on(ChannelId id) const {
        std::size_t n = 0;
        for (const auto& e : host_events)
            if (auto* m = std::get_if<ChannelMessage>(&e)) n += m->id == id;
        return n;
    }

    std::vector<ChannelMessage> host_messages_on(ChannelId id) const {
        std::vector<ChannelMessage> out;
        for (const auto& m : host_seen<ChannelMessage>())
            if (m.id == id) out.push_back(m);
        return out;
    }
};

struct ViewerChannels {
    ChannelId exchange, motion, input, control;
};

// The viewer's channel set, created in its order, each in band with an empty protocol.
ViewerChannels open_viewer_channels(Session& s) {
    ViewerChannels c{*s.viewer.create_channel({"exchange"}), *s.viewer.create_channel({"motion-v1", "", false, 0}),
                     *s.viewer.create_channel({"input"}), *s.viewer.create_channel({"control"})};
    EXPECT_TRUE(s.run_until([&] { return s.host_seen<ChannelOpen>().size() == 4 && s.viewer_seen<ChannelOpen>().size() == 4; }));
    // Until DATA_CHANNEL_ACK is back every message goes ordered and reliable.
    s.run_until([] { return false; }, 1s);
    return c;
}

TEST(Endpoint, AnswererReceivesTheViewersChannelsByLabelWithTheirSettings) {
    Session s;
    auto c = open_viewer_channels(s);
    EXPECT_EQ(c.exchange % 2, 0);  // the DTLS client takes even ids
    auto incoming = s.host_seen<IncomingChannel>();
    ASSERT_EQ(incoming.size(), 4u);
    std::vector<std::string> labels;
    for (const auto& i : incoming) labels.push_back(s.host.channel(i.id)->options.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"exchange", "motion-v1", "input", "control"}));
    const ChannelInfo* motion = s.host.channel(c.motion);
    ASSERT_TRUE(motion);
    EXPECT_FALSE(motion->options.ordered);
    EXPECT_EQ(motion->options.max_retransmits, std::optional<std::uint16_t>(0));
    EXPECT_TRUE(s.host.channel(c.control)->options.ordered);
    EXPECT_FALSE(s.host.channel(c.control)->options.max_retransmits);
    EXPECT_EQ(s.host.channel(c.control)->state, ChannelState::Open);
    // The answerer's own channel gets an odd id and reaches the viewer.
    auto video = s.host.create_channel({"video-v1"});
    ASSERT_TRUE(video);
    EXPECT_EQ(*video % 2, 1);
    ASSERT_TRUE(s.run_until([&] { return s.viewer_seen<IncomingChannel>().size() == 1; }));
    EXPECT_EQ(s.viewer.channel(*video)->options.label, "video-v1");
}

TEST(Endpoint, TextAndBinaryMessagesOfEverySizeArriveWhole) {
    Session s;
    auto c = open_viewer_channels(s);
    struct Case { bool binary; std::size_t size; };
    const Case cases[] = {{false, 0}, {true, 0}, {false, 1}, {true, 1}, {false, 1200}, {true, 65536}, {false, 65536}, {true, 200000}};
    std::uint32_t seed = 0;
    for (const auto& k : cases) {
        Bytes data = pattern(k.size, ++seed);
        if (!k.binary) std::replace(data.begin(), data.end(), std::uint8_t{0}, std::uint8_t{'a'});
        auto sent = k.binary ? s.viewer.send_binary(c.exchange, data)
                             : s.viewer.send_text(c.exchange, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        ASSERT_TRUE(sent) << sent.error().chain_text();
    }
    ASSERT_TRUE(s.run_until([&] { return s.host_count_on(c.exchange) == std::size(cases); }));
    auto got = s.host_messages_on(c.exchange);
    seed = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Bytes data = pattern(cases[i].size, ++seed);
        if (!cases[i].binary) std::replace(data.begin(), data.end(), std::uint8_t{0}, std::uint8_t{'a'});
        EXPECT_EQ(got[i].binary, cases[i].binary) << i;
        EXPECT_TRUE(got[i].data == data) << i;
    }
}

TEST(Endpoint, MessagesSentFromManyPlacesNeverInterleave) {
    Session s({0.05, 10ms, 15ms, 9});
    auto c = open_viewer_channels(s);
    // Large messages on one channel alternate with small ones on another; each must come out whole.
    for (std::uint32_t i = 0; i < 30; ++i) {
        ASSERT_TRUE(s.viewer.send_binary(c.exchange, pattern(20000 + i, i)));
        ASSERT_TRUE(s.viewer.send_text(c.control, fmt::format("{{\"seq\":{}}}", i)));
    }
    ASSERT_TRUE(s.run_until([&] { return s.host_count_on(c.exchange) == 30 && s.host_count_on(c.control) == 30; }));
    auto big = s.host_messages_on(c.exchange);
    auto small = s.host_messages_on(c.control);
    for (std::uint32_t i = 0; i < 30; ++i) {
        EXPECT_TRUE(big[i].data == pattern(20000 + i, i)) << i;
        std::string text(small[i].data.begin(), small[i].data.end());
        EXPECT_EQ(text, fmt::format("{{\"seq\":{}}}", i));
    }
}

TEST(Endpoint, BufferedAmountIsReadableAtOnceAndAnnouncesWhenLow) {
    Session s;
    auto c = open_viewer_channels(s);
    s.viewer.set_buffered_amount_low_threshold(c.exchange, 16 * 1024);
    ASSERT_TRUE(s.viewer.send_binary(c.exchange, pattern(100000, 1)));
    ASSERT_TRUE(s.viewer.send_binary(c.exchange, pattern(50000, 2)));
    EXPECT_EQ(s.viewer.buffered_amount(c.exchange), 150000u);
    EXPECT_EQ(s.viewer.buffered_amount(c.control), 0u);
    ASSERT_TRUE(s.run_until([&] { return s.host_count_on(c.exchange) == 2; }));
    EXPECT_EQ(s.viewer.buffered_amount(c.exchange), 0u);
    auto low = s.viewer_seen<BufferedAmountLow>();
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].id, c.exchange);
}

TEST(Endpoint, LossyPathKeepsReliableChannelsWholeAndDropsStaleMotion) {
    Session s({0.1, 20ms, 30ms, 21});
    auto c = open_viewer_channels(s);
    // One motion sample and one key every 10 ms, as a moving pointer and a typing user make them.
    for (std::uint32_t i = 0; i < 150; ++i) {
        ASSERT_TRUE(s.viewer.send_text(c.motion, fmt::format("m{}", i)));
        ASSERT_TRUE(s.viewer.send_text(c.input, fmt::format("i{}", i)));
        s.run_until([] { return false; }, 10ms);
    }
    ASSERT_TRUE(s.run_until([&] { return s.host_count_on(c.input) == 150; }));
    s.run_until([] { return false; }, 5s);
    auto input = s.host_messages_on(c.input);
    for (std::uint32_t i = 0; i < 150; ++i) EXPECT_EQ(std::string(input[i].data.begin(), input[i].data.end()), fmt::format("i{}", i));
    auto motion = s.host_messages_on(c.motion);
    std::set<std::string> distinct;
    for (const auto& m : motion) distinct.insert(std::string(m.data.begin(), m.data.end()));
    EXPECT_EQ(distinct.size(), motion.size());
    EXPECT_LT(motion.size(), 150u);
}

TEST(Endpoint, FourMebibytesInSixtyFourKibibyteMessages) {
    Session s({0.01, 5ms, 5ms, 4});
    auto c = open_viewer_channels(s);
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(s.viewer.send_binary(c.exchange, pattern(65536, i)));
    ASSERT_TRUE(s.run_until([&] { return s.host_count_on(c.exchange) == 64; }));
    auto got = s.host_messages_on(c.exchange);
    for (std::uint32_t i = 0; i < 64; ++i) EXPECT_TRUE(got[i].data == pattern(65536, i)) << i;
}

TEST(Endpoint, ClosingAChannelResetsItsStreamOnBothEnds) {
    for (bool viewer_closes : {true, false}) {
        Session s;
        auto c = open_viewer_channels(s);
        ASSERT_TRUE(s.viewer.send_text(c.input, "last words"));
        Endpoint& closer = viewer_closes ? s.viewer : s.host;
        closer.close_channel(c.input);
        EXPECT_EQ(closer.channel(c.input)->state, ChannelState::Closing);
        ASSERT_TRUE(s.run_until([&] { return !s.host_seen<ChannelClosed>().empty() && !s.viewer_seen<ChannelClosed>().empty(); }));
        EXPECT_EQ(s.host_seen<ChannelClosed>()[0].id, c.input);
        EXPECT_EQ(s.viewer_seen<ChannelClosed>()[0].id, c.input);
        // Only the end that did not start the close hears "closing".
        auto& other_events = viewer_closes ? s.host_events : s.viewer_events;
        EXPECT_EQ(Session::of<ChannelClosing>(other_events).size(), 1u);
        EXPECT_EQ(s.host_count_on(c.input), 1u);
        EXPECT_FALSE(s.viewer.send_text(c.input, "too late"));
        EXPECT_EQ(s.host.channel(c.input), nullptr);
        // The other channels carry on, and the freed id is taken again by the next new channel.
        ASSERT_TRUE(s.viewer.send_text(c.control, "still here"));
        auto again = s.viewer.create_channel({"input"});
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, c.input);
        ASSERT_TRUE(s.run_until([&] { return s.host_seen<IncomingChannel>().size() == 5 && s.host_count_on(c.control) > 0; }));
        EXPECT_EQ(s.host.channel(c.input)->options.label, "input");
    }
}

TEST(Endpoint, NegotiatedChannelsNeedNoHandshake) {
    Session s;
    ChannelOptions options{"video-v1"};
    options.negotiated_id = 7;
    ASSERT_TRUE(s.viewer.create_channel(options));
    ASSERT_TRUE(s.host.create_channel(options));
    EXPECT_FALSE(s.host.create_channel(options));
    ASSERT_TRUE(s.run_until([&] { return s.viewer_seen<ChannelOpen>().size() == 1 && s.host_seen<ChannelOpen>().size() == 1; }));
    ASSERT_TRUE(s.host.send_binary(7, pattern(1132, 1)));
    ASSERT_TRUE(s.run_until([&] { return !s.viewer_seen<ChannelMessage>().empty(); }));
    EXPECT_TRUE(s.host_seen<IncomingChannel>().empty());
    EXPECT_TRUE(s.viewer_seen<ChannelMessage>()[0].data == pattern(1132, 1));
}

TEST(Endpoint, LostAssociationClosesEveryChannelWithAnError) {
    Session s;
    auto c = open_viewer_channels(s);
    s.link.filter = [](int, const Bytes&) { return false; };
    ASSERT_TRUE(s.viewer.send_text(c.control, "hello?"));
    ASSERT_TRUE(s.run_until([&] { return !s.viewer_seen<TransportClosed>().empty(); }, 3600s));
    EXPECT_EQ(s.viewer_seen<ChannelClosed>().size(), 4u);
    EXPECT_EQ(s.viewer_seen<ChannelError>().size(), 4u);
}

// Moves packets between a bare association and an endpoint until neither has anything to send.
void pump(sctp::Association& a, Endpoint& b, Instant& now) {
    for (int idle = 0; idle < 3;) {
        bool moved = false;
        while (auto packet = a.poll_transmit()) {
            b.handle_packet(*packet, now);
            moved = true;
        }
        while (auto packet = b.poll_transmit()) {
            a.handle_packet(*packet, now);
            moved = true;
        }
        if (moved) {
            idle = 0;
            continue;
        }
        ++idle;
        now += 250ms;  // past the delayed acknowledgement
        a.handle_timeout(now);
        b.handle_timeout(now);
    }
}

TEST(Endpoint, DeprecatedPartialMessagesAreJoinedOnlyUpToTheMaximumMessageSize) {
    struct Case {
        const char* name;
        std::vector<std::size_t> parts;  // the last one ends the message
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"within the maximum", {1000, 1000, 1000, 1096}, true},
        {"past it in the parts", {1500, 1500, 1500, 10}, false},
        {"past it with the last part", {2000, 2000, 97}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndpointConfig config = config_for(false);
        config.association.max_message_size = 4096;
        Endpoint host(config);
        ASSERT_TRUE(host.create_channel({"raw", "", true, std::nullopt, std::nullopt, ChannelId{0}}));
        sctp::Association peer(sctp::AssociationConfig{});
        Instant now{};
        peer.connect(now);
        pump(peer, host, now);
        ASSERT_EQ(peer.state(), sctp::AssociationState::Established);
        log::Capture capture;
        Bytes joined;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const bool last = i + 1 == c.parts.size();
            Bytes part = pattern(c.parts[i], static_cast<std::uint32_t>(i));
            joined.insert(joined.end(), part.begin(), part.end());
            ASSERT_TRUE(peer.send(0, static_cast<sctp::Ppid>(last ? Ppid::Binary : Ppid::BinaryPartial), part));
        }
        ASSERT_TRUE(peer.send(0, static_cast<sctp::Ppid>(Ppid::String), pattern(5, 9)));  // the channel goes on
        pump(peer, host, now);
        std::vector<ChannelMessage> messages;
        while (auto event = host.poll_event())
            if (auto* m = std::get_if<ChannelMessage>(&*event)) messages.push_back(std::move(*m));
        ASSERT_EQ(messages.size(), c.delivered ? 2u : 1u);
        if (c.delivered) EXPECT_TRUE(messages[0].data == joined);
        EXPECT_TRUE(messages.back().data == pattern(5, 9));
        EXPECT_EQ(capture.contains("refusing a partial message on stream 0: it passes the maximum message size of 4096"),
                  !c.delivered);
    }
}

}  // namespace
}  // namespace quillmarsh::rtc::datachannel
