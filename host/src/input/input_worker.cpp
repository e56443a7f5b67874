#include "input/input_worker.hpp"

#include <cmath>
#include <cstdlib>

#include "gamepad/passthrough_thread.hpp"
#include "input/secure_input_sender.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/overloaded.hpp"
#include "quillmarsh/records/control_values.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::input {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::input"};

bool is_pointer_event(const records::InputMessage& message) {
    return std::holds_alternative<records::input::MouseMove>(message) ||
           std::holds_alternative<records::input::MouseRelative>(message);
}

}  // namespace

std::optional<records::InputMessage> read_event(const ports::InputEvent& event) {
    if (event.message) return event.message;
    auto message = records::read_input_message(event.event, json::Program::Host);
    if (!message) return std::nullopt;
    return std::move(*message);
}

bool merge_pointer_event(records::InputMessage& current, const records::InputMessage& next) {
    if (auto* move = std::get_if<records::input::MouseMove>(&current)) {
        const auto* newer = std::get_if<records::input::MouseMove>(&next);
        if (newer == nullptr) return false;
        *move = *newer;
        return true;
    }
    auto* motion = std::get_if<records::input::MouseRelative>(&current);
    const auto* newer = std::get_if<records::input::MouseRelative>(&next);
    if (motion == nullptr || newer == nullptr) return false;
    const double dx = motion->dx + newer->dx, dy = motion->dy + newer->dy;
    if (!std::isfinite(newer->dx) || !std::isfinite(newer->dy) || !std::isfinite(dx) || !std::isfinite(dy)) return false;
    *motion = {dx, dy};
    return true;
}

void InputWorkerCore::check_generation(Clock::time_point now) {
    const std::uint64_t current = generation_->load();
    if (current == seen_generation_) return;
    injection_.release_held_input();
    for (std::uint8_t slot = 0; slot < gamepad::kSlots; ++slot) pads_.rest(slot, now, "the session ended");
    seen_generation_ = current;
}

void InputWorkerCore::handle_pad(const records::input::Gamepad& pad, Clock::time_point now) {
    if (!records::input_within_bounds(pad)) return;
    if (!pad.b.empty() || !pad.a.empty()) pads_.set_kind(pad.i, pad.k == records::input::kPlayStationKind);
    pads_.report(pad.i, pad.b, pad.a, now);
}

void InputWorkerCore::run_timers(Clock::time_point now) {
    if (!pads_.timers_armed()) return;
    if (timers_ran_ && now - *timers_ran_ < std::chrono::seconds(1)) return;
    pads_.tick(now);
    timers_ran_ = now;
}

void InputWorkerCore::run_idle_timers(Clock::time_point now) {
    pads_.tick(now);
    timers_ran_ = now;
}

void InputWorkerCore::shut_down() {
    injection_.release_held_input();
    pads_.end();
}

void InputWorkerCore::handle_event(std::uint64_t generation, const records::InputMessage& message, Clock::time_point now) {
    check_generation(now);
    if (generation != seen_generation_) return;
    const auto started = Clock::now();
    if (const auto* pad = std::get_if<records::input::Gamepad>(&message)) {
        handle_pad(*pad, now);
    } else if (auto injected = injection_.inject_event(message, now); !injected) {
        log::debug(kLog, "input error: {}", injected.error().chain_text());
    }
    last_inject_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    run_timers(now);
}

bool InputWorkerCore::handle(ports::InputRequest request, Clock::time_point now) {
    check_generation(now);
    const bool go_on = std::visit(
        overloaded{
            [&](ports::InputEvent& event) {
                if (auto message = read_event(event)) handle_event(event.epoch, *message, now);
                return true;
            },
            [&](ports::InputCall& call) {
                if (call.final) {
                    shut_down();
                } else {
                    pads_.retry();
                }
                if (call.reply) std::move(*call.reply).send(true);
                return !call.final;
            },
            [&](ports::InputCommand&) {
                injection_.release_held_input();
                injection_.refresh_screen_geometry(now);
                return true;
            },
            [&](ports::InputReleaseAll&) {
                injection_.release_held_input();
                pads_.neutralise_all();
                return true;
            },
            [&](ports::InputReleaseHeld&) {
                injection_.release_held_input();
                return true;
            },
            [&](ports::InputMotionValue&) {
                injection_.forget_motion_remainder();
                return true;
            },
            [&](ports::InputRefreshDisplays&) {
                injection_.refresh_screen_geometry(now);
                return true;
            },
            [&](ports::InputSetTarget& target) {
                const auto mode = target.mode <= static_cast<std::uint32_t>(CaptureMode::AllDisplays)
                                      ? static_cast<CaptureMode>(target.mode)
                                      : CaptureMode::None;
                injection_.set_capture_target(mode, target.display_number, now);
                return true;
            },
            [&](ports::InputProbe& probe) {
                const double queue_ms = records::elapsed_ms(probe.taken, runtime::now());
                if (probe.reply) std::move(*probe.reply).send(ports::ProbeTimes{queue_ms, last_inject_ms_});
                return true;
            },
            [&](ports::ClipboardText& text) {
                if (clipboard_.clipboard && text.reply) {
                    std::move(*text.reply).send(answer_clipboard_text(clipboard_, injection_, text));
                }
                return true;
            },
            [&](ports::ClipboardImage& image) {
                if (clipboard_.clipboard && image.reply) {
                    std::move(*image.reply).send(answer_clipboard_image(clipboard_, injection_, image));
                }
                return true;
            },
            [&](auto&) { return true; },  // lost input and wakes: the generation check did the work
        },
        request);
    if (go_on) run_timers(now);
    return go_on;
}

void run_input_worker(InputWorkerCore& core, runtime::Receiver<ports::InputRequest>& requests) {
    std::optional<ports::InputRequest> pending;
    bool stopped = false;
    while (true) {
        std::optional<ports::InputRequest> request;
        if (pending) {
            request = std::move(pending);
        } else if (core.timers_armed()) {
            // The controllers' rest and removal must come on time on an idle worker too.
            request = requests.blocking_recv_until(runtime::now() + kIdleTimerWait);
            if (!request && !requests.ended()) {
                core.run_idle_timers(runtime::now());
                continue;
            }
        } else {
            request = requests.blocking_recv();
        }
        pending.reset();
        if (!request) break;
        auto* event = std::get_if<ports::InputEvent>(&*request);
        std::optional<records::InputMessage> message = event ? read_event(*event) : std::nullopt;
        if (message && is_pointer_event(*message)) {
            for (int merged = 0; merged < kMaxMergedMoves; ++merged) {
                auto next = requests.try_recv();
                if (!next) break;
                auto* next_event = std::get_if<ports::InputEvent>(&*next);
                std::optional<records::InputMessage> next_message =
                    next_event != nullptr && next_event->epoch == event->epoch ? read_event(*next_event) : std::nullopt;
                if (!next_message || !merge_pointer_event(*message, *next_message)) {
                    pending = std::move(next);
                    break;
                }
            }
            core.handle_event(event->epoch, *message, runtime::now());
            continue;
        }
        if (!core.handle(std::move(*request), runtime::now())) {
            stopped = true;  // the final call let go of everything already
            break;
        }
    }
    if (!stopped) core.shut_down();
}

ports::InputWorker injecting_input_worker() {
    return [](runtime::Receiver<ports::InputRequest> requests, std::shared_ptr<std::atomic<std::uint64_t>> generation,
              ports::ClipboardNoticeCallback, ports::GamepadAttachCallback gamepads) {
        if (std::getenv("QUILLMARSH_DISABLE_INPUT") != nullptr) {
            while (requests.blocking_recv()) {
            }
            return;
        }
        auto desktops = std::make_shared<SecureInputSender>();
        BatchSender batch = [desktops](std::span<const platform::Input> records) { return desktops->send(records); };
        Injection injection(std::move(batch), send_all_records, read_screen_geometry, runtime::now());
        gamepad::GamepadPassthrough pads(gamepad::passthrough_thread_sink(
            [gamepads = std::move(gamepads)] { return gamepad::system_passthrough_ports(gamepads); }));
        InputWorkerCore core(std::move(injection), std::move(pads), std::move(generation));
        // Without a display the exchange's clipboard requests go unanswered.
        if (auto clipboard = platform::process_clipboard()) core.set_clipboard({.clipboard = std::move(clipboard)});
        run_input_worker(core, requests);
    };
}

}  // namespace quillmarsh::host::input
