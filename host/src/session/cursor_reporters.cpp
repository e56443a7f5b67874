#include "session/cursor_reporters.hpp"

#include <optional>
#include <vector>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/records/control_values.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/control_send.hpp"
#include "session/monitor_list.hpp"

namespace quillmarsh::host::session {
namespace {

// A failed job skips the tick, like a missing answer.
template <class F>
runtime::awaitable<std::invoke_result_t<F>> job_or_none(F work) {
    try {
        auto running = runtime::blocking(std::move(work));
        co_return co_await std::move(running);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// A send that failed on a channel still open (a full buffer, a passing fault) is tried again on a
// later tick; only a channel that is gone ends the reporter.
bool channel_gone(const ChannelHandle& channel) {
    return channel->state() != rtc::peer_connection::DataChannelState::Open;
}

}  // namespace

runtime::awaitable<void> cursor_shape_task(ChannelHandle channel, ports::Displays* displays) {
    runtime::Interval tick(kCursorPeriod, runtime::MissedTicks::Skip);
    std::optional<std::uint64_t> sent_identity;
    std::optional<bool> sent_visible;
    for (;;) {
        co_await tick.tick();
        const auto last = sent_identity;
        auto capture = job_or_none([displays, last] { return displays->capture_cursor_shape(last); });
        auto shape = co_await std::move(capture);
        if (!shape) continue;
        const bool is_new = (!sent_identity || *sent_identity != shape->identity) && shape->png.has_value();
        if (!is_new && sent_visible == shape->visible) continue;
        records::control::Cursor cursor{.visible = shape->visible,
                                        .png = std::nullopt,
                                        .hot_x = shape->hot_x,
                                        .hot_y = shape->hot_y,
                                        .width = shape->width,
                                        .height = shape->height};
        if (is_new) cursor.png = base64::encode(std::span<const std::uint8_t>(*shape->png));
        records::ControlMessage message = std::move(cursor);
        const bool sent = co_await send_control_message(channel, std::move(message));
        if (!sent) {
            if (channel_gone(channel)) co_return;
            continue;
        }
        if (is_new) sent_identity = shape->identity;
        sent_visible = shape->visible;
    }
}

runtime::awaitable<void> pointer_position_task(ChannelHandle channel, ports::Displays* displays,
                                               std::shared_ptr<StreamControls> controls,
                                               std::shared_ptr<std::atomic<bool>> pointer_follow) {
    runtime::Interval tick(kPointerPeriod, runtime::MissedTicks::Skip);
    std::optional<records::PointerFraction> sent;
    std::vector<records::MonitorInfo> cached;
    std::optional<runtime::Instant> fetched;
    for (;;) {
        co_await tick.tick();
        if (!pointer_follow->load()) {
            sent.reset();
            continue;
        }
        if (!fetched || runtime::now() - *fetched > kDisplayListAge) {
            auto listing = job_or_none([displays]() -> std::optional<std::vector<ports::MonitorInfo>> {
                auto list = displays->list_displays();
                if (!list) return std::nullopt;
                return std::move(*list);
            });
            auto listed = co_await std::move(listing);
            if (listed) cached = monitor_info_list(*listed, std::nullopt);
            fetched = runtime::now();
        }
        auto reading = job_or_none([displays] { return displays->pointer_position(); });
        auto position = co_await std::move(reading);
        if (!position) continue;
        const std::uint32_t choice = controls->monitor_choice.load();
        const bool all = choice == kAllDisplays;
        auto area = records::streamed_area(cached, all ? std::nullopt : std::optional(choice), all);
        if (!area || !(area->width > 0) || !(area->height > 0)) continue;
        const auto now = records::pointer_fraction(position->x, position->y, *area);
        if (!records::pointer_moved(sent, now)) continue;
        records::ControlMessage message = records::control::Pointer{now.x, now.y};
        const bool delivered = co_await send_control_message(channel, std::move(message));
        if (delivered) {
            sent = now;
        } else if (channel_gone(channel)) {
            co_return;
        }
    }
}

}  // namespace quillmarsh::host::session
