#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::rtc::dtls {

// A SHA-256 certificate fingerprint as SDP carries it: "sha-256 AB:CD:...".
struct Fingerprint {
    std::array<std::uint8_t, 32> digest{};

    std::string to_sdp() const;
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// Accepts the algorithm name in any case and the hex digits in either case.
Result<Fingerprint> parse_fingerprint(std::string_view sdp_value);
Fingerprint fingerprint_of_der(crypto::ByteView der);

// A self-signed ECDSA P-256 certificate and its key, one per peer connection.
class Certificate {
public:
    static Result<std::shared_ptr<const Certificate>> generate();
    ~Certificate();
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    const Fingerprint& fingerprint() const { return fingerprint_; }
    // OpenSSL's X509 and EVP_PKEY, for the transport.
    void* native_certificate() const { return certificate_; }
    void* native_key() const { return key_; }

private:
    Certificate(void* certificate, void* key, Fingerprint fingerprint)
        : certificate_(certificate), key_(key), fingerprint_(fingerprint) {}
    void* certificate_;
    void* key_;
    Fingerprint fingerprint_;
};

}  // namespace quillmarsh::rtc::dtls
