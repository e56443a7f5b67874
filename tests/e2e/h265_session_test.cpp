// The codec of a session between quillmarsh-client's session window and quillmarsh-host on a machine
// whose GPU encodes H.265 (an NVIDIA adapter, its encoding runtime the fake driver library): a viewer
// that decodes H.265 gets it and shows the host's display from it; a viewer that does not offer it, or
// that recorded an H.265 stall for this computer, gets H.264 from the same GPU; a viewer that chooses
// H.264 during an H.265 session gets it from the next picture on.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "quillmarsh/platform/gpu_device.hpp"
#include "quillmarsh/test_support/simulated_machine_environment.hpp"
#include "quillmarsh/test_support/window_image_png.hpp"
#include "quillmarsh/test_support/x_quadrants.hpp"
#include "session_window_fixture.hpp"
#include "window_pictures.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;

constexpr ts::Quadrants kFirstPicture{0xE02020, 0x20C020, 0x2040E0, 0xE0E020};
constexpr ts::Quadrants kSecondPicture{0x20C0C0, 0xE020E0, 0xE08020, 0x40E040};

struct CodecCase {
    const char* name;
    bool viewer_offers_h265;  // the viewer's decoder probe is left on
    bool stall_recorded;      // client.json says H.265 stalled on this computer a minute ago
    const char* streams_with; // what the host's last "streaming" line names
};

void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }

class H265Session : public ts::SessionWindowTest {
protected:
    void SetUp() override {
        ts::SessionWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(platform::d3d11::set_machine_gpu_adapter(
            {.description = "NVIDIA simulated GPU", .vendor_id = platform::d3d11::kVendorNvidia}));
        for (const auto& entry : machine.environment()) {
            const auto eq = entry.find('=');
            environment[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        environment["QUILLMARSH_SYSTEM_FOLDER"] = QUILLMARSH_FAKE_SYSTEM_FOLDER;
    }

    // Small pictures at 30 a second keep x265 well inside the encoder's one second for a picture on a
    // busy machine; with `stall`, an H.265 stall on this computer a minute ago.
    void save_small_client_settings(bool stall) {
        const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        const std::string stalled = stall ? fmt::format(R"(, "h265StalledAt": {{"{}": {}}})", device->id, now_ms - 60000) : "";
        save_client_settings(R"("resolution": 360, "fps": 30)", stalled);
    }

    // The host's "streaming" lines, in order.
    std::vector<std::string> streaming_lines() const {
        static const std::regex line(R"(streaming \d+x\d+ @ [^\n]*)");
        const std::string log = host_log();
        std::vector<std::string> lines;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
            lines.push_back(it->str());
        }
        return lines;
    }

    bool last_streaming_line_names(const std::string& text) const {
        const auto lines = streaming_lines();
        return !lines.empty() && lines.back().find(text) != std::string::npos;
    }

    bool host_says(const std::string& text) const { return host_log().find(text) != std::string::npos; }
    bool client_says(const std::string& text) const { return client_log().find(text) != std::string::npos; }

    ts::SimulatedMachineEnvironment machine;
};

class H265SessionCodecs : public H265Session, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(H265SessionCodecs, TheHostStreamsTheCodecTheViewerTakesAndTheWindowShowsItsDisplay) {
    const CodecCase& c = GetParam();
    if (c.viewer_offers_h265) ::unsetenv("QUILLMARSH_DISABLE_HEVC");
    ASSERT_TRUE(start_host_display());
    ASSERT_TRUE(ts::paint_quadrants(host_display->display(), kFirstPicture));
    ASSERT_TRUE(start_host());
    save_small_client_settings(c.stall_recorded);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link);

    const unsigned long window = wait_for_first_frame(client);
    ASSERT_NE(window, 0u) << client.output() << client_log() << host_log();
    ASSERT_TRUE(client.wait_until([&] { return last_streaming_line_names(c.streams_with); }, 40s))
        << host_log() << client_log();
    const auto shows = [&](const ts::Quadrants& quadrants) {
        return [&quadrants](const ts::WindowImage& image) -> std::string {
            const auto rect = ts::video_rect(image);
            return rect ? ts::quadrant_fault(image, *rect, quadrants) : "no video rectangle";
        };
    };
    auto picture = client.wait_for_picture(window, shows(kFirstPicture));
    EXPECT_TRUE(picture.fault.empty()) << "first picture: " << picture.fault << "\n" << client_log() << host_log();
    // A change on the host's display, drawn from the stream as it now runs.
    ASSERT_TRUE(ts::paint_quadrants(host_display->display(), kSecondPicture));
    picture = client.wait_for_picture(window, shows(kSecondPicture));
    EXPECT_TRUE(picture.fault.empty()) << "second picture: " << picture.fault << "\n" << client_log() << host_log();

    EXPECT_EQ(host_says("the viewer decodes H.265"), c.viewer_offers_h265) << host_log();
    EXPECT_EQ(host_says("the viewer chose the video codec"), c.stall_recorded) << host_log();
    EXPECT_TRUE(last_streaming_line_names(c.streams_with)) << host_log();
    EXPECT_FALSE(host_says("the H.265 encoder failed")) << host_log();
    // The window never had to ask for H.264: what it showed it decoded from the codec the host sent.
    EXPECT_FALSE(client_says("asking the host for H.264")) << client_log();
    EXPECT_FALSE(client_says("decoder for H265")) << client_log();
    EXPECT_FALSE(client_says("decode: ")) << client_log();
    if (std::string(c.streams_with).find("(H.265)") != std::string::npos) {
        for (const auto& line : streaming_lines()) EXPECT_NE(line.find(c.streams_with), std::string::npos) << host_log();
    }
    // The GPU encoder's session ends cleanly with the host.
    stop_host();
    EXPECT_EQ(host_sanitizer_reports(), "");
}

// The session interface page's codec setting, chosen while H.265 streams: the host rebuilds its encoder
// for H.264 and the window opens the decoder the pictures now need.
TEST_F(H265Session, ChoosingH264DuringAnH265SessionSwitchesTheStreamAndTheWindowFollows) {
    ::unsetenv("QUILLMARSH_DISABLE_HEVC");
    ASSERT_TRUE(start_host_display());
    ASSERT_TRUE(ts::paint_quadrants(host_display->display(), kFirstPicture));
    ASSERT_TRUE(start_host());
    save_small_client_settings(false);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link, page_environment());
    const auto page = [&](const std::string& script) { return ask_page(script).value_or("(no answer)"); };
    const auto received_codec = [&] { return page("document.getElementById('stat-codec').textContent"); };

    const unsigned long window =
        client.wait_for_window([&](unsigned long) { return client_says("session interface ready ("); });
    ASSERT_NE(window, 0u) << client.output() << client_log();
    ASSERT_TRUE(client.wait_until([&] { return last_streaming_line_names("(H.265)") && received_codec() == R"("H265")"; }, 60s))
        << received_codec() << "\n" << host_log() << client_log();
    ASSERT_EQ(page(R"((() => { changeSetting("codec", "h264"); return true; })())"), "true");

    EXPECT_TRUE(client.wait_until([&] { return last_streaming_line_names("via NVIDIA NVENC (GPU pipeline) (H.264)"); }, 40s))
        << host_log();
    EXPECT_TRUE(host_says("the viewer chose the video codec codec=h264")) << host_log();
    EXPECT_TRUE(client.wait_until([&] { return received_codec() == R"("H264")"; }, 40s)) << received_codec();
    // A change on the host's display after the switch reaches the screen, decoded from H.264.
    ASSERT_TRUE(ts::paint_quadrants(host_display->display(), kSecondPicture));
    const auto picture = client.wait_for_picture(window, [](const ts::WindowImage& image) -> std::string {
        const auto rect = ts::video_rect(image);
        return rect ? ts::quadrant_fault(image, *rect, kSecondPicture) : "no video rectangle";
    });
    const auto png = std::filesystem::current_path() / "h265_session_switch.png";
    if (!picture.fault.empty() && picture.image) ts::save_png(*picture.image, png);
    EXPECT_TRUE(picture.fault.empty()) << picture.fault << "\nimage: " << png << "\n" << client_log();
    EXPECT_FALSE(client_says("decode: ")) << client_log();
    EXPECT_FALSE(client_says("decoder for H264")) << client_log();
    EXPECT_FALSE(host_says("the H.265 encoder failed")) << host_log();
    // The H.265 encoder given up mid-session left nothing behind.
    stop_host();
    EXPECT_EQ(host_sanitizer_reports(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, H265SessionCodecs,
    ::testing::Values(CodecCase{"ViewerDecodesH265", true, false, "via NVIDIA NVENC H.265 (GPU pipeline) (H.265)"},
                      CodecCase{"ViewerDoesNotOfferH265", false, false, "via NVIDIA NVENC (GPU pipeline) (H.264)"},
                      CodecCase{"H265StallRecordedOnTheViewer", true, true, "via NVIDIA NVENC (GPU pipeline) (H.264)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh
