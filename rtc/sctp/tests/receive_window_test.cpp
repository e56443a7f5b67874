// The rule for DATA arriving while the receive buffer is full, the hard cap past it and the
// maximum message size, driven by hand-made packets.
#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/sctp/association.hpp"
#include "quillmarsh/rtc/sctp/serial.hpp"
#include "quillmarsh/rtc/testing/sim_link.hpp"

namespace quillmarsh::rtc::sctp {
namespace {

constexpr std::uint32_t kBuffer = 1000;

struct Fragment {
    std::uint32_t tsn;
    std::uint16_t ssn;
    bool beginning;
    bool ending;
    std::size_t size;
    bool unordered = false;
};

// An established receiver whose peer's first TSN is chosen, fed DATA chunks directly.
struct Receiver {
    Association receiver;
    Association peer;
    std::uint32_t receiver_tag = 0;
    Instant now{};

    explicit Receiver(std::uint32_t peer_initial_tsn,
                      AssociationConfig config = AssociationConfig{.side = Side::Server, .max_receive_buffer = kBuffer})
        : receiver(config),
          peer(AssociationConfig{.side = Side::Client, .initial_tsn = peer_initial_tsn}) {
        rtc::testing::SimLink<Association> link(receiver, peer, {});
        link.filter = [this](int from, const Bytes& bytes) {
            auto packet = parse_packet(bytes);
            if (from == 0)
                for (const auto& chunk : packet->chunks)
                    if (auto* init = std::get_if<InitChunk>(&chunk)) receiver_tag = init->initiate_tag;
            return true;
        };
        peer.connect(link.now);
        EXPECT_TRUE(link.run_until([&] { return receiver.state() == AssociationState::Established; }));
        now = link.now;
        while (receiver.poll_event()) {
        }
    }

    void feed(const Fragment& f, bool immediate = false) {
        DataChunk chunk{f.tsn, 0, f.ssn, 51, f.unordered, f.beginning, f.ending, immediate, Bytes(f.size, 0x5A)};
        receiver.handle_packet(serialize_packet(Packet{{5000, 5000, receiver_tag}, {chunk}}), now);
    }

    // The last SACK the receiver sends, and the ABORT if it sends one.
    std::optional<SackChunk> sack(std::optional<AbortChunk>* abort = nullptr) {
        std::optional<SackChunk> last;
        while (auto bytes = receiver.poll_transmit()) {
            auto packet = parse_packet(*bytes);
            for (const auto& chunk : packet->chunks) {
                if (auto* s = std::get_if<SackChunk>(&chunk)) last = *s;
                if (auto* a = std::get_if<AbortChunk>(&chunk); a && abort) *abort = *a;
            }
        }
        return last;
    }

    std::vector<AssociationEvent> events() {
        std::vector<AssociationEvent> out;
        while (auto event = receiver.poll_event()) out.push_back(std::move(*event));
        return out;
    }
};

bool acknowledges(const SackChunk& sack, std::uint32_t tsn) {
    if (!tsn_after(tsn, sack.cumulative_tsn_ack)) return true;
    for (const auto& gap : sack.gaps)
        if (tsn - sack.cumulative_tsn_ack >= gap.start && tsn - sack.cumulative_tsn_ack <= gap.end) return true;
    return false;
}

std::vector<Fragment> complete_messages(std::uint32_t first_tsn, std::uint16_t first_ssn, std::vector<std::size_t> sizes) {
    std::vector<Fragment> out;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        out.push_back({first_tsn + static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(first_ssn + i), true, true, sizes[i]});
    return out;
}

// Ten fragments of one unfinished message: TSNs first..first+9, 100 bytes each.
std::vector<Fragment> unfinished_message(std::uint32_t first_tsn) {
    std::vector<Fragment> out;
    for (std::uint32_t i = 0; i < 10; ++i) out.push_back({first_tsn + i, 0, i == 0, false, 100});
    return out;
}

constexpr const char* kMissing = "as this is a missing chunk";
constexpr const char* kUnblocks = "as the in-sequence chunk that unblocks reassembly";

TEST(ReceiveWindowRule, FullBufferAcceptsOnlyGapFillersAndTheUnblockingChunk) {
    struct Case {
        const char* name;
        std::uint32_t peer_initial_tsn;
        std::vector<Fragment> held;  // fills the buffer exactly with its last chunk
        Fragment probe;
        const char* accepted_reason;  // nullptr: dropped
    };
    const std::vector<Case> cases = {
        {"gap below the highest held TSN", 101, complete_messages(105, 5, {150, 150, 150, 150, 150, 250}),
         {103, 3, true, true, 10}, kMissing},
        {"above the highest held TSN", 101, complete_messages(105, 5, {150, 150, 150, 150, 150, 250}),
         {111, 11, true, true, 10}, nullptr},
        {"next in sequence while only fragments are held", 91, unfinished_message(91), {101, 0, false, false, 10}, kUnblocks},
        {"beyond the next in sequence while only fragments are held", 91, unfinished_message(91), {102, 0, false, false, 10},
         nullptr},
        {"next in sequence while a message can be read", 100, complete_messages(100, 0, {1000}), {101, 1, true, true, 10},
         nullptr},
        {"gap filler while nothing can be read", 101, complete_messages(102, 2, {500, 500}), {101, 1, true, true, 10}, kMissing},
        // TSN 100 is readable; 102 and 103 are held above the gap at 101.
        {"gap filler while a message can be read", 100,
         {{100, 0, true, true, 400}, {102, 2, true, true, 300}, {103, 3, true, true, 300}}, {101, 1, true, true, 10}, kMissing},
        {"in sequence across the TSN wrap", 4294967286u, unfinished_message(4294967286u), {0, 0, false, false, 10}, kUnblocks},
        {"gap filler across the TSN wrap", 4294967291u, complete_messages(3, 3, {500, 500}), {4294967294u, 1, true, true, 10},
         kMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver r(c.peer_initial_tsn);
        for (const auto& f : c.held) r.feed(f);
        r.sack();
        log::Capture capture;
        r.feed(c.probe, true);
        auto sack = r.sack();
        ASSERT_TRUE(sack);
        EXPECT_EQ(acknowledges(*sack, c.probe.tsn), c.accepted_reason != nullptr);
        EXPECT_EQ(sack->a_rwnd, 0u);
        std::string side_tsn_ssn = fmt::format("with tsn={} ssn={}", c.probe.tsn, c.probe.ssn);
        if (c.accepted_reason) {
            EXPECT_TRUE(capture.contains(fmt::format("[Server] receive buffer full, but accepted {} {}", c.accepted_reason,
                                                     side_tsn_ssn)));
        } else {
            EXPECT_TRUE(capture.contains(
                fmt::format("[Server] receive buffer full. dropping DATA with tsn={} ssn={}", c.probe.tsn, c.probe.ssn)));
        }
        EXPECT_TRUE(capture.contains(fmt::format("[Server] DATA: tsn={} peer_last_tsn=", c.probe.tsn)));
    }
}

TEST(ReceiveWindowRule, DuplicateIsOnlyAcknowledged) {
    Receiver r(101);
    for (const auto& f : complete_messages(105, 5, {150, 150, 150, 150, 150, 250})) r.feed(f);
    r.sack();
    log::Capture capture;
    r.feed({105, 5, true, true, 150}, true);
    auto sack = r.sack();
    ASSERT_TRUE(sack);
    EXPECT_EQ(sack->duplicates, std::vector<std::uint32_t>{105});
    EXPECT_TRUE(capture.contains("[Server] DATA: tsn=105 peer_last_tsn=100 immediateSack=true len=150, unordered=false"));
    EXPECT_FALSE(capture.contains("receive buffer full"));
}

TEST(ReceiveWindowRule, DecisionsDoNotDependOnDebugLogging) {
    for (bool debug : {true, false}) {
        log::Capture capture{log::Filter(debug ? log::Level::Debug : log::Level::Info)};
        Receiver r(101);
        for (const auto& f : complete_messages(105, 5, {150, 150, 150, 150, 150, 250})) r.feed(f);
        r.feed({111, 11, true, true, 10});
        r.feed({103, 3, true, true, 10}, true);
        auto sack = r.sack();
        ASSERT_TRUE(sack);
        EXPECT_TRUE(acknowledges(*sack, 103));
        EXPECT_FALSE(acknowledges(*sack, 111));
        EXPECT_EQ(capture.contains("receive buffer full"), debug);
    }
}

TEST(ReceiveWindowRule, WindowReopensAsTheApplicationReads) {
    Receiver r(101);
    for (const auto& f : complete_messages(101, 0, {400, 600})) r.feed(f);
    EXPECT_EQ(r.sack()->a_rwnd, 0u);
    auto first = r.receiver.poll_event();
    ASSERT_TRUE(first && std::holds_alternative<Message>(*first));
    r.feed({103, 2, true, true, 10}, true);
    auto sack = r.sack();
    EXPECT_TRUE(acknowledges(*sack, 103));
    EXPECT_EQ(sack->a_rwnd, kBuffer - 610);
}

// The programs' defaults: a 1 MiB buffer and 256 KiB messages.
const AssociationConfig kDefaults{.side = Side::Server};
constexpr std::size_t kHardCap = 1024 * 1024 + 256 * 1024;

// Fragments of messages that never end, at 1,000 bytes each unless said.
std::vector<Fragment> never_ending(std::uint32_t first_tsn, bool unordered) {
    std::vector<Fragment> out;
    for (std::uint32_t i = 0; i < 2000; ++i) out.push_back({first_tsn + i, 0, i == 0, false, 1000, unordered});
    return out;
}

// Beginnings of messages on SSNs of their own: every other TSN first, then the TSNs between as gap fillers.
std::vector<Fragment> gap_filled_beginnings(std::uint32_t first_tsn) {
    std::vector<Fragment> out;
    for (std::uint32_t pass = 1; pass <= 2; ++pass)
        for (std::uint32_t i = pass; i < 140; i += 2) out.push_back({first_tsn + i, static_cast<std::uint16_t>(i), true, false, 20'000});
    return out;
}

TEST(ReceiveCap, DataPastTheBufferAndOneMessageAbortsOutOfResource) {
    struct Case {
        const char* name;
        std::vector<Fragment> fragments;
    };
    const std::vector<Case> cases = {
        {"one ordered message with a beginning and no end", never_ending(101, false)},
        {"one unordered message with a beginning and no end", never_ending(101, true)},
        {"beginnings that gap fillers never complete", gap_filled_beginnings(101)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver r(101, kDefaults);
        log::Capture capture;
        std::optional<SackChunk> last_sack;
        std::optional<AbortChunk> abort;
        std::size_t fed = 0;
        for (; fed < c.fragments.size() && !abort; ++fed) {
            r.feed(c.fragments[fed], true);
            if (auto sack = r.sack(&abort)) last_sack = sack;
        }
        ASSERT_TRUE(abort);
        ASSERT_TRUE(last_sack);
        EXPECT_EQ(abort->causes, (Bytes{0x00, 0x04, 0x00, 0x04}));  // Out of Resource
        // Held up to the cap: every fragment before the one that would pass it was taken.
        std::size_t held = 0;
        for (std::size_t i = 0; i + 1 < fed; ++i) held += acknowledges(*last_sack, c.fragments[i].tsn) ? c.fragments[i].size : 0;
        EXPECT_LE(held, kHardCap);
        EXPECT_GT(held + c.fragments[fed - 1].size, kHardCap);
        EXPECT_FALSE(acknowledges(*last_sack, c.fragments[fed - 1].tsn));

        auto events = r.events();
        ASSERT_EQ(events.size(), 1u);
        auto* closed = std::get_if<Closed>(&events[0]);
        ASSERT_TRUE(closed && closed->error);
        EXPECT_EQ(closed->error->message(), "out of resource: the peer's undelivered data would pass 1310720 bytes");
        EXPECT_EQ(closed->error->kind(), ErrorKind::InvalidData);
        EXPECT_TRUE(capture.contains("association closed: out of resource"));
        EXPECT_EQ(r.receiver.state(), AssociationState::Closed);
        // Whatever follows is ignored: nothing more is held or answered.
        r.feed(c.fragments[fed], true);
        EXPECT_FALSE(r.sack());
    }
}

TEST(ReceiveCap, AReassembledMessageAboveTheMaximumSizeIsRefusedAndTheStreamGoesOn) {
    struct Case {
        std::size_t size;
        bool unordered;
        bool delivered;
    };
    const Case cases[] = {{262'144, false, true}, {262'145, false, false}, {262'144, true, true}, {262'145, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} bytes, unordered={}", c.size, c.unordered));
        Receiver r(101, kDefaults);
        log::Capture capture;
        std::uint32_t tsn = 101;
        for (std::size_t at = 0; at < c.size; at += 1000, ++tsn)
            r.feed({tsn, 0, at == 0, at + 1000 >= c.size, std::min<std::size_t>(1000, c.size - at), c.unordered});
        r.feed({tsn, 1, true, true, 10, c.unordered}, true);
        auto sack = r.sack();
        ASSERT_TRUE(sack);
        EXPECT_EQ(sack->cumulative_tsn_ack, tsn);  // refused or not, every chunk is acknowledged

        std::vector<std::size_t> sizes;
        for (const auto& event : r.events())
            if (auto* m = std::get_if<Message>(&event)) sizes.push_back(m->data.size());
        EXPECT_EQ(sizes, c.delivered ? (std::vector<std::size_t>{c.size, 10}) : (std::vector<std::size_t>{10}));
        EXPECT_EQ(r.receiver.stats().refused_messages, c.delivered ? 0u : 1u);
        EXPECT_EQ(capture.contains(fmt::format(
                      "[Server] refusing a message of {} bytes on stream 0: larger than the maximum message size of 262144", c.size)),
                  !c.delivered);
        EXPECT_EQ(r.receiver.state(), AssociationState::Established);
        // What was refused holds no window.
        r.feed({tsn + 1, 2, true, true, 10, c.unordered}, true);
        r.events();
        EXPECT_EQ(r.sack()->a_rwnd, 1024u * 1024u);
    }
}

}  // namespace
}  // namespace quillmarsh::rtc::sctp
