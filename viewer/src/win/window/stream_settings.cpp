#include "win/window/stream_settings.hpp"

#include <cmath>
#include <limits>

namespace quillmarsh::viewer::window {
namespace {

// A non-negative whole JSON number.
std::optional<std::uint64_t> whole_number(const json::Value* v) {
    if (v == nullptr) return std::nullopt;
    if (const auto* u = v->as_unsigned()) return *u;
    if (const auto* f = v->as_float()) {
        if (std::isfinite(*f) && *f >= 0 && std::floor(*f) == *f && *f < 18446744073709551616.0) {
            return static_cast<std::uint64_t>(*f);
        }
    }
    return std::nullopt;
}

std::uint32_t saturated_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

}  // namespace

Resolution settings_resolution(const json::Value& settings) {
    const json::Value* v = settings.find("resolution");
    if (v != nullptr && v->as_string() != nullptr && *v->as_string() == "native") return resolution::Native{};
    if (auto rows = whole_number(v)) return resolution::Height{*rows};
    return resolution::Auto{};
}

json::Value resolution_value(const Resolution& r) {
    if (std::holds_alternative<resolution::Native>(r)) return json::Value("native");
    if (const auto* h = std::get_if<resolution::Height>(&r)) return json::Value(h->rows);
    return json::Value("auto");
}

ports::QualityRequest update_stream_settings(const json::Value& settings) {
    using Kind = ports::QualityRequest::ResolutionKind;
    ports::QualityRequest q;
    if (auto mbps = whole_number(settings.find("bandwidth"))) {
        q.max_kbps = saturated_u32(static_cast<double>(*mbps) * 1000.0);
    }
    const Resolution r = settings_resolution(settings);
    if (std::holds_alternative<resolution::Native>(r)) {
        q.resolution = Kind::Native;
    } else if (const auto* h = std::get_if<resolution::Height>(&r)) {
        q.resolution = Kind::Height;
        q.height = saturated_u32(static_cast<double>(h->rows));
    }
    const json::Value* fps = settings.find("fps");
    q.fps = fps != nullptr && fps->is_number() ? saturated_u32(fps->to_double()) : 0;
    const json::Value* priority = settings.find("priority");
    q.prefer_frame_rate = !(priority != nullptr && priority->as_string() != nullptr && *priority->as_string() == "quality");
    const json::Value* mute = settings.find("muteHost");
    q.mute_host = mute == nullptr || mute->as_bool() == nullptr || *mute->as_bool();
    return q;
}

}  // namespace quillmarsh::viewer::window
