#include <gtest/gtest.h>

#include "quillmarsh/rtc/dtls/certificate.hpp"
#include "quillmarsh/rtc/dtls/role.hpp"

namespace quillmarsh::rtc::dtls {
namespace {

TEST(Fingerprint, SdpFormRoundTripsAndParsesEitherCase) {
    auto certificate = Certificate::generate();
    ASSERT_TRUE(certificate) << certificate.error().chain_text();
    std::string text = (*certificate)->fingerprint().to_sdp();
    EXPECT_EQ(text.substr(0, 8), "sha-256 ");
    EXPECT_EQ(text.size(), 8u + 32 * 3 - 1);
    std::string lower = "SHA-256 " + text.substr(8);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto parsed = parse_fingerprint(lower);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (*certificate)->fingerprint());
}

TEST(Fingerprint, RefusesMalformedValues) {
    for (const char* text : {"", "sha-1 AB:CD", "sha-256 AB:CD", "sha-256",
                             "sha-256 ZZ:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00"})
        EXPECT_FALSE(parse_fingerprint(text)) << text;
}

TEST(SetupRole, NegotiatesWhoIsClient) {
    struct Case { dtls::Setup local, remote; std::optional<Role> role; };
    const Case cases[] = {
        {Setup::ActPass, Setup::Active, Role::Server},  {Setup::ActPass, Setup::Passive, Role::Client},
        {Setup::Active, Setup::ActPass, Role::Client},  {Setup::Passive, Setup::ActPass, Role::Server},
        {Setup::Active, Setup::Passive, Role::Client},  {Setup::Active, Setup::Active, std::nullopt},
        {Setup::Passive, Setup::Passive, std::nullopt}, {Setup::ActPass, Setup::ActPass, std::nullopt},
    };
    for (const auto& c : cases) {
        auto role = negotiate_role(c.local, c.remote);
        EXPECT_EQ(role.has_value(), c.role.has_value()) << setup_text(c.local) << "/" << setup_text(c.remote);
        if (role && c.role) { EXPECT_EQ(*role, *c.role); }
    }
    EXPECT_EQ(*parse_setup("actpass"), Setup::ActPass);
    EXPECT_FALSE(parse_setup("holdconn"));
}

}  // namespace
}  // namespace quillmarsh::rtc::dtls
