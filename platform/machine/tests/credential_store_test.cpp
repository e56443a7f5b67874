#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "quillmarsh/platform/credential_store.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::platform {
namespace {

class CredentialStore : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        ::unsetenv(kCredentialFailureVariable);
    }
    void TearDown() override { ::unsetenv(kCredentialFailureVariable); }
    quillmarsh::testing::TempDir dir;
};

TEST_F(CredentialStore, WritesReadsAndRemovesOwnerOnlyEntries) {
    EXPECT_EQ(read_credential("quillmarsh/app-token").value(), std::nullopt);
    ASSERT_TRUE(write_credential("quillmarsh/app-token", "qma_secret"));
    EXPECT_EQ(read_credential("quillmarsh/app-token").value(), "qma_secret");
    ASSERT_TRUE(write_credential("quillmarsh/app-token", "qma_newer"));
    EXPECT_EQ(read_credential("quillmarsh/app-token").value(), "qma_newer");
    EXPECT_EQ(read_credential("../app-token").value(), std::nullopt);

    const auto folder = dir.path() / "quillmarsh" / "credentials";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path();
    }
    ASSERT_TRUE(delete_credential("quillmarsh/app-token"));
    EXPECT_EQ(read_credential("quillmarsh/app-token").value(), std::nullopt);
    EXPECT_TRUE(delete_credential("quillmarsh/app-token"));
}

TEST_F(CredentialStore, SecretsAreBoundAsUtf16) {
    struct Case {
        std::string secret;
        bool fits;
    } cases[] = {
        {std::string(1280, 'a'), true},
        {std::string(1281, 'a'), false},
        {[] { std::string s; for (int i = 0; i < 1280; ++i) s += "\xC3\xA9"; return s; }(), true},
        {[] { std::string s; for (int i = 0; i < 640; ++i) s += "\xF0\x9F\x98\x80"; return s; }(), true},
        {[] { std::string s; for (int i = 0; i < 641; ++i) s += "\xF0\x9F\x98\x80"; return s; }(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write_credential("t", c.secret).has_value(), c.fits) << c.secret.size();
    }
}

TEST_F(CredentialStore, InjectedFailuresFailEachOperation) {
    ASSERT_TRUE(write_credential("t", "s"));
    ::setenv(kCredentialFailureVariable, "read,delete", 1);
    EXPECT_FALSE(read_credential("t"));
    EXPECT_FALSE(delete_credential("t"));
    EXPECT_TRUE(write_credential("t", "s2"));
    ::setenv(kCredentialFailureVariable, "write", 1);
    EXPECT_FALSE(write_credential("t", "s3"));
    ::unsetenv(kCredentialFailureVariable);
    EXPECT_EQ(read_credential("t").value(), "s2");
}

}  // namespace
}  // namespace quillmarsh::platform
