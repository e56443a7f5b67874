// Chromium against our peer connection: the page is the viewer and our stack the host, which sends
// H.264 and Opus and echoes data channel messages; each side offers once.
#include "browser_suite.hpp"
#include "stack_peer.hpp"

namespace quillmarsh::tests::browser {
namespace {

using namespace std::chrono_literals;

class ChromiumAndOurPeerConnection : public BrowserSuite {};

std::string summary_text(const StackPeer::Summary& s) {
    std::string errors;
    for (const auto& e : s.errors) errors += fmt::format("\n  {}", e);
    return fmt::format("state {}, video pt {}, audio pt {}, {} frames and {} audio packets sent{}", s.connection_state,
                       s.video_payload_type, s.audio_payload_type, s.frames_sent, s.audio_packets_sent, errors);
}

TEST_F(ChromiumAndOurPeerConnection, VideoAudioAndEveryChannelBothWaysWhicheverSideOffers) {
    struct Case {
        bool page_offers;
        int width, height;
        std::string page = fresh_name("viewer"), ours = fresh_name("stack");
        std::unique_ptr<StackPeer> peer;
    };
    // Both at once: one browser start for the two cases; the page's offer gets the full picture.
    std::vector<Case> cases;
    cases.push_back({.page_offers = true, .width = 1280, .height = 720});
    cases.push_back({.page_offers = false, .width = 640, .height = 360});
    for (auto& c : cases) {
        auto peer = StackPeer::start(server(), {.offer = !c.page_offers, .me = c.ours, .peer = c.page,
                                                .width = c.width, .height = c.height});
        ASSERT_TRUE(peer) << peer.error().chain_text();
        c.peer = std::move(*peer);
        auto extra = fmt::format("offer={:d}&frames=45", c.page_offers);
        ASSERT_TRUE(chromium().open(page_url("viewer.html", c.page, c.page, c.ours, extra)));
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.page_offers ? "the page offers" : "our side offers");
        json::Value result;
        EXPECT_TRUE(page_passed(c.page, 25s, &result)) << summary_text(c.peer->summary());
        RecordProperty(c.page, report_text(result));
        RecordProperty(c.ours, summary_text(c.peer->summary()));
        EXPECT_TRUE(within_private_network(result));
        EXPECT_EQ(text_of(result, "videoCodec"), "video/H264");
        EXPECT_EQ(text_of(result, "audioCodec"), "audio/opus");
        const json::Value* width = result.find("frameWidth");
        EXPECT_TRUE(width && width->to_double() == c.width) << report_text(result);
        EXPECT_TRUE(c.peer->wait_for_echoes(30s)) << summary_text(c.peer->summary());
        EXPECT_TRUE(c.peer->summary().errors.empty()) << summary_text(c.peer->summary());
    }
}

}  // namespace
}  // namespace quillmarsh::tests::browser
