#include "quillmarsh/rtc/dtls/certificate.hpp"

#include <cctype>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "quillmarsh/common/ascii.hpp"

namespace quillmarsh::rtc::dtls {

namespace {

constexpr std::string_view kAlgorithm = "sha-256";
constexpr long kValiditySeconds = 30L * 24 * 3600;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Result<Fingerprint> fingerprint_of(X509* certificate) {
    int size = i2d_X509(certificate, nullptr);
    if (size <= 0) return fail("could not encode the certificate");
    crypto::Bytes der(static_cast<std::size_t>(size));
    unsigned char* out = der.data();
    i2d_X509(certificate, &out);
    return fingerprint_of_der(der);
}

}  // namespace

std::string Fingerprint::to_sdp() const {
    std::string text(kAlgorithm);
    text += ' ';
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (i > 0) text += ':';
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

Result<Fingerprint> parse_fingerprint(std::string_view sdp_value) {
    auto space = sdp_value.find(' ');
    if (space == std::string_view::npos) return fail("fingerprint has no algorithm", ErrorKind::InvalidData);
    if (!ascii::equals_ignoring_case(sdp_value.substr(0, space), kAlgorithm))
        return fail(fmt::format("unsupported fingerprint algorithm {}", sdp_value.substr(0, space)),
                    ErrorKind::InvalidData);
    auto digits = sdp_value.substr(space + 1);
    Fingerprint fingerprint;
    if (digits.size() != fingerprint.digest.size() * 3 - 1) return fail("fingerprint has the wrong length", ErrorKind::InvalidData);
    for (std::size_t i = 0; i < fingerprint.digest.size(); ++i) {
        int high = hex_value(digits[i * 3]);
        int low = hex_value(digits[i * 3 + 1]);
        if (high < 0 || low < 0 || (i + 1 < fingerprint.digest.size() && digits[i * 3 + 2] != ':'))
            return fail("fingerprint is not colon-separated hex", ErrorKind::InvalidData);
        fingerprint.digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return fingerprint;
}

Fingerprint fingerprint_of_der(crypto::ByteView der) { return Fingerprint{crypto::sha256(der)}; }

Result<std::shared_ptr<const Certificate>> Certificate::generate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) return fail("could not generate an ECDSA P-256 key");
    X509* x509 = X509_new();
    bool ok = x509 && X509_set_version(x509, 2) == 1;
    std::array<std::uint8_t, 8> serial{};
    crypto::random_bytes(serial);
    serial[0] &= 0x7f;
    BIGNUM* serial_number = BN_bin2bn(serial.data(), serial.size(), nullptr);
    ok = ok && serial_number && BN_to_ASN1_INTEGER(serial_number, X509_get_serialNumber(x509));
    BN_free(serial_number);
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(x509), -3600) && X509_gmtime_adj(X509_getm_notAfter(x509), kValiditySeconds);
    X509_NAME* name = ok ? X509_get_subject_name(x509) : nullptr;
    ok = ok && name &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("quillmarsh"), -1, -1, 0);
    ok = ok && X509_set_issuer_name(x509, name) && X509_set_pubkey(x509, key) && X509_sign(x509, key, EVP_sha256()) > 0;
    if (!ok) {
        X509_free(x509);
        EVP_PKEY_free(key);
        return fail("could not build the self-signed certificate");
    }
    auto fingerprint = fingerprint_of(x509);
    if (!fingerprint) {
        X509_free(x509);
        EVP_PKEY_free(key);
        return fail(std::move(fingerprint.error()));
    }
    return std::shared_ptr<const Certificate>(new Certificate(x509, key, *fingerprint));
}

Certificate::~Certificate() {
    X509_free(static_cast<X509*>(certificate_));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

}  // namespace quillmarsh::rtc::dtls
