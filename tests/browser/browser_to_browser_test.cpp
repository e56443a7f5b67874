// Two Chromium pages talk to each other through the harness: the proof that the server, the
// signalling, the driver and the pages' checks work, independently of our stack.
#include "browser_suite.hpp"

namespace quillmarsh::tests::browser {
namespace {

using namespace std::chrono_literals;

class BrowserToBrowser : public BrowserSuite {};

TEST_F(BrowserToBrowser, VideoAudioAndEveryChannelBothWaysWhicheverSideOffers) {
    struct Pair {
        bool viewer_offers;
        std::string viewer = fresh_name("viewer"), host = fresh_name("host");
    };
    // Both pairs at once: one browser start for the two cases.
    std::vector<Pair> pairs{{.viewer_offers = true}, {.viewer_offers = false}};
    for (const auto& pair : pairs) {
        auto viewer_offer = fmt::format("offer={:d}", pair.viewer_offers);
        auto host_offer = fmt::format("offer={:d}&width=640&height=360", !pair.viewer_offers);
        ASSERT_TRUE(chromium().open(page_url("viewer.html", pair.viewer, pair.viewer, pair.host, viewer_offer)));
        ASSERT_TRUE(chromium().open(page_url("host.html", pair.host, pair.host, pair.viewer, host_offer)));
    }
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.viewer_offers ? "the viewer offers" : "the host offers");
        json::Value result;
        EXPECT_TRUE(page_passed(pair.viewer, 20s, &result));
        RecordProperty(pair.viewer, report_text(result));
        EXPECT_TRUE(within_private_network(result));
        EXPECT_TRUE(page_passed(pair.host, 5s, &result));
        EXPECT_TRUE(within_private_network(result));
    }
}

}  // namespace
}  // namespace quillmarsh::tests::browser
