#include "quillmarsh/rtc/mdns/resolver.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::rtc::mdns {
namespace {

using namespace std::chrono_literals;

// A response that answers `query` with one record of `type` and `rdata`, with a compressed name.
Bytes response_for(ByteView query, std::uint16_t type, Bytes rdata) {
    Bytes r = {0, 0, 0x84, 0, 0, 1, 0, 1, 0, 0, 0, 0};
    r.insert(r.end(), query.begin() + 12, query.end());  // the question, echoed
    for (std::uint8_t v : {0xC0, 12}) r.push_back(v);     // pointer to the question's name
    for (std::uint8_t v : {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), std::uint8_t{0x80},
                           std::uint8_t{1}, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{120},
                           std::uint8_t{0}, static_cast<std::uint8_t>(rdata.size())})
        r.push_back(v);
    r.insert(r.end(), rdata.begin(), rdata.end());
    return r;
}

TEST(MdnsQuery, AsksForAAndAaaaWithTheUnicastBit) {
    auto q = encode_query("abc.local", false);
    EXPECT_EQ(q, (Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 1, 0x80, 1}));
    auto q6 = encode_query("abc.local", true);
    EXPECT_EQ(q6[q6.size() - 3], 28);
}

TEST(MdnsResolver, ResolvesANameFromAResponse) {
    Instant now{};
    Resolver resolver;
    resolver.resolve("Host-1.local", now);
    auto query = *resolver.poll_transmit();
    ASSERT_TRUE(resolver.poll_transmit());  // the AAAA question
    resolver.handle_packet(response_for(query, 1, {127, 0, 0, 7}), now + 10ms);
    auto event = resolver.poll_event();
    ASSERT_TRUE(event);
    auto* resolved = std::get_if<Resolved>(&*event);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved->name, "host-1.local");
    EXPECT_EQ(resolved->address, *net::IpAddress::parse("127.0.0.7"));
    EXPECT_FALSE(resolver.poll_timeout());
}

TEST(MdnsResolver, AsksAgainAndGivesUpAfterItsTimeout) {
    Instant start{};
    Resolver resolver;
    resolver.resolve("gone.local", start);
    resolver.resolve("gone.local", start);  // not asked twice
    int sent = 0;
    while (resolver.poll_transmit()) ++sent;
    EXPECT_EQ(sent, 2);
    Instant now = start;
    while (!resolver.poll_event()) {
        now = *resolver.poll_timeout();
        ASSERT_LE(now, start + 5s);
        resolver.handle_timeout(now);
        while (resolver.poll_transmit()) ++sent;
    }
    EXPECT_EQ(now, start + 5s);
    EXPECT_GT(sent, 2);
}

TEST(MdnsAnswers, RefusesQueriesAndMalformedMessages) {
    auto query = encode_query("x.local", false);
    EXPECT_TRUE(parse_answers(query).empty());
    auto good = response_for(query, 1, {10, 0, 0, 1});
    ASSERT_EQ(parse_answers(good).size(), 1u);
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_TRUE(parse_answers(ByteView(good).first(cut)).empty()) << cut;
    auto looping = good;
    looping[query.size()] = 0xC0;
    looping[query.size() + 1] = static_cast<std::uint8_t>(query.size());  // a pointer to itself
    EXPECT_TRUE(parse_answers(looping).empty());
    auto wrong_size = response_for(query, 1, {10, 0, 0});
    EXPECT_TRUE(parse_answers(wrong_size).empty());
}

}  // namespace
}  // namespace quillmarsh::rtc::mdns
