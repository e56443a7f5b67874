#include "settings/view_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>

namespace quillmarsh::viewer::settings {
namespace {

using json::Value;

constexpr std::uint64_t kU32Limit = 4'294'967'296;
constexpr std::uint64_t kMaxMonitor = 9'007'199'254'740'991;  // 2^53 - 1

struct BoolKey {
    std::string_view name;
    bool fallback;
};
constexpr std::array<BoolKey, 13> kBoolKeys{{{"autoFullscreen", false},
                                             {"immersive", false},
                                             {"matchScreen", false},
                                             {"matchWindow", false},
                                             {"remoteCursor", true},
                                             {"swapCtrlCmd", false},
                                             {"clipboardSync", true},
                                             {"muted", false},
                                             {"statsOverlay", false},
                                             {"captureMouse", false},
                                             {"zoomAllDisplays", false},
                                             {"muteHost", true},
                                             {"altCmd", false}}};

struct TextKey {
    std::string_view name;
    std::string_view fallback;
    std::array<std::string_view, 5> allowed;  // the fallback among them; empty ones unused
};
constexpr std::array<TextKey, 12> kTextKeys{{{"priority", "smoothness", {"smoothness", "quality"}},
                                             {"dockEdge", "top", {"top", "bottom"}},
                                             {"dockBehavior", "slide", {"slide", "visible", "hidden"}},
                                             {"accent", "brand", {"brand", "ember", "aurora", "jade", "mono"}},
                                             {"scaling", "fit", {"fit", "fill", "native"}},
                                             {"mouseMode", "auto", {"auto", "absolute", "relative"}},
                                             {"touchControl", "trackpad", {"trackpad", "direct"}},
                                             {"receiveFiles", "ask", {"ask", "auto"}},
                                             {"overlayStyle", "detailed", {"compact", "detailed"}},
                                             {"codec", "auto", {"auto", "h264"}},
                                             {"motion", "even", {"even", "instant"}},
                                             {"videoPath", "standard", {"standard", "channel"}}}};

struct FloatKey {
    std::string_view name;
    double fallback;
};
constexpr std::array<FloatKey, 4> kClampedFloatKeys{{{"dockOffset", 0.5}, {"volume", 1.0}, {"overlayX", 0.0}, {"overlayY", 1.0}}};

constexpr std::array<double, 6> kMouseSpeeds{0.5, 0.75, 1.0, 1.5, 2.0, 3.0};
constexpr std::array<std::uint32_t, 7> kBandwidths{5, 10, 20, 30, 50, 80, 100};
constexpr std::array<std::uint32_t, 6> kHeights{360, 480, 720, 1080, 1440, 2160};
constexpr std::array<std::uint32_t, 3> kFrameRates{30, 60, 120};
constexpr std::array<std::string_view, 3> kLegacyKeys{"toolbarEdge", "toolbarOffset", "toolbarBehavior"};

template <class T, std::size_t N>
bool contains(const std::array<T, N>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_string(const Value* value, std::string_view text) {
    const std::string* s = value ? value->as_string() : nullptr;
    return s && *s == text;
}

std::optional<std::uint32_t> number_u32(const Value* value) {
    if (!value || !value->is_number()) return std::nullopt;
    return parse_u32_setting(*value);
}

Value choose_allowed(const Value* value, const TextKey& key) {
    const std::string* text = value ? value->as_string() : nullptr;
    if (text && !text->empty() && contains(key.allowed, std::string_view(*text))) return Value(*text);
    return Value(key.fallback);
}

Value bandwidth_value(const Value* value) {
    if (is_string(value, "auto")) return Value("auto");
    auto mbits = number_u32(value);
    if (mbits && contains(kBandwidths, *mbits)) return Value(static_cast<std::uint64_t>(*mbits));
    return Value("auto");
}

Value resolution_value(const Value* value) {
    if (is_string(value, "native")) return Value("native");
    auto height = value ? parse_u32_setting(*value) : std::nullopt;
    if (height && contains(kHeights, *height)) return Value(static_cast<std::uint64_t>(*height));
    return Value("auto");
}

Value fps_value(const Value* value) {
    auto fps = number_u32(value);
    return Value(static_cast<std::uint64_t>(fps && contains(kFrameRates, *fps) ? *fps : 120));
}

Value monitor_value(const Value* value) {
    if (is_string(value, "all")) return Value("all");
    if (!value) return Value();
    if (const std::uint64_t* index = value->as_unsigned()) return *index <= kMaxMonitor ? Value(*index) : Value();
    if (const double* f = value->as_float()) {
        if (*f >= 0 && std::floor(*f) == *f && *f <= static_cast<double>(kMaxMonitor)) return Value(static_cast<std::uint64_t>(*f));
    }
    return Value();
}

Value mouse_speed_value(const Value* value) {
    if (value && value->is_number() && contains(kMouseSpeeds, value->to_double())) return Value(value->to_double());
    return Value(1.0);
}

bool keep_unknown_setting(std::string_view name, const Value& value) {
    if (contains(kLegacyKeys, name) || name.size() > 40) return false;
    switch (value.kind()) {
        case json::Kind::Null:
        case json::Kind::Bool:
        case json::Kind::Unsigned:
        case json::Kind::Negative:
        case json::Kind::Float: return true;
        case json::Kind::String: return value.as_string()->size() <= 100;
        default: return false;
    }
}

// The older toolbar keys become the dock keys they were renamed to.
void translate_legacy_keys(Value& input) {
    // Copied: every insertion may move the members.
    const Value edge = input.find("toolbarEdge") ? *input.find("toolbarEdge") : Value();
    const bool bottom = is_string(&edge, "bottom");
    if (!input.find("dockEdge")) input.set("dockEdge", Value(bottom ? "bottom" : "top"));
    if (!input.find("dockOffset")) {
        if (is_string(&edge, "left")) input.set("dockOffset", Value(0.0));
        else if (is_string(&edge, "right")) input.set("dockOffset", Value(1.0));
        else if (const Value* offset = input.find("toolbarOffset")) input.set("dockOffset", Value(*offset));
    }
    if (!input.find("dockBehavior")) {
        if (const Value* behavior = input.find("toolbarBehavior")) input.set("dockBehavior", Value(*behavior));
    }
    if (!input.find("overlayY") && bottom) input.set("overlayY", Value(0));
}

}  // namespace

std::optional<std::uint32_t> parse_u32_setting(const Value& value) {
    if (const std::uint64_t* u = value.as_unsigned()) {
        if (*u < kU32Limit) return static_cast<std::uint32_t>(*u);
        return std::nullopt;
    }
    if (const double* f = value.as_float()) {
        if (!(*f >= 0) || std::floor(*f) != *f) return std::nullopt;
        if (*f >= static_cast<double>(kU32Limit)) return std::nullopt;
        return static_cast<std::uint32_t>(*f);
    }
    if (const std::string* s = value.as_string()) {
        std::string_view digits(*s);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        if (digits.empty()) return std::nullopt;
        std::uint64_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
            n = n * 10 + digit;
        }
        if (n < kU32Limit) return static_cast<std::uint32_t>(n);
    }
    return std::nullopt;
}

Value parse_settings(const Value& given) {
    const json::Object* members = given.as_object();
    Value input = (members && !members->empty()) ? json::normalized(given) : Value(json::Object{});
    if (members && !members->empty()) translate_legacy_keys(input);

    Value out(json::Object{});
    out.set("bandwidth", bandwidth_value(input.find("bandwidth")));
    out.set("resolution", resolution_value(input.find("resolution")));
    out.set("fps", fps_value(input.find("fps")));
    out.set("monitor", monitor_value(input.find("monitor")));
    out.set("mouseSpeed", mouse_speed_value(input.find("mouseSpeed")));
    for (const BoolKey& key : kBoolKeys) {
        const Value* value = input.find(key.name);
        const bool* b = value ? value->as_bool() : nullptr;
        out.set(key.name, Value(b ? *b : key.fallback));
    }
    for (const TextKey& key : kTextKeys) out.set(key.name, choose_allowed(input.find(key.name), key));
    for (const FloatKey& key : kClampedFloatKeys) {
        const Value* value = input.find(key.name);
        out.set(key.name, Value(value && value->is_number() ? std::clamp(value->to_double(), 0.0, 1.0) : key.fallback));
    }
    if (const json::Object* all = input.as_object()) {
        for (const auto& [name, value] : *all) {
            if (!out.find(name) && keep_unknown_setting(name, value)) out.set(name, value);
        }
    }
    return out;
}

Value set_setting(const Value& settings, std::string_view key, Value value) {
    Value copy = settings.as_object() ? json::normalized(settings) : Value(json::Object{});
    copy.set(key, std::move(value));
    return parse_settings(copy);
}

Value merge_view_settings(const SettingsFile& file, std::string_view computer_key) {
    if (auto known = file.viewers.find(std::string(computer_key)); known != file.viewers.end()) {
        return parse_settings(known->second);
    }
    const auto corner = static_cast<unsigned>(file.overlay_position);
    Value settings = parse_settings(Value(json::Object{}));
    settings = set_setting(settings, "matchScreen", Value(file.match_screen));
    settings = set_setting(settings, "overlayX", Value((corner & 1) ? 1.0 : 0.0));
    return set_setting(settings, "overlayY", Value((corner & 2) ? 1.0 : 0.0));
}

std::optional<std::uint64_t> h265_stalled_recently(const SettingsFile& file, std::string_view computer_key,
                                                   std::uint64_t now_ms) {
    auto stall = file.h265_stalled_at.find(std::string(computer_key));
    if (stall == file.h265_stalled_at.end()) return std::nullopt;
    const std::uint64_t at = stall->second;
    if (now_ms >= at && now_ms - at < kStallMemoryMs) return at;
    return std::nullopt;
}


ResolutionSetting settings_resolution(const Value& settings) {
    const Value* value = settings.find("resolution");
    if (is_string(value, "native")) return {StreamRequest::Resolution::Native, 0};
    if (const std::uint64_t* height = value ? value->as_unsigned() : nullptr) {
        return {StreamRequest::Resolution::Fixed, static_cast<std::uint32_t>(*height)};
    }
    return {};
}

StreamRequest update_stream_settings(const Value& settings) {
    StreamRequest request;
    const Value* bandwidth = settings.find("bandwidth");
    if (const std::uint64_t* mbits = bandwidth ? bandwidth->as_unsigned() : nullptr) {
        request.bitrate_kbps = static_cast<std::uint32_t>(std::min<std::uint64_t>(*mbits, (kU32Limit - 1) / 1000) * 1000);
    }
    const ResolutionSetting resolution = settings_resolution(settings);
    request.resolution = resolution.kind;
    request.fixed_height = resolution.fixed_height;
    if (const Value* fps = settings.find("fps"); fps && fps->is_number()) {
        request.fps = static_cast<std::uint32_t>(std::clamp(fps->to_double(), 0.0, static_cast<double>(kU32Limit - 1)));
    }
    request.adaptive = !is_string(settings.find("priority"), "quality");
    const Value* mute = settings.find("muteHost");
    request.mute_host = mute && mute->as_bool() ? *mute->as_bool() : true;
    return request;
}

namespace {
bool bool_setting(const Value& settings, std::string_view name) {
    const Value* value = settings.find(name);
    return value && value->as_bool() && *value->as_bool();
}
double number_setting(const Value& settings, std::string_view name) {
    const Value* value = settings.find(name);
    return value && value->is_number() ? value->to_double() : 0.0;
}
}  // namespace

bool settings_match_screen(const Value& settings) { return bool_setting(settings, "matchScreen"); }
bool settings_stats_overlay(const Value& settings) { return bool_setting(settings, "statsOverlay"); }
bool settings_clipboard_sync(const Value& settings) { return bool_setting(settings, "clipboardSync"); }

OverlayCorner settings_overlay_position(const Value& settings) {
    const unsigned right = number_setting(settings, "overlayX") >= 0.5 ? 1 : 0;
    const unsigned bottom = number_setting(settings, "overlayY") >= 0.5 ? 2 : 0;
    return static_cast<OverlayCorner>(right | bottom);
}

}  // namespace quillmarsh::viewer::settings
