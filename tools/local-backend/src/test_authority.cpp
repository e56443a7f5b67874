#include "quillmarsh/local_backend/test_authority.hpp"

#include <memory>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "quillmarsh/local_backend/development_keys.hpp"

namespace quillmarsh::local_backend {
namespace {

struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* cert) const { X509_free(cert); }
    void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

constexpr long kValiditySeconds = 30L * 24 * 60 * 60;

std::unexpected<Error> openssl_failure(std::string what) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return fail(Error(text).context(std::move(what)));
}

Result<Key> make_key() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) return openssl_failure("could not make a P-256 key");
    return key;
}

Result<void> add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) return openssl_failure(fmt::format("could not add extension {}", value));
    return {};
}

struct Extension {
    int nid;
    const char* value;
};

// `issuer` null: a self-signed certificate (the authority itself).
Result<Cert> make_certificate(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                              std::initializer_list<Extension> extensions) {
    Cert cert(X509_new());
    if (!cert) return openssl_failure("could not make a certificate");
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER* serial = X509_get_serialNumber(cert.get());
    BIGNUM* random = BN_new();
    BN_rand(random, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(random, serial);
    BN_free(random);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quillmarsh local backend"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (X509_set_pubkey(cert.get(), key) != 1) return openssl_failure("could not set the certificate's key");
    for (const auto& extension : extensions) {
        if (auto added = add_extension(cert.get(), signer, extension.nid, extension.value); !added) return fail(added.error());
    }
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return openssl_failure("could not sign the certificate");
    return cert;
}

template <class Write>
Result<std::string> to_pem(Write write) {
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) return openssl_failure("could not write PEM");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

Result<TestAuthority> issue_server_certificate(X509* ca, EVP_PKEY* ca_key) {
    auto server_key = make_key();
    if (!server_key) return fail(server_key.error());
    auto server = make_certificate("localhost", server_key->get(), ca, ca_key,
                                   {{NID_basic_constraints, "critical,CA:FALSE"},
                                    {NID_key_usage, "critical,digitalSignature"},
                                    {NID_ext_key_usage, "serverAuth"},
                                    {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
                                    {NID_authority_key_identifier, "keyid:always"}});
    if (!server) return fail(server.error());

    auto ca_pem = to_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca); });
    auto cert_pem = to_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, server->get()); });
    auto key_pem = to_pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, server_key->get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (!ca_pem || !cert_pem || !key_pem) return fail("could not write the test authority's PEM texts");
    return TestAuthority{std::move(*ca_pem), std::move(*cert_pem), std::move(*key_pem)};
}

}  // namespace

Result<TestAuthority> make_test_authority() {
    auto ca_key = make_key();
    if (!ca_key) return fail(ca_key.error());
    auto ca = make_certificate("Quillmarsh local test authority", ca_key->get(), nullptr, ca_key->get(),
                               {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                                {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                {NID_subject_key_identifier, "hash"}});
    if (!ca) return fail(ca.error());
    return issue_server_certificate(ca->get(), ca_key->get());
}

Result<TestAuthority> development_authority() {
    const std::string ca_text = development_key_text("development-ca.pem");
    const std::string key_text = development_key_text("development-ca.key");
    std::unique_ptr<BIO, Free> ca_bio(BIO_new_mem_buf(ca_text.data(), static_cast<int>(ca_text.size())));
    std::unique_ptr<BIO, Free> key_bio(BIO_new_mem_buf(key_text.data(), static_cast<int>(key_text.size())));
    if (!ca_bio || !key_bio) return openssl_failure("could not read the development authority");
    Cert ca(PEM_read_bio_X509(ca_bio.get(), nullptr, nullptr, nullptr));
    Key ca_key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    if (!ca || !ca_key) return openssl_failure("could not read the development authority");
    return issue_server_certificate(ca.get(), ca_key.get());
}

}  // namespace quillmarsh::local_backend
