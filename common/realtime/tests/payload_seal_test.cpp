#include <gtest/gtest.h>

#include <array>
#include <string>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/realtime/payload_seal.hpp"

namespace quillmarsh::realtime {
namespace {

constexpr std::array<std::uint8_t, 32> kKey{1, 2, 3};

TEST(PayloadSeal, OpensWhatItSealedUnderTheSameKeyOnly) {
    const auto sealed = seal_payload(kKey, "{\"seq\":1}").value();
    EXPECT_EQ(base64::decode(sealed.iv).value().size(), 12u);
    EXPECT_EQ(open_payload(kKey, sealed.iv, sealed.data, "bad").value(), "{\"seq\":1}");
    std::array<std::uint8_t, 32> other = kKey;
    other[31] ^= 1;
    EXPECT_EQ(open_payload(other, sealed.iv, sealed.data, "bad").error().message(), "bad");
}

TEST(PayloadSeal, RefusesChangedOrMalformedParts) {
    const auto sealed = seal_payload(kKey, "hello").value();
    auto flipped = base64::decode(sealed.data).value();
    flipped[0] ^= 0x01;
    struct Case {
        std::string iv, data, error;
    } cases[] = {
        {sealed.iv, base64::encode(flipped), "bad"},
        {base64::encode(std::string(11, 'x')), sealed.data, "invalid nonce"},
        {sealed.iv + "=", sealed.data, ""},  // not strict base64
        {sealed.iv, sealed.data.substr(1), ""},
    };
    for (const auto& c : cases) {
        auto opened = open_payload(kKey, c.iv, c.data, "bad");
        ASSERT_FALSE(opened) << c.iv << " " << c.data;
        if (!c.error.empty()) {
            EXPECT_EQ(opened.error().message(), c.error);
        }
    }
}

}  // namespace
}  // namespace quillmarsh::realtime
