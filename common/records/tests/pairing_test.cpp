#include "quillmarsh/records/pairing.hpp"

#include <gtest/gtest.h>

#include "outcome.hpp"

namespace quillmarsh::records {
namespace {

using testing::Case;
using testing::check_all;
using testing::outcome;

TEST(PairResponse, Reading) {
    const Case cases[] = {
        {R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","extra":{}})",
         R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","realtime":null,"accountEmail":null})"},
        {R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","realtime":{"url":"u"}})",
         "error: missing field `anonKey`"},
        {R"({"deviceId":"d","deviceName":"n","agentToken":"t"})", "error: missing field `signalingChannel`"},
        {R"({"deviceId":null,"deviceName":"n","agentToken":"t","signalingChannel":"c"})", "error: invalid type: null, expected a string"},
        {R"({"deviceId":"d","deviceId":"d"})", "error: duplicate field `deviceId`"},
        {R"(["d","n","t","c"])", R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","realtime":null,"accountEmail":null})"},
        {R"(["d","n","t","c",["u","k"],"a@b"])",
         R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","realtime":{"url":"u","anonKey":"k"},"accountEmail":"a@b"})"},
        {R"(["d","n","t"])", "error: invalid length 3, expected struct PairResponse with 6 elements"},
        {R"("d")", "error: invalid type: string \"d\", expected struct PairResponse"},
    };
    check_all<PairResponse>(cases, {json::kHost});
}

TEST(PairResponse, BlankEmailIsAbsent) {
    auto response = read_pair_response(R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","accountEmail":" \u3000\t"})");
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->account_email);
    auto kept = read_pair_response(R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","accountEmail":" a@b "})");
    EXPECT_EQ(kept->account_email, " a@b ");
    EXPECT_EQ(read_pair_response("").error().chain_text(), "EOF while parsing a value at line 1 column 1");
    EXPECT_EQ(read_pair_response("{} x").error().chain_text(), "trailing characters at line 1 column 4");
}

TEST(Pairing, ReadingAndWriting) {
    const Case cases[] = {
        {R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c"})",
         R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","realtime":null})"},
        {R"(["d","n","t","c"])", "error: invalid length 4, expected struct Pairing with 5 elements"},
        {R"(["d","n","t","c",null])", R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","realtime":null})"},
        {R"(["d","n","t","c",null,1])", "error: invalid length 6, expected 5 elements in sequence"},
        {R"({"url":"u","anonKey":"k"})", "error: missing field `deviceId`"},
    };
    check_all<Pairing>(cases, {json::kHost});
    EXPECT_EQ(outcome<std::optional<Pairing>>("null"), "null");
    EXPECT_EQ(outcome<RealtimeConfig>(R"(["u"])"), "error: invalid length 1, expected struct RealtimeConfig with 2 elements");

    PairResponse response{"d", "n", "t", "c", RealtimeConfig{"wss://x", "k"}, "a@b"};
    Pairing pairing = pairing_from(response);
    EXPECT_EQ(json::to_json(pairing),
              R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","realtime":{"url":"wss://x","anonKey":"k"}})");
    EXPECT_EQ(*json::read<Pairing>(json::to_json(pairing, json::Layout::Pretty)), pairing);
}

TEST(ErrorBody, Reading) {
    const Case cases[] = {
        {R"({})", R"({"reason":null,"error":null})"},
        {R"([])", R"({"reason":null,"error":null})"},
        {R"(["r"])", R"({"reason":"r","error":null})"},
        {R"({"reason":" r ","error":null})", R"({"reason":" r ","error":null})"},
        {R"(["r","e",1])", "error: invalid length 3, expected 2 elements in sequence"},
    };
    check_all<ErrorBody>(cases, {json::kHost});
    for (std::string_view body : {"plain text", "", "\"x\""}) EXPECT_EQ(read_error_body(body), ErrorBody{}) << body;
    EXPECT_EQ(read_error_body(R"({"reason":"  gone\u00a0","error":" e "})"), (ErrorBody{"  gone\u00a0", " e "}));
    EXPECT_EQ(trim_unicode_space("  gone\u00a0"), "gone");
    EXPECT_EQ(trim_unicode_space("\u2003"), "");
    EXPECT_EQ(trim_unicode_space("\u00e9 x\u00e9"), "\u00e9 x\u00e9");
}

}  // namespace
}  // namespace quillmarsh::records
