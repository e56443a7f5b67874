#include "update/running_sha256.hpp"

#include <array>
#include <cstdint>

#include <openssl/evp.h>

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::host::update {

struct RunningSha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

RunningSha256::RunningSha256() : state_(std::make_unique<State>()) {
    EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
}
RunningSha256::~RunningSha256() = default;
RunningSha256::RunningSha256(RunningSha256&&) noexcept = default;
RunningSha256& RunningSha256::operator=(RunningSha256&&) noexcept = default;

void RunningSha256::update(std::span<const char> bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

std::string RunningSha256::hex_digest() {
    std::array<std::uint8_t, 32> sum{};
    EVP_DigestFinal_ex(state_->context, sum.data(), nullptr);
    return crypto::hex(sum);
}

}  // namespace quillmarsh::host::update
