#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmarsh/records/monitor.hpp"

// The host's pure rules for the values it puts into, and takes from, control messages.
namespace quillmarsh::records {

// Milliseconds as f64: (whole seconds + nanoseconds / 1e9) * 1000.
double duration_ms(std::chrono::nanoseconds duration);
// `later - earlier` in milliseconds; zero when `later` is not after `earlier`.
template <class TimePoint>
double elapsed_ms(TimePoint earlier, TimePoint later) {
    if (!(later > earlier)) return 0.0;
    return duration_ms(std::chrono::duration_cast<std::chrono::nanoseconds>(later - earlier));
}

// The encoder target held as this value is unknown.
inline constexpr std::uint32_t kUnknownBitrate = 4294967295u;
// The RTP wire bitrate: target * (100 + FlexFEC percent) / 100, the product held at 2^32 - 1; none when unknown.
std::optional<std::uint32_t> rtp_transport_kbps(std::uint32_t target_kbps, std::uint8_t fec_percent);

// A rectangle of the desktop in the units of the displays' `MonitorInfo`.
struct Area {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Area&, const Area&) = default;
};
// The streamed area: the display with `streamed_index`, else the first primary one, or with `all`
// the rectangle enclosing every display; each display's size divided by its scale (a scale that is
// zero, negative or not finite counts as 1).
std::optional<Area> streamed_area(const std::vector<MonitorInfo>& monitors, std::optional<std::uint32_t> streamed_index, bool all);
// The pointer's position within `area` as fractions, each held within 0..1.
struct PointerFraction {
    double x = 0, y = 0;
    friend bool operator==(const PointerFraction&, const PointerFraction&) = default;
};
PointerFraction pointer_fraction(double pointer_x, double pointer_y, const Area& area);
// Whether a new position is worth sending: none sent yet, or a move of 0.001 or more on either axis.
bool pointer_moved(const std::optional<PointerFraction>& last_sent, const PointerFraction& now);

// A viewer's quality request brought within the session's limits.
std::uint32_t clamp_fps(std::uint32_t requested, std::uint32_t session_limit);             // 1..max(limit, 1)
std::uint32_t clamp_bitrate_kbps(std::uint32_t requested, std::uint32_t session_ceiling);  // 500..max(ceiling, 500)
std::uint32_t clamp_height(std::uint32_t requested, std::uint32_t session_limit);          // 360..max(limit, 360)

// The data-channel video's repair share for a reported shard loss: round(clamp(loss, 0, 1) * 400 + 20), 20..60.
std::uint8_t repair_percent(double shard_loss);

enum class VideoPath { Rtp, DataChannel };
// "datachannel" exactly, and only while a `video-v1` channel is open, selects the data channel.
VideoPath choose_video_path(std::string_view transport, bool video_channel_open);
// "h264" in any letter case asks for H.264 only; anything else leaves the codec to the host.
bool asks_h264_only(std::string_view codec);

}  // namespace quillmarsh::records
