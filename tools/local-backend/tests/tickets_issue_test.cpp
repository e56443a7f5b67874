#include <gtest/gtest.h>

#include <string>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/local_backend/tickets.hpp"

namespace quillmarsh::local_backend {
namespace {

// Opens a ticket the way a host does, to check what the issuer sealed.
json::Value open_ticket(const std::string& ticket, std::string_view agent_token) {
    auto sealed = base64::decode(ticket);
    EXPECT_TRUE(sealed);
    const crypto::ByteView bytes(*sealed);
    const auto key = device_ticket_key(kTestDeviceKeyLabel, agent_token);
    auto plain = crypto::aes256gcm_open(key, bytes.first(12), bytes.subspan(12));
    EXPECT_TRUE(plain);
    auto signed_ticket = json::parse(std::string(plain->begin(), plain->end()));
    EXPECT_TRUE(signed_ticket);
    return *signed_ticket;
}

TEST(TicketsIssue, SealsASignedTicketForTheHostsDeviceKey) {
    const auto key = test_ticket_signing_key();
    auto issued = issue_session_ticket(key, {.device_id = "dev-1", .agent_token = "token", .session_id = "s-1",
                                             .expires_at = 1000});
    ASSERT_TRUE(issued);
    const json::Value signed_ticket = open_ticket(issued->ticket, "token");
    const std::string& text = *signed_ticket.find("signed")->as_string();
    EXPECT_EQ(text, fmt::format(R"({{"v":1,"deviceId":"dev-1","sessionId":"s-1","expiresAt":1000,"key":"{}"}})",
                                issued->session_key));
    auto signature = base64::decode(*signed_ticket.find("sig")->as_string());
    auto public_key = base64::decode(ticket_public_key(key));
    ASSERT_TRUE(signature && public_key);
    EXPECT_EQ(public_key->size(), 32u);
    EXPECT_TRUE(crypto::ed25519_verify(*public_key, crypto::as_bytes(text), *signature));
    EXPECT_EQ(base64::decode(issued->session_key)->size(), 32u);
}

TEST(TicketsIssue, EveryTicketHasItsOwnNonceAndSessionKey) {
    const auto key = test_ticket_signing_key();
    const TicketRequest request{.device_id = "d", .agent_token = "t", .session_id = "s", .expires_at = 1};
    auto first = issue_session_ticket(key, request);
    auto second = issue_session_ticket(key, request);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->ticket.substr(0, 16), second->ticket.substr(0, 16));
    EXPECT_NE(first->session_key, second->session_key);
    EXPECT_EQ(ticket_public_key(key), ticket_public_key(test_ticket_signing_key()));
}

}  // namespace
}  // namespace quillmarsh::local_backend
