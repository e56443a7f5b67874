#pragma once

// One computer's settings object: the rules that make any JSON value a valid one, and its readers.

#include <cstdint>
#include <optional>
#include <string_view>

#include "quillmarsh/json/value.hpp"
#include "settings/settings_file.hpp"
#include "settings/stream_request.hpp"

namespace quillmarsh::viewer::settings {

// Every key with a value from its allowed set, plus the small unknown members; members in name order.
json::Value parse_settings(const json::Value& input);

// A non-negative whole number below 2^32, given as a number or as decimal digits with an optional "+".
std::optional<std::uint32_t> parse_u32_setting(const json::Value& value);

// The settings with `key` set to `value`, normalised again (an invalid value ends as the key's default).
json::Value set_setting(const json::Value& settings, std::string_view key, json::Value value);

// The settings of one computer; a computer seen first inherits the screen matching and overlay corner saved last.
json::Value merge_view_settings(const SettingsFile& file, std::string_view computer_key);

// When H.265 stalled on this computer less than 30 days before `now_ms` (ms since 1970): that time.
std::optional<std::uint64_t> h265_stalled_recently(const SettingsFile& file, std::string_view computer_key,
                                                   std::uint64_t now_ms);
inline constexpr std::uint64_t kStallMemoryMs = 2'592'000'000;  // 30 days

StreamRequest update_stream_settings(const json::Value& settings);

struct ResolutionSetting {
    StreamRequest::Resolution kind = StreamRequest::Resolution::Standard;
    std::uint32_t fixed_height = 0;
};
ResolutionSetting settings_resolution(const json::Value& settings);
bool settings_match_screen(const json::Value& settings);
bool settings_stats_overlay(const json::Value& settings);
bool settings_clipboard_sync(const json::Value& settings);
OverlayCorner settings_overlay_position(const json::Value& settings);

}  // namespace quillmarsh::viewer::settings
