#include <gtest/gtest.h>

#include "quillmarsh/rtc/dtls/certificate.hpp"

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

}  // namespace
}  // namespace quillmarsh::rtc::dtls
