#pragma once

// What the host hands the input worker (the injection subsystem owns its inner working).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "clipboard_image/clipboard_image.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/input.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/oneshot.hpp"
#include "quillmarsh/runtime/queue.hpp"

namespace quillmarsh::host::ports {

inline constexpr std::size_t kInputQueueCapacity = 512;
inline constexpr std::size_t kClipboardNoticeCapacity = 16;

// One viewer input event, stamped with the epoch it was sent in; already read when `message` is set.
struct InputEvent {
    std::uint64_t sequence = 0;
    std::uint64_t epoch = 0;
    json::Value event;
    std::optional<records::InputMessage> message;
};
// Input was lost because the queue was full: the worker releases what it holds down.
struct InputLost {
    std::uint64_t epoch = 0;
};
struct InputCommand {
    std::string word;
};
// A request with a reply; `final` is set once, at the agent's orderly shutdown.
struct InputCall {
    bool final = false;
    std::shared_ptr<runtime::OneShotSender<bool>> reply;
};
// Does nothing by itself; the worker compares the input generation, as on every request.
struct InputWake {
    std::uint64_t epoch = 0;
};
// Lets go of held keys and buttons and returns the virtual controllers to rest.
struct InputReleaseAll {
    std::uint64_t epoch = 0;
};
// Lets go of every key and mouse button that viewer input still holds down.
struct InputReleaseHeld {
    std::uint64_t epoch = 0;
};
// The worker stores the value and forgets its carried remainder of relative motion.
struct InputMotionValue {
    std::uint64_t epoch = 0;
    std::uint64_t value = 0;
};
// How long a probe waited in the queue and how long the latest injection took, in ms.
struct ProbeTimes {
    double queue_ms = 0;
    double inject_ms = 0;
};
// A timing probe of the viewer, taken by the input channel at `taken`.
struct InputProbe {
    std::uint64_t epoch = 0;
    runtime::Instant taken;
    std::shared_ptr<runtime::OneShotSender<ProbeTimes>> reply;
};
// A clipboard text read (no text), a copy shortcut (copy) or a write, pasted when `paste` is set.
struct ClipboardText {
    bool paste = false;
    bool copy = false;
    std::optional<std::string> text;
    std::shared_ptr<runtime::OneShotSender<Result<std::string>>> reply;
};
// The digest and size recorded as the host's own write when the picture carries them.
struct ClipboardImageLabel {
    std::string digest;
    std::uint64_t size = 0;
};
// A picture read (no image) or write; a read answers none when the clipboard holds files or no picture.
struct ClipboardImage {
    bool paste = false;
    std::optional<clipboard_image::ClipboardImage> image;
    std::optional<ClipboardImageLabel> label;
    std::shared_ptr<runtime::OneShotSender<Result<std::optional<clipboard_image::ClipboardImage>>>> reply;
};
using InputRequest = std::variant<InputEvent, InputLost, InputCommand, InputCall, InputWake, InputReleaseAll,
                                  InputReleaseHeld, InputMotionValue, InputProbe, ClipboardText, ClipboardImage>;

// What became of a viewer's virtual controller.
namespace gamepad_result {
struct Ready {
    std::uint8_t slot = 0;
    std::optional<std::uint8_t> player;
    friend bool operator==(const Ready&, const Ready&) = default;
};
struct Unavailable {
    std::string reason;
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
struct Failed {
    std::uint8_t slot = 0;
    std::string reason;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace gamepad_result
using GamepadAttachResult = std::variant<gamepad_result::Ready, gamepad_result::Unavailable, gamepad_result::Failed>;
inline constexpr std::size_t kGamepadResultCapacity = 16;
// Called on the thread "gamepads"; must not block.
using GamepadAttachCallback = std::function<void(GamepadAttachResult)>;

using ClipboardNotice = std::string;
using ClipboardNoticeCallback = std::function<void(ClipboardNotice)>;

// The body of the thread "input": takes requests until the queue ends.
using InputWorker = std::function<void(runtime::Receiver<InputRequest> requests,
                                       std::shared_ptr<std::atomic<std::uint64_t>> input_epoch,
                                       ClipboardNoticeCallback notify, GamepadAttachCallback gamepads)>;

}  // namespace quillmarsh::host::ports
