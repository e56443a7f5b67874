// The gateway exchange's schedule on explicit times, and over a socket against a fake gateway on
// the virtual clock.

#include <gtest/gtest.h>

#include "fake_gateway.hpp"
#include "port_mapping/gateway_exchange.hpp"
#include "port_mapping/pcp_deletion.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
using testing::Bytes;
using testing::FakeGateway;

rtc::net::IpAddress ip(const char* text) { return *rtc::net::IpAddress::parse(text); }

const MappingNonce kNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

GatewayRetransmitter<NatPmpVerdict> address_exchange(ExchangeParameters parameters) {
    const auto request = build_nat_pmp_address_request();
    return GatewayRetransmitter<NatPmpVerdict>(Bytes(request.begin(), request.end()), parameters,
                                               check_nat_pmp_address_response);
}

// Runs the schedule against a gateway that never answers; the times of the sends and of the end.
std::pair<std::vector<rt::Duration>, rt::Duration> silent_schedule(ExchangeParameters parameters) {
    const rt::Instant start{};
    auto exchange = address_exchange(parameters);
    std::vector<rt::Duration> sends;
    rt::Instant now = start;
    while (!exchange.finished()) {
        if (exchange.datagram_to_send(now)) sends.push_back(now - start);
        EXPECT_FALSE(exchange.datagram_to_send(now));  // one datagram per attempt
        now = *exchange.deadline();
        exchange.handle_deadline(now);
    }
    return {sends, now - start};
}

TEST(GatewayRetransmitter, SilentGatewaySchedules) {
    auto [request_sends, request_end] = silent_schedule(kRequestExchange);
    EXPECT_EQ(request_sends, (std::vector<rt::Duration>{0ms, 250ms, 750ms}));
    EXPECT_EQ(request_end, 1750ms);
    auto [deletion_sends, deletion_end] = silent_schedule(kDeletionExchange);
    EXPECT_EQ(deletion_sends, (std::vector<rt::Duration>{0ms, 250ms}));
    EXPECT_EQ(deletion_end, 750ms);
}

TEST(GatewayRetransmitter, StrayDatagramKeepsTheDeadlineAndAnAnswerEndsIt) {
    const rt::Instant start{};
    auto exchange = address_exchange(kRequestExchange);
    ASSERT_TRUE(exchange.datagram_to_send(start));
    exchange.handle_datagram(Bytes{0, 129, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4});  // a map answer: ignored
    exchange.handle_deadline(start + 100ms);                               // early: nothing happens
    EXPECT_FALSE(exchange.finished());
    EXPECT_EQ(exchange.deadline(), start + 250ms);
    EXPECT_FALSE(exchange.datagram_to_send(start + 100ms));
    exchange.handle_datagram(Bytes{0, 128, 0, 0, 0, 0, 0, 0, 100, 128, 0, 1});
    ASSERT_TRUE(exchange.finished());
    EXPECT_EQ(std::get<NatPmpAddress>(*exchange.verdict()).address, ip("100.128.0.1"));
    EXPECT_FALSE(exchange.deadline());
}

TEST(GatewayRetransmitter, AnErrorEndsWithoutAnswer) {
    auto exchange = address_exchange(kRequestExchange);
    ASSERT_TRUE(exchange.datagram_to_send(rt::Instant{}));
    exchange.handle_error();
    EXPECT_TRUE(exchange.finished());
    EXPECT_FALSE(exchange.verdict());
    EXPECT_FALSE(exchange.datagram_to_send(rt::Instant{} + 1s));
}

template <class F>
void on_virtual_clock(F body) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(body());
}

Bytes pcp_grant(const Bytes& request, std::array<std::uint8_t, 4> address, std::uint32_t lifetime) {
    Bytes answer(request.begin(), request.end());
    answer[1] = 0x81;
    answer[3] = 0;
    answer[4] = static_cast<std::uint8_t>(lifetime >> 24);
    answer[5] = static_cast<std::uint8_t>(lifetime >> 16);
    answer[6] = static_cast<std::uint8_t>(lifetime >> 8);
    answer[7] = static_cast<std::uint8_t>(lifetime);
    std::copy(address.begin(), address.end(), answer.begin() + 56);
    return answer;
}

rt::awaitable<void> silent_gateway_over_socket() {
    FakeGateway::Answer silence = [](const Bytes&, const auto&) { return std::vector<Bytes>{}; };
    auto gateway = co_await FakeGateway::start(std::move(silence));
    auto socket = co_await open_gateway_socket(ip("127.0.0.1"), gateway->port());
    EXPECT_TRUE(socket);
    if (!socket) co_return;
    EXPECT_EQ(socket->local_address(), ip("127.0.0.1"));
    const rt::Instant start = rt::now();
    const auto built = build_nat_pmp_address_request();
    Bytes request(built.begin(), built.end());
    GatewayRetransmitter<NatPmpVerdict>::Checker check = check_nat_pmp_address_response;
    auto verdict = co_await gateway_exchange<NatPmpVerdict>(*socket, std::move(request), kRequestExchange, std::move(check));
    EXPECT_FALSE(verdict);
    EXPECT_EQ(rt::now() - start, 1750ms);
    EXPECT_EQ(gateway->requests().size(), 3u);
    if (gateway->requests().size() != 3) co_return;
    EXPECT_EQ(gateway->requests()[1].at - start, 250ms);
    EXPECT_EQ(gateway->requests()[2].at - start, 750ms);
}

TEST(GatewayExchange, SilentGatewayGetsThreeSendsOver1750Milliseconds) {
    on_virtual_clock(silent_gateway_over_socket);
}

rt::awaitable<void> stray_then_answer() {
    // A foreign nonce first, then the real answer: one request only.
    FakeGateway::Answer answers = [](const Bytes& request, const auto&) {
        Bytes stray = pcp_grant(request, {100, 128, 0, 1}, 7200);
        stray[24] ^= 0xFF;
        return std::vector<Bytes>{stray, pcp_grant(request, {100, 128, 0, 1}, 7200)};
    };
    auto gateway = co_await FakeGateway::start(std::move(answers));
    auto socket = co_await open_gateway_socket(ip("127.0.0.1"), gateway->port());
    EXPECT_TRUE(socket);
    if (!socket) co_return;
    const auto built = build_pcp_map_request(socket->local_address(), kNonce, std::nullopt, kRequestedLifetime);
    Bytes request(built.begin(), built.end());
    GatewayRetransmitter<PcpVerdict>::Checker check = [](std::span<const std::uint8_t> bytes) {
        return check_pcp_response(bytes, kNonce);
    };
    auto verdict = co_await gateway_exchange<PcpVerdict>(*socket, std::move(request), kRequestExchange, std::move(check));
    EXPECT_TRUE(verdict && std::holds_alternative<PcpGranted>(*verdict));
    EXPECT_EQ(gateway->requests().size(), 1u);
}

TEST(GatewayExchange, StrayAnswerIsSkippedWithoutResend) { on_virtual_clock(stray_then_answer); }

rt::awaitable<void> deletion_confirmed_by_unusable_grant() {
    FakeGateway::Answer confirm = [](const Bytes& request, const auto&) {
        return std::vector<Bytes>{pcp_grant(request, {0, 0, 0, 0}, 0)};
    };
    auto gateway = co_await FakeGateway::start(std::move(confirm));
    const rtc::net::SocketAddress external{ip("100.128.0.1"), 40001};
    const bool confirmed =
        co_await delete_pcp_mapping(ip("127.0.0.1"), gateway->port(), kNonce, external, kDeletionExchange);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(gateway->requests().size(), 1u);
    if (gateway->requests().empty()) co_return;
    const Bytes& sent = gateway->requests()[0].bytes;
    const auto expected = build_pcp_map_request(ip("127.0.0.1"), kNonce, rtc::net::SocketAddress{ip("100.128.0.1"), 40001}, 0);
    EXPECT_EQ(sent, Bytes(expected.begin(), expected.end()));
}

rt::awaitable<void> deletion_unanswered() {
    FakeGateway::Answer silence = [](const Bytes&, const auto&) { return std::vector<Bytes>{}; };
    auto gateway = co_await FakeGateway::start(std::move(silence));
    const rt::Instant start = rt::now();
    const rtc::net::SocketAddress external{ip("100.128.0.1"), 40001};
    const bool confirmed =
        co_await delete_pcp_mapping(ip("127.0.0.1"), gateway->port(), kNonce, external, kDeletionExchange);
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(rt::now() - start, 750ms);
    EXPECT_EQ(gateway->requests().size(), 2u);
}

TEST(DeletePcpMapping, ConfirmedByAnySuccessAndGivesUpAfter750Milliseconds) {
    on_virtual_clock(deletion_confirmed_by_unusable_grant);
    on_virtual_clock(deletion_unanswered);
}

}  // namespace
}  // namespace quillmarsh::host::port_mapping
