#include "win/window/status_text.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::window {
namespace {

namespace e = ports::event;

TEST(WindowStatusText, EachEventKindSetsOrKeepsTheStatus) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        ports::SessionEvent event;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"connecting", std::nullopt, e::Connecting{}, "Connecting to Study PC\u2026"},
        {"answered", std::nullopt, e::Answered{}, "Connecting to Study PC\u2026"},
        {"connected", "Connecting to Study PC\u2026", e::Connected{}, std::nullopt},
        {"reconnecting", std::nullopt, e::Reconnecting{}, "Connection lost \u2013 reconnecting\u2026"},
        {"ended", std::nullopt, e::Ended{"host closed"}, "Session ended: host closed"},
        {"stats keeps it", "kept", e::Stats{}, "kept"},
        {"input timing", "kept", e::InputTiming{}, "kept"},
        {"codec fallback", "kept", e::CodecFallback{}, "kept"},
    };
    for (const auto& c : cases) {
        OverlayTexts texts;
        texts.target_name = "Study PC";
        texts.status_text = c.before;
        window_status_text(texts, c.event);
        EXPECT_EQ(texts.status_text, c.after) << c.name;
    }
    EXPECT_EQ(std::string("Connection lost \u2013 reconnecting\u2026").size(), 35u);
}

TEST(WindowStatusText, TheStatisticsLineByteForByte) {
    ports::VideoStats full;
    full.fps = 60;
    full.kbps = 12345;
    full.losses = 3;
    full.frames_dropped = 2;
    full.rtt_ms = 4.26;
    full.host_frame_age_ms = 11.0;
    full.fec_recovered = 7;
    struct Case {
        const char* name;
        ports::VideoStats stats;
        std::string encoder;
        std::optional<std::uint8_t> fec;
        std::string expected;
    };
    const Case cases[] = {
        {"all known", full, "NVENC H.264", 20,
         "60 fps \u00b7 12.3 Mbit/s \u00b7 RTT 4.3 ms \u00b7 host 11.0 ms \u00b7 NVENC H.264 \u00b7 FEC 20 %\n"
         "lost 3 \u00b7 dropped frames 2 \u00b7 repaired by FEC 7"},
        {"before any host report", ports::VideoStats{}, "", std::nullopt,
         "0 fps \u00b7 0.0 Mbit/s \u00b7 RTT \u2013 \u00b7 host \u2013 \u00b7 Study PC\n"
         "lost 0 \u00b7 dropped frames 0 \u00b7 repaired by FEC 0"},
    };
    for (const auto& c : cases) {
        OverlayTexts texts;
        texts.target_name = "Study PC";
        texts.host_encoder = c.encoder;
        texts.host_fec_percent = c.fec;
        texts.status_text = "kept";
        window_status_text(texts, e::Stats{c.stats});
        EXPECT_EQ(texts.stats_text, c.expected) << c.name;
        EXPECT_EQ(texts.status_text, "kept");
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::window
