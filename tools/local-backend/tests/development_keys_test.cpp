#include "quillmarsh/local_backend/development_keys.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/local_backend/releases.hpp"
#include "quillmarsh/local_backend/tickets.hpp"

namespace quillmarsh::local_backend {
namespace {

std::string line(std::string_view name) {
    std::string text = development_key_text(name);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The public files are the builds' default anchors: they must be the halves of the keys the backend signs with.
TEST(DevelopmentKeys, ThePublicFilesPairWithTheSigningKeys) {
    EXPECT_EQ(ticket_public_key(test_ticket_signing_key()), line("development-ticket-signing.pub"));
    EXPECT_EQ(release_public_key(), line("development-update-signing.pub"));
}

}  // namespace
}  // namespace quillmarsh::local_backend
