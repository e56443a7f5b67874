#include "quillmarsh/common/crypto.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::crypto {
namespace {

Bytes unhex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

TEST(Crypto, Sha256StreamMatchesTheWholeDigest) {
    Sha256Stream stream;
    EXPECT_EQ(hex(stream.digest()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    stream.update(as_bytes("a"));
    stream.update(as_bytes(""));
    stream.update(as_bytes("bc"));
    EXPECT_EQ(hex(stream.digest()), hex(sha256(as_bytes("abc"))));
    Sha256Stream moved = std::move(stream);
    moved.update(as_bytes("d"));
    EXPECT_EQ(hex(moved.digest()), hex(sha256(as_bytes("abcd"))));
}

TEST(Crypto, Sha256OfAbc) {
    EXPECT_EQ(hex(sha256(as_bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, HmacRfc2202AndRfc4231) {
    Bytes key(20, 0x0b);
    EXPECT_EQ(hex(hmac_sha1(key, as_bytes("Hi There"))), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hex(hmac_sha256(key, as_bytes("Hi There"))),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

// Published GCM test cases 13 and 14 (AES-256, zero key and IV).
TEST(Crypto, Aes256GcmPublishedVectors) {
    Bytes key(32, 0), nonce(12, 0);
    auto empty = aes256gcm_seal(key, nonce, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(hex(*empty), "530f8afbc74536b9a963b4f1c4cb738b");
    auto block = aes256gcm_seal(key, nonce, Bytes(16, 0));
    ASSERT_TRUE(block);
    EXPECT_EQ(hex(*block), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
    auto opened = aes256gcm_open(key, nonce, *block);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, Bytes(16, 0));
}

TEST(Crypto, Aes256GcmRefusesTamperingAndBadSizes) {
    Bytes key = random_bytes(32), nonce = random_bytes(12);
    auto sealed = aes256gcm_seal(key, nonce, as_bytes("hello"), as_bytes("aad"));
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(aes256gcm_open(key, nonce, *sealed, as_bytes("aad")));
    EXPECT_FALSE(aes256gcm_open(key, nonce, *sealed, as_bytes("other")));
    for (std::size_t i = 0; i < sealed->size(); ++i) {
        Bytes bad = *sealed;
        bad[i] ^= 1;
        EXPECT_FALSE(aes256gcm_open(key, nonce, bad, as_bytes("aad"))) << i;
    }
    EXPECT_FALSE(aes256gcm_open(key, nonce, Bytes(15, 0)));
    EXPECT_FALSE(aes256gcm_seal(Bytes(16, 0), nonce, {}));
    EXPECT_FALSE(aes256gcm_seal(key, Bytes(16, 0), {}));
}

// RFC 8032 section 7.1, tests 1 and 2.
TEST(Crypto, Ed25519Rfc8032Vectors) {
    struct Case {
        const char *seed, *public_key, *message, *signature;
    };
    const Case cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const auto& c : cases) {
        Bytes seed = unhex(c.seed), message = unhex(c.message), signature = unhex(c.signature);
        EXPECT_EQ(hex(*ed25519_public_key(seed)), c.public_key);
        EXPECT_EQ(hex(*ed25519_sign(seed, message)), c.signature);
        EXPECT_TRUE(ed25519_verify(unhex(c.public_key), message, signature));
        signature[10] ^= 0x40;
        EXPECT_FALSE(ed25519_verify(unhex(c.public_key), message, signature));
    }
    EXPECT_FALSE(ed25519_verify(Bytes(31, 0), {}, Bytes(64, 0)));
}

TEST(Crypto, ConstantTimeEqual) {
    EXPECT_TRUE(constant_time_equal(as_bytes("abc"), as_bytes("abc")));
    EXPECT_FALSE(constant_time_equal(as_bytes("abc"), as_bytes("abd")));
    EXPECT_FALSE(constant_time_equal(as_bytes("abc"), as_bytes("ab")));
    EXPECT_NE(random_bytes(16), random_bytes(16));
}

}  // namespace
}  // namespace quillmarsh::crypto
