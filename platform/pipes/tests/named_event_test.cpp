#include "quillmarsh/platform/named_event.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmarsh::platform {
namespace {

using namespace std::chrono_literals;

std::string unique_name() { return "test." + std::to_string(::getpid()) + "." + ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

TEST(NamedEvent, ASecondProcessFindsItAndSetsItOnce) {
    const std::string name = unique_name();
    auto event = NamedEvent::create(name);
    ASSERT_TRUE(event) << event.error().chain_text();
    EXPECT_FALSE(event->wait(0ms));
    const pid_t child = ::fork();
    if (child == 0) {
        // The first home window holds it: this one only wakes it.
        auto second = NamedEvent::create(name);
        const bool exists = !second && second.error().kind() == ErrorKind::AlreadyExists;
        ::_exit(exists && NamedEvent::set(name) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(event->wait(2000ms));
    EXPECT_FALSE(event->wait(0ms)) << "auto-reset";
}

TEST(NamedEvent, ItIsFreeAgainOnceItsHolderCloses) {
    const std::string name = unique_name();
    { auto first = NamedEvent::create(name); ASSERT_TRUE(first); }
    auto again = NamedEvent::create(name);
    EXPECT_TRUE(again);
    EXPECT_FALSE(NamedEvent::set(name + ".nobody"));
}

}  // namespace
}  // namespace quillmarsh::platform
