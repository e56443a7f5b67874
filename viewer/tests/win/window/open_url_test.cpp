#include "win/window/open_url.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::viewer::window {
namespace {

using namespace std::chrono_literals;

TEST(OpenUrl, OnlyWebAddressesReachTheOpenerAsOneArgument) {
    quillmarsh::testing::TempDir dir;
    const auto opener = dir.path() / "opener";
    const auto seen = dir.path() / "seen";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << seen.string() << "'\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    log::Capture capture;
    struct Case {
        const char* address;
        bool opened;
    };
    const Case refused[] = {{"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"quillmarsh://connect?x", false},
                            {"http:relative", false},      {"no scheme", false}};
    for (const auto& c : refused) EXPECT_EQ(open_url(c.address, opener), c.opened) << c.address;
    EXPECT_FALSE(std::filesystem::exists(seen));
    EXPECT_FALSE(capture.contains("passwd")) << "the scheme only";
    EXPECT_TRUE(capture.contains("not opening an address of scheme \"file\""));

    ASSERT_TRUE(open_url("HTTPS://example.test/a b;$(touch x)", opener));
    std::string text;
    (void)quillmarsh::testing::eventually([&] {
        std::ifstream in(seen);
        std::getline(in, text);
        return !text.empty();
    }, 2s);
    EXPECT_EQ(text, "1|HTTPS://example.test/a b;$(touch x)|");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

}  // namespace
}  // namespace quillmarsh::viewer::window
