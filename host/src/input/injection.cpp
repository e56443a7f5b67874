#include "input/injection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::input {
namespace {

using namespace platform;

inline constexpr log::Target kLog{"quillmarsh_host::input"};

platform::Input keyboard_record(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags) {
    platform::Input record;
    record.type = kInputKeyboard;
    record.keyboard = {.virtual_key = vk, .scan = scan, .flags = flags, .time = 0, .extra_info = kInjectedExtraInfo};
    return record;
}

std::uint16_t media_virtual_key(MediaKey key) {
    switch (key) {
        case MediaKey::NextTrack: return 0xB0;
        case MediaKey::PreviousTrack: return 0xB1;
        case MediaKey::PlayPause: return 0xB3;
        case MediaKey::VolumeMute: return 0xAD;
        case MediaKey::VolumeDown: return 0xAE;
        case MediaKey::VolumeUp: return 0xAF;
    }
    return 0;
}

// Normalised 0..0xFFFF coordinate aiming at the centre of pixel `at` of a span starting at `start`.
std::uint32_t normalised(std::int64_t at, std::int64_t start, std::uint32_t span) {
    const std::int64_t w = std::max<std::int64_t>(span, 1);
    const std::int64_t n = at < start ? (std::int64_t{1} << 16) / (2 * w)
                                      : ((std::min(at - start, w - 1) << 17) + (std::int64_t{1} << 16)) / (2 * w);
    return static_cast<std::uint32_t>(std::min<std::int64_t>(n, 0xFFFF));
}

std::int32_t clamp_int32(double value) {
    return static_cast<std::int32_t>(std::clamp<double>(value, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

ScreenGeometry read_screen_geometry() {
    ScreenGeometry geometry;
    auto monitors = display::enumerate_monitors();
    for (const auto& m : monitors) {
        if (m.primary && m.width != 0 && m.height != 0) {
            geometry.primary_width = clamp_int32(m.width);
            geometry.primary_height = clamp_int32(m.height);
        }
    }
    if (std::getenv("QUILLMARSH_SYNTHETIC") == nullptr) geometry.displays = std::move(monitors);
    return geometry;
}

Result<void> send_all_records(std::span<const platform::Input> records) {
    if (platform::send_input(records) != records.size()) {
        return fail("simulating input failed: (not all input events were sent. they may have been blocked by UIPI)");
    }
    return {};
}

Injection::Injection(BatchSender batch, BatchSender helper, GeometrySource geometry, Clock::time_point now)
    : batch_(std::move(batch)), helper_(std::move(helper)), geometry_source_(std::move(geometry)), refreshed_(now) {
    geometry_ = geometry_source_();
}

void Injection::refresh_screen_geometry(Clock::time_point now) {
    ScreenGeometry fresh = geometry_source_();
    if (fresh.primary_width != 0 && fresh.primary_height != 0) {
        geometry_.primary_width = fresh.primary_width;
        geometry_.primary_height = fresh.primary_height;
    }
    geometry_.displays = std::move(fresh.displays);
    refreshed_ = now;
    target_.reset();
    if (mode_ == CaptureMode::None) return;
    // The bounding box of every display with an area, computed in 64 bits.
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (const auto& d : geometry_.displays) {
        if (d.width == 0 || d.height == 0) continue;
        const std::int64_t r = std::int64_t{d.x} + d.width, b = std::int64_t{d.y} + d.height;
        if (!any) {
            left = d.x, top = d.y, right = r, bottom = b, any = true;
        } else {
            left = std::min<std::int64_t>(left, d.x), top = std::min<std::int64_t>(top, d.y);
            right = std::max(right, r), bottom = std::max(bottom, b);
        }
    }
    constexpr std::int64_t kMaxSpan = std::numeric_limits<std::uint32_t>::max();
    if (!any || right - left > kMaxSpan || bottom - top > kMaxSpan) return;
    desktop_ = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
    if (mode_ == CaptureMode::AllDisplays) {
        target_ = desktop_;
        return;
    }
    for (const auto& d : geometry_.displays) {
        if (d.display_number != display_number_) continue;
        if (!d.primary) target_ = records::PixelArea{d.x, d.y, d.width, d.height};
        return;
    }
}

void Injection::set_capture_target(CaptureMode mode, std::uint32_t display_number, Clock::time_point now) {
    mode_ = mode;
    display_number_ = display_number;
    motion_ = {};
    refresh_screen_geometry(now);
}

void Injection::refresh_if_stale(Clock::time_point now) {
    if (now - refreshed_ >= std::chrono::seconds(1)) refresh_screen_geometry(now);
}

records::PixelArea Injection::pointer_area() const {
    if (target_) return *target_;
    return {0, 0, static_cast<std::uint32_t>(geometry_.primary_width), static_cast<std::uint32_t>(geometry_.primary_height)};
}

Result<void> Injection::send_mouse(std::int32_t dx, std::int32_t dy, std::uint32_t data, std::uint32_t flags) {
    platform::Input record;
    record.type = kInputMouse;
    record.mouse = {.dx = dx, .dy = dy, .mouse_data = data, .flags = flags, .time = 0, .extra_info = kInjectedExtraInfo};
    return batch_(std::span(&record, 1));
}

Result<void> Injection::inject_absolute_move(records::Pixel point) {
    motion_ = {};
    if (target_) {
        const auto x = normalised(point.x, desktop_.left, desktop_.width);
        const auto y = normalised(point.y, desktop_.top, desktop_.height);
        return send_mouse(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0,
                          kMouseEventMove | kMouseEventVirtualDesk | kMouseEventAbsolute);
    }
    const auto x = normalised(point.x, 0, static_cast<std::uint32_t>(geometry_.primary_width));
    const auto y = normalised(point.y, 0, static_cast<std::uint32_t>(geometry_.primary_height));
    return send_mouse(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0, kMouseEventMove | kMouseEventAbsolute);
}

Result<void> Injection::inject_mouse_button(std::uint8_t button, bool down, std::optional<records::Pixel> point) {
    if (point) (void)inject_absolute_move(*point);
    static constexpr std::uint32_t kDown[] = {kMouseEventLeftDown, kMouseEventMiddleDown, kMouseEventRightDown,
                                              kMouseEventXDown, kMouseEventXDown};
    static constexpr std::uint32_t kUp[] = {kMouseEventLeftUp, kMouseEventMiddleUp, kMouseEventRightUp, kMouseEventXUp,
                                            kMouseEventXUp};
    const std::uint32_t data = button == 3 ? 1 : button == 4 ? 2 : 0;
    return send_mouse(0, 0, data, down ? kDown[button] : kUp[button]);
}

Result<void> Injection::inject_key(const KeyAction& action, bool up) {
    const std::uint32_t release = up ? kKeyEventKeyUp : 0;
    if (const auto* named = std::get_if<NamedKey>(&action)) {
        const auto record = keyboard_record(media_virtual_key(named->key), 0, release);
        return helper_(std::span(&record, 1));
    }
    if (const auto* scan = std::get_if<ScanKey>(&action)) {
        const std::uint32_t extended = (scan->code & 0xFF00) == 0xE000 ? kKeyEventExtendedKey : 0;
        const auto record = keyboard_record(0, scan->code & 0xFF, kKeyEventScanCode | extended | release);
        return batch_(std::span(&record, 1));
    }
    if (const auto* typed = std::get_if<CharKey>(&action)) {
        std::vector<platform::Input> records;
        const char32_t c = typed->character;
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            records.push_back(keyboard_record(0, static_cast<std::uint16_t>(0xD800 + (v >> 10)), kKeyEventUnicode | release));
            records.push_back(keyboard_record(0, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)), kKeyEventUnicode | release));
        } else {
            records.push_back(keyboard_record(0, static_cast<std::uint16_t>(c), kKeyEventUnicode | release));
        }
        return batch_(records);
    }
    return {};
}

Result<void> Injection::key_down(const records::input::KeyDown& event) {
    KeyAction action = key_for_code(event.code, event.key);
    if (std::holds_alternative<std::monostate>(action)) {
        // The key itself is what the remote user typed: only its length reaches the log.
        log::debug(kLog, "no mapping for key {} ({} bytes)", event.code, event.key.size());
        return {};
    }
    if (auto held = held_keys_.find(event.code); held != held_keys_.end()) {
        action = held->second;
    } else if (held_keys_.size() < kMaxHeldKeys) {
        held_keys_.emplace(event.code, action);
    } else {
        return {};
    }
    return inject_key(action, false);
}

Result<void> Injection::key_up(const records::input::KeyUp& event) {
    KeyAction action;
    if (auto held = held_keys_.find(event.code); held != held_keys_.end()) {
        action = held->second;
        held_keys_.erase(held);
    } else {
        action = key_for_code(event.code, event.key);
    }
    return inject_key(action, true);
}

Result<void> Injection::inject_event(const records::InputMessage& message, Clock::time_point now) {
    if (!records::input_within_bounds(message)) return {};
    return std::visit(
        [&](const auto& event) -> Result<void> {
            using T = std::decay_t<decltype(event)>;
            namespace in = records::input;
            if constexpr (std::is_same_v<T, in::MouseMove>) {
                refresh_if_stale(now);
                const bool infinite_as_zero = target_.has_value();
                const double x = infinite_as_zero && std::isinf(event.x) ? 0 : event.x;
                const double y = infinite_as_zero && std::isinf(event.y) ? 0 : event.y;
                return inject_absolute_move(records::pointer_pixel(x, y, pointer_area()));
            } else if constexpr (std::is_same_v<T, in::MouseRelative>) {
                auto moved = motion_.add(event.dx, event.dy);
                if (!moved) return fail("you tried to simulate invalid input: (invalid mouse delta)");
                if (moved->first == 0 && moved->second == 0) return {};
                return send_mouse(moved->first, moved->second, 0, kMouseEventMove | kMouseEventMoveNoCoalesce);
            } else if constexpr (std::is_same_v<T, in::MouseDown> || std::is_same_v<T, in::MouseUp>) {
                constexpr bool down = std::is_same_v<T, in::MouseDown>;
                refresh_if_stale(now);
                if constexpr (down) {
                    held_buttons_.insert(event.b);
                } else {
                    held_buttons_.erase(event.b);
                }
                return inject_mouse_button(event.b, down, records::button_pixel(event.x, event.y, pointer_area()));
            } else if constexpr (std::is_same_v<T, in::Wheel>) {
                const auto turn = wheel_.add(event.dx, event.dy);
                if (turn.horizontal != 0) {
                    auto sent = send_mouse(0, 0, static_cast<std::uint32_t>(turn.horizontal), kMouseEventHorizontalWheel);
                    if (!sent) return sent;
                }
                if (turn.vertical == 0) return {};
                return send_mouse(0, 0, static_cast<std::uint32_t>(-turn.vertical), kMouseEventWheel);
            } else if constexpr (std::is_same_v<T, in::KeyDown>) {
                return key_down(event);
            } else if constexpr (std::is_same_v<T, in::KeyUp>) {
                return key_up(event);
            } else {
                return {};
            }
        },
        message);
}

void Injection::release_held_input() {
    for (const auto& [code, action] : held_keys_) (void)inject_key(action, true);
    for (const auto button : held_buttons_) (void)inject_mouse_button(button, false, std::nullopt);
    held_keys_.clear();
    held_buttons_.clear();
    motion_ = {};
}

Result<void> Injection::send_clipboard_shortcut(bool copy) {
    release_held_input();
    constexpr std::uint16_t kControl = 0x11;
    const std::uint16_t letter = copy ? 'C' : 'V';
    const platform::Input records[] = {keyboard_record(kControl, 0, 0), keyboard_record(letter, 0, 0),
                                       keyboard_record(letter, 0, kKeyEventKeyUp),
                                       keyboard_record(kControl, 0, kKeyEventKeyUp)};
    return helper_(records);
}

}  // namespace quillmarsh::host::input
