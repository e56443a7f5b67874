#include "quillmarsh/local_backend/backend_state.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::local_backend {
namespace {

std::string challenge_of(std::string_view verifier) {
    return base64::encode(crypto::sha256(crypto::as_bytes(verifier)), base64::Alphabet::UrlSafe, base64::Padding::Refused);
}

TEST(BackendState, PairingCodeIsSingleUseAndGivesTheGrantedAccount) {
    BackendState state;
    std::string code = state.issue_pairing_code({"someone@quillmarsh.test", "Studio"});
    EXPECT_EQ(code.size(), 6u);
    auto device = state.redeem_pairing_code(code, {"0.1.87-windows", "1920x1080"});
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name, "Studio");
    EXPECT_EQ(device->account_email, "someone@quillmarsh.test");
    EXPECT_EQ(state.device_for_token(device->agent_token)->id, device->id);
    EXPECT_FALSE(state.redeem_pairing_code(code, {}));
    EXPECT_TRUE(state.remove_device(device->id));
    EXPECT_FALSE(state.device_for_token(device->agent_token));
}

TEST(BackendState, LinkCodeNeedsTheVerifierOfItsChallengeAndExpires) {
    std::uint64_t now = 1'000'000;
    BackendState state([&] { return now; });
    const std::string verifier(43, 'v');
    LinkRefusal refusal{};

    std::string code = state.approve_link(challenge_of(verifier), "Desk");
    EXPECT_TRUE(code.starts_with(kLinkCodePrefix));
    EXPECT_EQ(code.size(), 50u);
    EXPECT_FALSE(state.redeem_link(code, std::string(43, 'w'), {}, refusal));
    EXPECT_EQ(refusal, LinkRefusal::WrongVerifier);
    EXPECT_FALSE(state.redeem_link(code, verifier, {}, refusal));
    EXPECT_EQ(refusal, LinkRefusal::UnknownCode);

    code = state.approve_link(challenge_of(verifier), std::nullopt);
    now += kLinkCodeLifetimeMs + 1;
    EXPECT_FALSE(state.redeem_link(code, verifier, {}, refusal));
    EXPECT_EQ(refusal, LinkRefusal::Expired);

    code = state.approve_link(challenge_of(verifier), "Desk");
    auto device = state.redeem_link(code, verifier, {}, refusal);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name, "Desk");
    EXPECT_EQ(device->account_email, "owner@quillmarsh.test");
}

TEST(BackendState, AppCodesAreSingleUseForTenMinutesAndGiveRevocableTokens) {
    std::uint64_t now = 1'000'000;
    BackendState state([&] { return now; });
    const std::string verifier(43, 'v');
    LinkRefusal refusal{};
    std::string code = state.approve_app_sign_in(challenge_of(verifier));
    EXPECT_TRUE(code.starts_with(kAppCodePrefix));
    EXPECT_FALSE(state.redeem_app_code(code, std::string(43, 'w'), refusal));
    EXPECT_EQ(refusal, LinkRefusal::WrongVerifier);
    EXPECT_FALSE(state.redeem_app_code(code, verifier, refusal)) << "single use";

    code = state.approve_app_sign_in(challenge_of(verifier));
    now += kAppCodeLifetimeMs + 1;
    EXPECT_FALSE(state.redeem_app_code(code, verifier, refusal));
    EXPECT_EQ(refusal, LinkRefusal::Expired);

    code = state.approve_app_sign_in(challenge_of(verifier));
    now += kAppCodeLifetimeMs;
    auto signed_in = state.redeem_app_code(code, verifier, refusal).value();
    EXPECT_TRUE(signed_in.token.starts_with(kAppTokenPrefix));
    EXPECT_EQ(signed_in.email, "owner@quillmarsh.test");
    EXPECT_TRUE(state.app_token_valid(signed_in.token));
    state.revoke_app_token(signed_in.token);
    EXPECT_FALSE(state.app_token_valid(signed_in.token));
}

TEST(BackendState, AComputerIsOnlineWhileItsHeartbeatIsYoungerThanTwoIntervals) {
    std::uint64_t now = 1'000'000;
    BackendState state([&] { return now; });
    state.set_next_heartbeat_seconds(20);
    const Device paired = state.redeem_pairing_code(state.issue_pairing_code(), {}).value();
    EXPECT_FALSE(state.online(paired));
    state.record_heartbeat(paired.id, "{}");
    now += 39'999;
    EXPECT_TRUE(state.online(*state.device(paired.id)));
    now += 1;
    EXPECT_FALSE(state.online(*state.device(paired.id)));
}

}  // namespace
}  // namespace quillmarsh::local_backend
