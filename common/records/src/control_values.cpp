#include "quillmarsh/records/control_values.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh::records {

double duration_ms(std::chrono::nanoseconds duration) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    auto nanos = (duration - seconds).count();
    return (static_cast<double>(seconds.count()) + static_cast<double>(nanos) / 1e9) * 1000.0;
}

std::optional<std::uint32_t> rtp_transport_kbps(std::uint32_t target_kbps, std::uint8_t fec_percent) {
    if (target_kbps == kUnknownBitrate) return std::nullopt;
    std::uint64_t product = static_cast<std::uint64_t>(target_kbps) * (100u + fec_percent);
    product = std::min<std::uint64_t>(product, kUnknownBitrate);
    return static_cast<std::uint32_t>(product / 100);
}

namespace {

Area display_area(const MonitorInfo& m) {
    double scale = std::isfinite(m.scale) && m.scale > 0 ? m.scale : 1.0;
    return Area{static_cast<double>(m.x), static_cast<double>(m.y), m.width / scale, m.height / scale};
}

}  // namespace

std::optional<Area> streamed_area(const std::vector<MonitorInfo>& monitors, std::optional<std::uint32_t> streamed_index, bool all) {
    if (monitors.empty()) return std::nullopt;
    if (all) {
        Area first = display_area(monitors.front());
        double left = first.x, top = first.y, right = first.x + first.width, bottom = first.y + first.height;
        for (const MonitorInfo& m : monitors) {
            Area a = display_area(m);
            left = std::min(left, a.x);
            top = std::min(top, a.y);
            right = std::max(right, a.x + a.width);
            bottom = std::max(bottom, a.y + a.height);
        }
        return Area{left, top, right - left, bottom - top};
    }
    if (streamed_index) {
        for (const MonitorInfo& m : monitors) {
            if (m.index == *streamed_index) return display_area(m);
        }
    }
    for (const MonitorInfo& m : monitors) {
        if (m.primary) return display_area(m);
    }
    return std::nullopt;
}

PointerFraction pointer_fraction(double pointer_x, double pointer_y, const Area& area) {
    auto fraction = [](double offset, double extent) {
        if (!(extent > 0)) return 0.0;
        return std::clamp(offset / extent, 0.0, 1.0);
    };
    return PointerFraction{fraction(pointer_x - area.x, area.width), fraction(pointer_y - area.y, area.height)};
}

bool pointer_moved(const std::optional<PointerFraction>& last_sent, const PointerFraction& now) {
    if (!last_sent) return true;
    return std::fabs(now.x - last_sent->x) >= 0.001 || std::fabs(now.y - last_sent->y) >= 0.001;
}

std::uint32_t clamp_fps(std::uint32_t requested, std::uint32_t session_limit) {
    return std::clamp<std::uint32_t>(requested, 1, std::max<std::uint32_t>(session_limit, 1));
}

std::uint32_t clamp_bitrate_kbps(std::uint32_t requested, std::uint32_t session_ceiling) {
    return std::clamp<std::uint32_t>(requested, 500, std::max<std::uint32_t>(session_ceiling, 500));
}

std::uint32_t clamp_height(std::uint32_t requested, std::uint32_t session_limit) {
    return std::clamp<std::uint32_t>(requested, 360, std::max<std::uint32_t>(session_limit, 360));
}

std::uint8_t repair_percent(double shard_loss) {
    if (!std::isfinite(shard_loss)) return 20;
    double percent = std::round(std::clamp(shard_loss, 0.0, 1.0) * 400 + 20);
    return static_cast<std::uint8_t>(std::clamp(percent, 20.0, 60.0));
}

VideoPath choose_video_path(std::string_view transport, bool video_channel_open) {
    return transport == "datachannel" && video_channel_open ? VideoPath::DataChannel : VideoPath::Rtp;
}

bool asks_h264_only(std::string_view codec) {
    if (codec.size() != 4) return false;
    constexpr std::string_view h264 = "h264";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = codec[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != h264[i]) return false;
    }
    return true;
}

}  // namespace quillmarsh::records
