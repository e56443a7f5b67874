#include <gtest/gtest.h>

#include <string>

#include "quillmarsh/common/crypto.hpp"
#include "signaling/device_key.hpp"

namespace quillmarsh::host::signaling {
namespace {

constexpr std::string_view kLabel = "quillmarsh-device-key:";

TEST(SignalingDeviceKey, HashesTheLabelAndTheTokenDigest) {
    const std::string material = std::string(kLabel) + crypto::hex(crypto::sha256(crypto::as_bytes("token-1")));
    ASSERT_EQ(material.size(), 86u);
    EXPECT_EQ(derive_device_key("token-1", kLabel), crypto::sha256(crypto::as_bytes(material)));
}

TEST(SignalingDeviceKey, DependsOnTheTokensExactBytesAndTheLabel) {
    const auto key = derive_device_key("token-1", kLabel);
    EXPECT_NE(key, derive_device_key("token-1\n", kLabel));
    EXPECT_NE(key, derive_device_key("Token-1", kLabel));
    EXPECT_NE(key, derive_device_key("token-1", "another-device-label!:"));
}

}  // namespace
}  // namespace quillmarsh::host::signaling
