#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "quillmarsh/realtime/root_certificates.hpp"

namespace quillmarsh::realtime {
namespace {

TEST(SignalingRootCertificates, EveryBuiltInBlockIsACertificate) {
    const auto pem = builtin_root_certificates();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    ASSERT_NE(bio, nullptr);
    std::size_t parsed = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        ++parsed;
        X509_free(certificate);
    }
    BIO_free(bio);
    EXPECT_GT(builtin_root_certificate_count(), 50u);
    EXPECT_EQ(parsed, builtin_root_certificate_count());
}

}  // namespace
}  // namespace quillmarsh::realtime
