#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "signaling/signal_gate.hpp"
#include "signaling/viewer.hpp"

namespace quillmarsh::host::signaling {
namespace {

using testing::kAgentToken;
using testing::kDeviceId;
using testing::kNow;
using testing::Viewer;

GateSettings gate_settings() {
    return GateSettings{.device_id = std::string(kDeviceId),
                        .ticket_public_key = local_backend::ticket_public_key(local_backend::test_ticket_signing_key())};
}

SignalGate make_gate(GateSettings settings) {
    return SignalGate(derive_device_key(kAgentToken, local_backend::kTestDeviceKeyLabel), std::move(settings));
}

SignalGate make_gate(std::string public_key = gate_settings().ticket_public_key) {
    GateSettings settings = gate_settings();
    settings.ticket_public_key = std::move(public_key);
    return make_gate(std::move(settings));
}

std::string error_of(const Result<SignalMessage>& opened) { return opened ? "opened" : opened.error().chain_text(); }

// A ticket of arbitrary signed text and signature, sealed for this host.
std::string crafted_ticket(std::string_view signed_text, std::string_view signature, std::string_view agent_token = kAgentToken) {
    return local_backend::seal_signed_ticket(local_backend::test_ticket_signing_key(), agent_token, signed_text, signature).value();
}

std::string test_signature(std::string_view text) {
    return base64::encode(crypto::ed25519_sign(local_backend::test_ticket_signing_key().seed, crypto::as_bytes(text)).value());
}

TEST(SignalingSignalGate, AdmitsASessionByItsTicketAndOpensItsMessages) {
    SignalGate gate = make_gate();
    const Viewer viewer = Viewer::granted("s-1");
    auto hello = gate.open_signal(viewer.seal("hello", 1), kNow);
    ASSERT_TRUE(hello) << hello.error().chain_text();
    EXPECT_TRUE(std::holds_alternative<records::signal::Hello>(*hello));
    EXPECT_EQ(signal_session_id(*hello), "s-1");
    EXPECT_TRUE(gate.is_admitted("s-1"));
    auto ice = gate.open_signal(viewer.seal("ice", 2), kNow + 3600);  // the ticket's expiry no longer matters
    ASSERT_TRUE(ice) << ice.error().chain_text();
    EXPECT_EQ(records::serialize_signal_message(*ice), testing::viewer_message("ice", "s-1"));
}

TEST(SignalingSignalGate, RefusesTicketsThatDoNotAdmitTheSession) {
    struct Case {
        const char* name;
        std::function<json::Value()> envelope;
        std::string error;
    };
    const auto ticketed = [](std::string ticket) {
        return Viewer::granted("s-1").seal_text(R"({"seq":1,"message":)" + testing::viewer_message("hello", "s-1") + "}",
                                                std::move(ticket));
    };
    const std::string good_text = R"({"v":1,"deviceId":"dev-1","sessionId":"s-1","expiresAt":1700000060,"key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})";
    const Case cases[] = {
        {"no ticket", [] { return Viewer::granted("s-1").seal("ice", 1); }, "session ticket required"},
        {"null ticket", [] {
             auto e = Viewer::granted("s-1").seal("hello", 1);
             e.set("ticket", json::Value(nullptr));
             return e;
         }, "session ticket required"},
        {"expired", [] { return Viewer::granted("s-1", {.expires_at = kNow - 1}).seal("hello", 1); }, "ticket expired"},
        {"too far ahead", [] { return Viewer::granted("s-1", {.expires_at = kNow + 121}).seal("hello", 1); }, "ticket expired"},
        {"other device", [] { return Viewer::granted("s-1", {.device_id = "dev-2"}).seal("hello", 1); }, "ticket target mismatch"},
        {"other session", [] { return Viewer::granted("s-1", {.session_id = "s-2"}).seal("hello", 1); }, "ticket target mismatch"},
        {"version 2", [] { return Viewer::granted("s-1", {.version = 2}).seal("hello", 1); }, "ticket target mismatch"},
        {"other host's key", [] { return Viewer::granted("s-1", {.agent_token = "another token"}).seal("hello", 1); },
         "ticket authentication failed"},
        {"too large", [&] { return ticketed(std::string(4096, 'A')); }, "ticket too large"},
        {"short", [&] { return ticketed(base64::encode(std::string(28, 'x'))); }, "invalid ticket"},
        {"altered text", [&] { return ticketed(crafted_ticket(good_text + " ", test_signature(good_text))); },
         "ticket signature invalid"},
        {"other signer", [&] {
             const auto other = crypto::sha256(crypto::as_bytes("another signer"));
             return ticketed(crafted_ticket(good_text, base64::encode(crypto::ed25519_sign(other, crypto::as_bytes(good_text)).value())));
         }, "ticket signature invalid"},
        {"short key", [&] {
             const std::string text = R"({"v":1,"deviceId":"dev-1","sessionId":"s-1","expiresAt":1700000060,"key":"AAAA"})";
             return ticketed(crafted_ticket(text, test_signature(text)));
         }, "invalid session key"},
    };
    for (const auto& c : cases) {
        SignalGate gate = make_gate();
        EXPECT_EQ(error_of(gate.open_signal(c.envelope(), kNow)), c.error) << c.name;
        EXPECT_EQ(gate.admitted_sessions(), 0u) << c.name;
    }
    // Malformed base64 and JSON end with the decoder's and reader's own texts.
    SignalGate gate = make_gate();
    EXPECT_NE(error_of(gate.open_signal(ticketed(std::string(4095, 'A')), kNow)), "opened");
    EXPECT_NE(error_of(gate.open_signal(json::Value("text"), kNow)), "opened");
}

TEST(SignalingSignalGate, TicketExpiryMayLieFromNowToTwoMinutesAhead) {
    for (const std::uint64_t expiry : {kNow, kNow + 120}) {
        SignalGate gate = make_gate();
        EXPECT_EQ(error_of(gate.open_signal(Viewer::granted("s-1", {.expires_at = expiry}).seal("hello", 1), kNow)), "opened");
    }
}

TEST(SignalingSignalGate, ChecksTheTicketKeySetting) {
    for (const char* key : {"", "not base64", "AAAA"}) {
        SignalGate gate = make_gate(key);
        EXPECT_EQ(error_of(gate.open_signal(Viewer::granted("s-1").seal("hello", 1), kNow)), "ticket signature invalid");
    }
}

TEST(SignalingSignalGate, UsesATicketOnceEvenAfterItsSessionIsForgotten) {
    SignalGate gate = make_gate();
    const Viewer viewer = Viewer::granted("s-1");
    ASSERT_EQ(error_of(gate.open_signal(viewer.seal("hello", 1), kNow)), "opened");
    gate.forget_signal_session("s-1");
    EXPECT_EQ(error_of(gate.open_signal(viewer.seal("hello", 1), kNow)), "session ticket already used");
    Viewer thief = viewer;
    thief.session_id = "s-2";
    EXPECT_EQ(error_of(gate.open_signal(thief.seal("hello", 1), kNow)), "session ticket already used");
    // Once expired and pruned, the ticket fails on its expiry.
    EXPECT_EQ(error_of(gate.open_signal(viewer.seal("hello", 1), kNow + 61)), "ticket expired");
}

TEST(SignalingSignalGate, KeepsEachUsedTicketBeforeItAdmitsAndAdmitsNothingItCouldNotKeep) {
    std::vector<UsedTickets> kept;
    std::optional<std::string> keep_error = "disk full";
    GateSettings settings = gate_settings();
    settings.keep_used_tickets = [&](const UsedTickets& tickets) -> Result<void> {
        if (keep_error) return fail(*keep_error);
        kept.push_back(tickets);
        return {};
    };
    SignalGate gate = make_gate(std::move(settings));
    const Viewer viewer = Viewer::granted("s-1");
    EXPECT_EQ(error_of(gate.open_signal(viewer.seal("hello", 1), kNow)), "could not keep the used ticket: disk full");
    EXPECT_FALSE(gate.is_admitted("s-1"));
    keep_error.reset();
    ASSERT_EQ(error_of(gate.open_signal(viewer.seal("hello", 1), kNow)), "opened");
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].size(), 1u);
    EXPECT_EQ(kept[0].begin()->second, kNow + 60);
    // Only admissions keep: a message of the admitted session does not.
    ASSERT_EQ(error_of(gate.open_signal(viewer.seal("ice", 2), kNow)), "opened");
    ASSERT_EQ(error_of(gate.open_signal(Viewer::granted("s-2", {.expires_at = kNow + 90}).seal("offer", 1), kNow + 61)), "opened");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].size(), 1u);  // the first ticket was pruned on its expiry
}

// A gate that starts from what an earlier run kept: its tickets stay used, and where that record was
// lost, every ticket that could have been used then.
TEST(SignalingSignalGate, RefusesTicketsAnEarlierRunUsed) {
    const Viewer viewer = Viewer::granted("s-1");
    UsedTickets earlier;
    {
        GateSettings settings = gate_settings();
        settings.keep_used_tickets = [&](const UsedTickets& tickets) -> Result<void> {
            earlier = tickets;
            return {};
        };
        SignalGate gate = make_gate(std::move(settings));
        ASSERT_EQ(error_of(gate.open_signal(viewer.seal("hello", 1), kNow)), "opened");
    }
    struct Case {
        const char* name;
        std::uint64_t refuse_expiring_before;
        std::uint64_t expires_at;
        std::string error;
    };
    const Case cases[] = {
        {"recorded", 0, kNow + 60, "session ticket already used"},
        {"another ticket", 0, kNow + 61, "opened"},
        {"record lost, expiring within the window", kNow + 121, kNow + 120, "session ticket already used"},
        {"record lost, expiring after the window", kNow + 121, kNow + 121, "ticket expired"},
    };
    for (const auto& c : cases) {
        GateSettings settings = gate_settings();
        settings.used_tickets = earlier;
        settings.refuse_expiring_before = c.refuse_expiring_before;
        SignalGate gate = make_gate(std::move(settings));
        const Viewer knocking = c.expires_at == kNow + 60 ? viewer : Viewer::granted("s-1", {.expires_at = c.expires_at});
        EXPECT_EQ(error_of(gate.open_signal(knocking.seal("hello", 1), kNow)), c.error) << c.name;
    }
    // Once the window has passed, a ticket issued then is admitted.
    GateSettings settings = gate_settings();
    settings.refuse_expiring_before = kNow + 121;
    SignalGate gate = make_gate(std::move(settings));
    EXPECT_EQ(error_of(gate.open_signal(Viewer::granted("s-2", {.expires_at = kNow + 125}).seal("hello", 1), kNow + 5)), "opened");
}

TEST(SignalingSignalGate, OnlyAHelloOrAnOfferAdmitsAndAFailedOneLeavesTheTicketUnused) {
    SignalGate gate = make_gate();
    const Viewer viewer = Viewer::granted("s-1");
    const auto ice_with_ticket = viewer.seal_text(R"({"seq":1,"message":)" + testing::viewer_message("ice", "s-1") + "}",
                                                  viewer.grant.ticket);
    EXPECT_EQ(error_of(gate.open_signal(ice_with_ticket, kNow)), "hello required");
    EXPECT_EQ(error_of(gate.open_signal(viewer.seal("offer", 1), kNow)), "opened");
}

TEST(SignalingSignalGate, RefusesEnvelopesThatAreNotTheSessionsOwn) {
    struct Case {
        const char* name;
        std::function<json::Value(const Viewer&)> envelope;
        std::string error;
    };
    const Case cases[] = {
        {"not secure", [](const Viewer& v) { return v.seal_text(R"({"seq":1,"message":{}})", v.grant.ticket, "plain"); },
         "invalid signal envelope"},
        {"data too long", [](const Viewer& v) {
             auto e = v.seal("hello", 1);
             e.set("data", json::Value(std::string(128001, 'A')));
             return e;
         }, "invalid signal envelope"},
        {"session id too long", [](const Viewer& v) {
             Viewer other = v;
             other.session_id = std::string(65, 's');
             return other.seal("hello", 1);
         }, "invalid signal envelope"},
        {"wrong key", [](const Viewer& v) {
             return v.seal_text(R"({"seq":1,"message":)" + testing::viewer_message("hello", "s-1") + "}", v.grant.ticket,
                                "secure", base64::encode(std::string(32, 'k')));
         }, "signal authentication failed"},
        {"short nonce", [](const Viewer& v) {
             auto e = v.seal("hello", 1);
             e.set("iv", json::Value(base64::encode(std::string(8, 'n'))));
             return e;
         }, "invalid nonce"},
        {"other session inside", [](const Viewer& v) {
             return v.seal_text(R"({"seq":1,"message":)" + testing::viewer_message("hello", "s-9") + "}", v.grant.ticket);
         }, "signal identity mismatch"},
        {"host inside", [](const Viewer& v) {
             return v.seal_text(R"({"seq":1,"message":)" + testing::viewer_message("hello", "s-1", "host") + "}", v.grant.ticket);
         }, "signal identity mismatch"},
        {"seq zero", [](const Viewer& v) { return v.seal("hello", 0); }, "signal replay"},
        {"seq beyond 2^53-1", [](const Viewer& v) { return v.seal("hello", 9007199254740992); }, "signal replay"},
    };
    for (const auto& c : cases) {
        SignalGate gate = make_gate();
        EXPECT_EQ(error_of(gate.open_signal(c.envelope(Viewer::granted("s-1")), kNow)), c.error) << c.name;
        EXPECT_EQ(gate.admitted_sessions(), 0u) << c.name;
    }
}

TEST(SignalingSignalGate, TakesEachNumberOnceWithinTheWindow) {
    SignalGate gate = make_gate();
    const Viewer viewer = Viewer::granted("s-1");
    const std::vector<std::pair<std::uint64_t, std::string>> steps{
        {1, "opened"}, {5, "opened"}, {5, "signal replay"}, {3, "opened"}, {70, "opened"},
        {6, "signal replay"}, {7, "opened"}, {7, "signal replay"}, {9007199254740991, "opened"}};
    for (const auto& [seq, expected] : steps) {
        EXPECT_EQ(error_of(gate.open_signal(viewer.seal(seq == 1 ? "hello" : "ice", seq), kNow)), expected) << seq;
    }
    // A second hello of an admitted session opens; its ticket is not looked at.
    auto again = viewer.seal("hello", 9007199254740990);
    again.set("ticket", json::Value("garbage"));
    EXPECT_EQ(error_of(gate.open_signal(again, kNow)), "opened");
}

TEST(SignalingSignalGate, AdmitsAtMost256SessionsAtOnce) {
    SignalGate gate = make_gate();
    std::vector<Viewer> viewers;
    for (int i = 0; i < 256; ++i) {
        viewers.push_back(Viewer::granted(fmt::format("s-{}", i)));
        ASSERT_EQ(error_of(gate.open_signal(viewers.back().seal("hello", 1), kNow)), "opened") << i;
    }
    EXPECT_EQ(error_of(gate.open_signal(Viewer::granted("s-new").seal("hello", 1), kNow)), "too many session admissions");
    EXPECT_EQ(error_of(gate.open_signal(viewers.front().seal("ice", 2), kNow)), "opened");
}

TEST(SignalingSignalGate, SealsTheHostsMessagesWithTheirOwnCount) {
    SignalGate gate = make_gate();
    const Viewer first = Viewer::granted("s-1");
    const Viewer second = Viewer::granted("s-2");
    ASSERT_TRUE(gate.open_signal(first.seal("hello", 1), kNow));
    ASSERT_TRUE(gate.open_signal(second.seal("hello", 7), kNow));

    EXPECT_EQ(gate.seal_signal_message(testing::host_ice("s-1", "viewer")).error().chain_text(), "invalid sender");
    std::vector<std::string> ivs;
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        auto envelope = gate.seal_signal_message(testing::host_answer("s-1"));
        ASSERT_TRUE(envelope);
        EXPECT_EQ(first.open(*envelope),
                  fmt::format(R"({{"seq":{},"message":{{"type":"answer","from":"host","sessionId":"s-1","sdp":"v=0"}}}})", seq));
        const std::string text = json::to_text(*envelope);
        EXPECT_TRUE(text.starts_with(R"({"data":")")) << text;
        EXPECT_TRUE(text.ends_with(R"(","sessionId":"s-1","ticket":null,"type":"secure"})")) << text;
        ivs.push_back(*envelope->find("iv")->as_string());
    }
    EXPECT_NE(ivs[0], ivs[1]);
    EXPECT_EQ(ivs[0].size(), 16u);
    EXPECT_TRUE(second.open(*gate.seal_signal_message(testing::host_bye("s-2"))).starts_with(R"({"seq":1,)"));

    gate.forget_signal_session("s-1");
    gate.forget_signal_session("never-admitted");
    EXPECT_EQ(gate.seal_signal_message(testing::host_bye("s-1")).error().chain_text(), "unknown session");
    EXPECT_EQ(gate.admitted_sessions(), 1u);
}

}  // namespace
}  // namespace quillmarsh::host::signaling
