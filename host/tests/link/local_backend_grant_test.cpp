// The local backend's session grant switch, as test viewers use it.
#include <gtest/gtest.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/json/json.hpp"
#include "support/local_backend.hpp"

namespace quillmarsh::host::testing {
namespace {

TEST_F(AccountTest, ASessionGrantCarriesAThirtyTwoByteKeyAndATicketForThatDevice) {
    const std::string code = backend->state().issue_pairing_code();
    const auto device = backend->state().redeem_pairing_code(code, {.agent_version = "1", .resolution = "1x1"});
    ASSERT_TRUE(device);
    auto client = http::Client::create(trusting(*backend)).value();
    const auto answer = client.post(backend->origin() + "/_test/session-grants", "application/json",
                                    fmt::format(R"({{"deviceId":"{}","sessionId":"s-1"}})", device->id));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body.value_or("");
    const auto grant = json::parse(answer->body.value()).value();
    EXPECT_EQ(*grant.find("sessionId")->as_string(), "s-1");
    EXPECT_EQ(base64::decode(*grant.find("sessionKey")->as_string()).value().size(), 32u);
    EXPECT_FALSE(grant.find("ticket")->as_string()->empty());

    const auto unknown = client.post(backend->origin() + "/_test/session-grants", "application/json",
                                     R"({"deviceId":"nobody"})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

}  // namespace
}  // namespace quillmarsh::host::testing
