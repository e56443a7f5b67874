// The development authority's key is in the repository, so its certificate vouches for this machine's
// names alone: a certificate that key signs for any other name does not verify against it.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "quillmarsh/local_backend/development_keys.hpp"

namespace quillmarsh::local_backend {
namespace {

struct Free {
    void operator()(X509* cert) const { X509_free(cert); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
    void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
};
using Cert = std::unique_ptr<X509, Free>;
using Key = std::unique_ptr<EVP_PKEY, Free>;

Cert read_development_ca() {
    const std::string text = development_key_text("development-ca.pem");
    std::unique_ptr<BIO, Free> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

Key read_development_ca_key() {
    const std::string text = development_key_text("development-ca.key");
    std::unique_ptr<BIO, Free> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// A server certificate for `names` (a subjectAltName value) signed with the development authority's key.
Cert leaf_signed_by_development_key(X509* ca, const char* names) {
    Key ca_key = read_development_ca_key();
    Key key(EVP_EC_gen("P-256"));
    Cert leaf(X509_new());
    X509_set_version(leaf.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(leaf.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(leaf.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(leaf.get()), 3600);
    X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca));
    X509_set_pubkey(leaf.get(), key.get());
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, ca, leaf.get(), nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> san(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, names));
    X509_add_ext(leaf.get(), san.get(), -1);
    X509_sign(leaf.get(), ca_key.get(), EVP_sha256());
    return leaf;
}

TEST(DevelopmentAuthority, VouchesForThisMachinesNamesAlone) {
    Cert ca = read_development_ca();
    ASSERT_TRUE(ca);
    struct Case {
        const char* names;
        const char* host;  // checked as the TLS client's name
        int error;
    };
    for (const Case& c : {Case{"DNS:localhost,IP:127.0.0.1,IP:::1", "localhost", X509_V_OK},
                          Case{"DNS:quillmarsh.app", "quillmarsh.app", X509_V_ERR_PERMITTED_VIOLATION},
                          Case{"DNS:localhost,DNS:quillmarsh.app", "localhost", X509_V_ERR_PERMITTED_VIOLATION},
                          Case{"DNS:localhost,IP:10.0.0.1", "localhost", X509_V_ERR_PERMITTED_VIOLATION}}) {
        Cert leaf = leaf_signed_by_development_key(ca.get(), c.names);
        std::unique_ptr<X509_STORE, Free> store(X509_STORE_new());
        X509_STORE_add_cert(store.get(), ca.get());
        std::unique_ptr<X509_STORE_CTX, Free> ctx(X509_STORE_CTX_new());
        X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr);
        X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx.get()), c.host, 0);
        X509_verify_cert(ctx.get());
        EXPECT_EQ(X509_STORE_CTX_get_error(ctx.get()), c.error)
            << c.names << ": " << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    }
}

}  // namespace
}  // namespace quillmarsh::local_backend
