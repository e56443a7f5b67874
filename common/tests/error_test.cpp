#include "quillmarsh/common/error.hpp"

#include <gtest/gtest.h>

namespace quillmarsh {
namespace {

TEST(Error, ChainTextJoinsOutermostFirst) {
    Error e = Error("access denied").context("could not open input desktop").context("could not start input thread");
    EXPECT_EQ(e.chain_text(), "could not start input thread: could not open input desktop: access denied");
    EXPECT_EQ(e.message(), "could not start input thread");
    EXPECT_EQ(fmt::format("{}", e), e.chain_text());
}

TEST(Error, RemovedIsFoundAnywhereInTheChainByKind) {
    struct Case {
        Error error;
        bool removed;
    };
    const Case cases[] = {
        {Error::removed(), true},
        {Error::removed().context("heartbeat failed").context("agent stopped"), true},
        {Error(std::string(kRemovedText)), false},  // the text alone does not count
        {Error("boom").context("outer", ErrorKind::Removed), true},
        {Error("boom").context("outer"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(error_is_removed(c.error), c.removed) << c.error.chain_text();
    EXPECT_EQ(Error::removed().chain_text(),
              "this computer was removed from the account; link it again in the Quillmarsh app");
}

TEST(Error, WithContextWrapsOnlyFailures) {
    Result<int> ok = 5;
    EXPECT_EQ(*with_context(ok, "never seen"), 5);
    Result<int> bad = fail("inner", ErrorKind::TimedOut);
    auto wrapped = with_context(bad, "outer");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().chain_text(), "outer: inner");
    EXPECT_TRUE(wrapped.error().has_kind(ErrorKind::TimedOut));
    EXPECT_EQ(wrapped.error().kind(), ErrorKind::Other);
}

TEST(Error, FromErrnoKeepsTheKind) {
    EXPECT_EQ(Error::from_errno(ENOENT).kind(), ErrorKind::NotFound);
    EXPECT_EQ(Error::from_errno(EEXIST).kind(), ErrorKind::AlreadyExists);
    EXPECT_NE(Error::from_errno(ENOENT).message().find("os error 2"), std::string::npos);
}

}  // namespace
}  // namespace quillmarsh
