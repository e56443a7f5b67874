#include "quillmarsh/common/crypto.hpp"

#include <utility>

#include <cstdlib>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace quillmarsh::crypto {
namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

Result<void> check_gcm_sizes(ByteView key, ByteView nonce) {
    if (key.size() != kAesKeySize) return fail("AES-256-GCM needs a 32-byte key", ErrorKind::InvalidData);
    if (nonce.size() != kGcmNonceSize) return fail("AES-256-GCM needs a 12-byte nonce", ErrorKind::InvalidData);
    return {};
}

}  // namespace

std::array<std::uint8_t, 32> sha256(ByteView data) {
    std::array<std::uint8_t, 32> out{};
    SHA256(data.data(), data.size(), out.data());
    return out;
}

std::array<std::uint8_t, 20> hmac_sha1(ByteView key, ByteView data) {
    std::array<std::uint8_t, 20> out{};
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
    return out;
}

Sha256Stream::Sha256Stream() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    context_ = context;
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

Sha256Stream::Sha256Stream(Sha256Stream&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256Stream& Sha256Stream::operator=(Sha256Stream&& other) noexcept {
    std::swap(context_, other.context_);
    return *this;
}

void Sha256Stream::update(ByteView data) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data.data(), data.size());
}

std::array<std::uint8_t, 32> Sha256Stream::digest() const {
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_MD_CTX_copy_ex(copy, static_cast<const EVP_MD_CTX*>(context_));
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(copy, out.data(), &length);
    EVP_MD_CTX_free(copy);
    return out;
}

std::array<std::uint8_t, 32> hmac_sha256(ByteView key, ByteView data) {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
    return out;
}

Result<Bytes> aes256gcm_seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
    if (auto ok = check_gcm_sizes(key, nonce); !ok) return std::unexpected(ok.error());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    Bytes out(plaintext.size() + kGcmTagSize);
    int len = 0;
    int total = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
              (aad.empty() || EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1) &&
              EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), out.data() + total, &len) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out.data() + plaintext.size()) == 1;
    if (!ok) return fail("AES-256-GCM encryption failed");
    return out;
}

Result<Bytes> aes256gcm_open(ByteView key, ByteView nonce, ByteView sealed, ByteView aad) {
    if (auto ok = check_gcm_sizes(key, nonce); !ok) return std::unexpected(ok.error());
    if (sealed.size() < kGcmTagSize) return fail("sealed data is shorter than its tag", ErrorKind::InvalidData);
    std::size_t body = sealed.size() - kGcmTagSize;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    Bytes out(body);
    int len = 0;
    Bytes tag(sealed.begin() + static_cast<std::ptrdiff_t>(body), sealed.end());
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
              (aad.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1) &&
              EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(body)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) == 1;
    int final_len = 0;
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &final_len) == 1;
    if (!ok) return fail("AES-256-GCM authentication failed", ErrorKind::InvalidData);
    return out;
}

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
    if (public_key.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize) return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

Result<Bytes> ed25519_sign(ByteView seed, ByteView message) {
    if (seed.size() != kEd25519KeySize) return fail("an Ed25519 seed has 32 bytes", ErrorKind::InvalidData);
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    Bytes signature(kEd25519SignatureSize);
    std::size_t len = signature.size();
    bool ok = key && ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
              EVP_DigestSign(ctx.get(), signature.data(), &len, message.data(), message.size()) == 1;
    if (!ok) return fail("Ed25519 signing failed");
    return signature;
}

Result<Bytes> ed25519_public_key(ByteView seed) {
    if (seed.size() != kEd25519KeySize) return fail("an Ed25519 seed has 32 bytes", ErrorKind::InvalidData);
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    Bytes public_key(kEd25519KeySize);
    std::size_t len = public_key.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &len) != 1) {
        return fail("could not derive the Ed25519 public key");
    }
    return public_key;
}

void random_bytes(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
}

Bytes random_bytes(std::size_t count) {
    Bytes out(count);
    random_bytes(std::span(out));
    return out;
}

bool constant_time_equal(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace quillmarsh::crypto
