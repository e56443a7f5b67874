#include "quillmarsh/local_backend/test_authority.hpp"

#include "quillmarsh/local_backend/development_keys.hpp"

#include <memory>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace quillmarsh::local_backend {
namespace {

X509* read_certificate(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return cert;
}

class Authorities : public ::testing::TestWithParam<Result<TestAuthority> (*)()> {};

// The server certificate verifies against the authority alone, for each loopback name, as a TLS server.
TEST_P(Authorities, ServerCertificateChainsToTheAuthorityForLoopbackNames) {
    auto authority = GetParam()();
    ASSERT_TRUE(authority) << authority.error().chain_text();
    X509* ca = read_certificate(authority->ca_pem);
    X509* server = read_certificate(authority->server_certificate_pem);
    ASSERT_TRUE(ca && server);

    struct Case {
        const char* name;
        bool ip;
        bool valid;
    };
    for (const Case& c : {Case{"127.0.0.1", true, true}, Case{"::1", true, true}, Case{"localhost", false, true},
                          Case{"127.0.0.2", true, false}, Case{"example.test", false, false}}) {
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, ca);
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, server, nullptr);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        if (c.ip) {
            X509_VERIFY_PARAM_set1_ip_asc(param, c.name);
        } else {
            X509_VERIFY_PARAM_set1_host(param, c.name, 0);
        }
        EXPECT_EQ(X509_verify_cert(ctx) == 1, c.valid) << c.name;
        X509_STORE_CTX_free(ctx);
        X509_STORE_free(store);
    }
    X509_free(ca);
    X509_free(server);
}

INSTANTIATE_TEST_SUITE_P(FreshAndDevelopment, Authorities, ::testing::Values(&make_test_authority, &development_authority),
                         [](const auto& info) { return std::string(info.index == 0 ? "Fresh" : "Development"); });

TEST(TestAuthority, EachStartMakesAnotherAuthority) {
    auto first = make_test_authority();
    auto second = make_test_authority();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->ca_pem, second->ca_pem);
}

// The development authority is the one whose certificate builds trust: the file's, every start.
TEST(TestAuthority, TheDevelopmentAuthorityIsTheFolders) {
    auto first = development_authority();
    auto second = development_authority();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->ca_pem, development_key_text("development-ca.pem"));
    EXPECT_EQ(first->ca_pem, second->ca_pem);
    EXPECT_NE(first->server_key_pem, second->server_key_pem);
}

}  // namespace
}  // namespace quillmarsh::local_backend
