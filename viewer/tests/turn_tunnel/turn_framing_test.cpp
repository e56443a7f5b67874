#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "turn_tunnel/turn_framing.hpp"

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::viewer::turn_tunnel {
namespace {

// A STUN header of type `type`, length field `length`, cookie `cookie`, followed by `body` bytes.
Bytes stun(std::uint16_t length, std::size_t body, std::uint32_t cookie = kStunCookie, std::uint8_t type_high = 0x00) {
    Bytes b{type_high, 0x01, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(cookie >> 24), static_cast<std::uint8_t>(cookie >> 16),
            static_cast<std::uint8_t>(cookie >> 8), static_cast<std::uint8_t>(cookie)};
    b.resize(20 + body, 0xAB);
    for (std::size_t i = 8; i < 20; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

Bytes channel_data(std::uint16_t length, std::size_t data) {
    Bytes b{0x40, 0x01, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    for (std::size_t i = 0; i < data; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
    return b;
}

TEST(FrameDatagram, FramesTurnAndDropsTheRest) {
    struct Case {
        std::string name;
        Bytes datagram;
        std::optional<Bytes> frame;
    };
    const Case cases[] = {
        {"channel data 5 is padded to 12", channel_data(5, 5), Bytes{0x40, 0x01, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0}},
        {"channel data 8 needs no padding", channel_data(8, 8), Bytes{0x40, 0x01, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"channel data shorter than declared", channel_data(8, 7), std::nullopt},
        {"bytes past the declared length are cut", channel_data(2, 6), Bytes{0x40, 0x01, 0, 2, 1, 2, 0, 0}},
        {"stun request", stun(8, 8), stun(8, 8)},
        {"stun length does not match the size", stun(8, 12), std::nullopt},
        {"stun length not a multiple of 4", stun(6, 6), std::nullopt},
        {"stun with a wrong cookie", stun(8, 8, 0x2112A443), std::nullopt},
        {"first byte 0x80", stun(8, 8, kStunCookie, 0x80), std::nullopt},
        {"first byte 0xff", stun(8, 8, kStunCookie, 0xFF), std::nullopt},
        {"three bytes", Bytes{0x40, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_datagram(c.datagram), c.frame) << c.name;
}

// Feeds `chunks` to a parser read by read and collects the messages, or the error text.
std::pair<std::vector<Bytes>, std::string> parse(const std::vector<Bytes>& chunks) {
    StreamParser parser;
    std::vector<Bytes> messages;
    for (const auto& chunk : chunks) {
        auto space = parser.read_space();
        std::copy(chunk.begin(), chunk.end(), space.begin());
        parser.commit(chunk.size());
        for (;;) {
            auto next = parser.next_message();
            if (!next) return {messages, next.error().chain_text()};
            if (!*next) break;
            messages.emplace_back((*next)->begin(), (*next)->end());
        }
    }
    return {messages, ""};
}

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(StreamParser, CutsWholeMessagesOffTheStream) {
    const Bytes padded = {0x40, 0x01, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0};
    const Bytes request = stun(8, 8);
    const std::string not_turn = "the server sent something other than TURN";
    struct Case {
        std::string name;
        std::vector<Bytes> chunks;
        std::vector<Bytes> messages;
        std::string error;
    };
    const Case cases[] = {
        {"channel data with its padding", {padded}, {padded}, ""},
        {"split over three reads", {Bytes(request.begin(), request.begin() + 3), Bytes(request.begin() + 3, request.begin() + 10),
                                    Bytes(request.begin() + 10, request.end())}, {request}, ""},
        {"two messages in one read", {join(padded, request)}, {padded, request}, ""},
        {"incomplete padding waits", {Bytes(padded.begin(), padded.begin() + 10)}, {}, ""},
        {"garbage after a message", {join(request, Bytes{0x80, 0, 0, 0})}, {request}, not_turn},
        {"bad cookie", {stun(8, 8, 0x01020304)}, {}, not_turn},
        {"stun length not a multiple of 4", {Bytes{0x00, 0x01, 0, 6}}, {}, not_turn},
    };
    for (const auto& c : cases) {
        auto [messages, error] = parse(c.chunks);
        EXPECT_EQ(messages, c.messages) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(StreamParser, GrowsBy16KiBForALongMessage) {
    StreamParser parser;
    EXPECT_EQ(parser.capacity(), 65536u);
    Bytes big = stun(65532, 65532);
    std::size_t at = 0;
    while (at < big.size()) {
        auto space = parser.read_space();
        const std::size_t n = std::min(space.size(), big.size() - at);
        std::copy_n(big.begin() + static_cast<std::ptrdiff_t>(at), n, space.begin());
        parser.commit(n);
        at += n;
    }
    EXPECT_EQ(parser.capacity(), 65536u + 16384u);
    auto message = parser.next_message();
    ASSERT_TRUE(message && *message);
    EXPECT_EQ((*message)->size(), big.size());
}

}  // namespace
}  // namespace quillmarsh::viewer::turn_tunnel
