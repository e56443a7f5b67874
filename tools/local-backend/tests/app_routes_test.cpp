// The viewer app's routes as a viewer reaches them: over HTTPS, with its bearer token.
#include <gtest/gtest.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/http/client.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"

namespace quillmarsh::local_backend {
namespace {

using namespace std::chrono_literals;

json::Value body_of(const http::Answer& answer) { return json::parse(*answer.body).value(); }

std::string text_at(const json::Value& value, std::string_view name) { return *value.find(name)->as_string(); }

TEST(AppRoutes, SignInListGrantAndSignOut) {
    auto backend = LocalBackend::start().value();
    auto client = http::Client::create({.total_limit = 5s, .ca_file = backend->ca_path()}).value();
    const std::string origin = backend->origin();
    const Device device = backend->state().redeem_pairing_code(backend->state().issue_pairing_code(), {}).value();

    const std::string verifier(43, 'v');
    const std::string challenge =
        base64::encode(crypto::sha256(crypto::as_bytes(verifier)), base64::Alphabet::UrlSafe, base64::Padding::Refused);
    const auto page = client.get(origin + "/app/sign-in?challenge=" + challenge + "&state=st_0123456789abcdef&name=Den&platform=windows").value();
    ASSERT_EQ(page.status, 302);
    std::string location;
    for (const auto& [name, value] : page.headers) {
        if (name == "location" || name == "Location") location = value;
    }
    const std::string prefix = "quillmarsh://signed-in?code=";
    ASSERT_TRUE(location.starts_with(prefix)) << location;
    const std::string code = location.substr(prefix.size(), location.find('&') - prefix.size());
    EXPECT_TRUE(location.ends_with("&state=st_0123456789abcdef"));

    // A wrong verifier uses the code up.
    EXPECT_EQ(client.post(origin + "/api/app/token", "application/json", R"({"code":")" + code + R"(","verifier":"wrong"})").value().status, 400);
    const std::string code2 = [&] {
        const auto again = client.get(origin + "/app/sign-in?challenge=" + challenge + "&state=st_0123456789abcdef").value();
        for (const auto& [name, value] : again.headers) {
            if (name == "location" || name == "Location") return value.substr(prefix.size(), value.find('&') - prefix.size());
        }
        return std::string();
    }();
    const std::string exchange2 = R"({"code":")" + code2 + R"(","verifier":")" + verifier + R"("})";
    const auto signed_in = client.post(origin + "/api/app/token", "application/json", exchange2).value();
    ASSERT_EQ(signed_in.status, 200) << *signed_in.body;
    EXPECT_EQ(client.post(origin + "/api/app/token", "application/json", exchange2).value().status, 400) << "single use";
    const std::string token = text_at(body_of(signed_in), "token");
    EXPECT_TRUE(token.starts_with(kAppTokenPrefix));
    EXPECT_EQ(text_at(body_of(signed_in), "email"), "owner@quillmarsh.test");

    const auto listed = client.get(origin + "/api/app/computers", token).value();
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(json::to_sorted_text(*body_of(listed).find("computers")),
              R"([{"id":")" + device.id + R"(","lastSeenAt":null,"locked":false,"name":")" + device.name +
                  R"(","online":false,"platform":"windows"}])");

    ASSERT_EQ(client.post(origin + "/_test/ice-servers", "application/json",
                          R"({"iceServers":[{"urls":["turn:127.0.0.1:3478"],"username":"u","credential":"c"}]})")
                  .value()
                  .status,
              200);
    const auto granted = client.post(origin + "/api/app/computers/" + device.id + "/session", "application/json",
                                     R"({"sessionId":"s-1"})", token).value();
    ASSERT_EQ(granted.status, 200) << *granted.body;
    const json::Value grant = body_of(granted);
    EXPECT_EQ(text_at(grant, "channel"), device.signaling_channel);
    EXPECT_EQ(text_at(*grant.find("device"), "id"), device.id);
    EXPECT_EQ(grant.find("iceServers")->as_array()->size(), 1u);
    EXPECT_FALSE(text_at(grant, "ticket").empty());
    EXPECT_EQ(client.post(origin + "/api/app/computers/unknown/session", "application/json", R"({"sessionId":"s"})", token)
                  .value()
                  .status,
              404);

    const auto link = client.post(origin + "/_test/connect-links", "application/json", R"({"deviceId":")" + device.id + R"("})").value();
    ASSERT_EQ(link.status, 200);
    EXPECT_TRUE(text_at(body_of(link), "link").starts_with("quillmarsh://connect?device=" + device.id + "&name="));

    EXPECT_EQ(client.post(origin + "/api/app/sign-out", "application/json", "{}", token).value().status, 200);
    EXPECT_EQ(client.get(origin + "/api/app/computers", token).value().status, 401);
    EXPECT_EQ(client.get(origin + "/api/app/computers").value().status, 401);
}

}  // namespace
}  // namespace quillmarsh::local_backend
