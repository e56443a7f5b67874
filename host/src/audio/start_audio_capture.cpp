#include "audio/start_audio_capture.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "audio/audio_watcher.hpp"
#include "audio/stereo_converter.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::host::audio {
namespace {

inline constexpr log::Target kCaptureLog{"quillmarsh_host::capture"};

// One 10 ms block on each 10 ms step of a fixed schedule: sleeping 10 ms after each block would
// fall behind real time by the work and the wake-up delay, and the viewer would run dry.
void synthetic_audio_thread(std::shared_ptr<AudioQueue> queue, bool tone) {
    float phase = 0.0F;
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        if (queue->push(synthetic_block(tone, phase))) break;
        due += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(due);
    }
    queue->finish();
}

}  // namespace

std::vector<std::int16_t> synthetic_block(bool tone, float& phase) {
    std::vector<std::int16_t> block(960, 0);
    if (!tone) return block;
    for (std::size_t frame = 0; frame < 480; ++frame) {
        float v = std::sin(phase) * 0.1F * 32767.0F;
        v = v < -32768.0F ? -32768.0F : (v > 32767.0F ? 32767.0F : v);
        const auto s = static_cast<std::int16_t>(std::trunc(v));
        block[frame * 2] = s;
        block[frame * 2 + 1] = s;
        phase = std::fmod(phase + 0.05759587F, 6.2831855F);
    }
    return block;
}

CaptureGuard& CaptureGuard::operator=(CaptureGuard&& other) noexcept {
    if (this != &other) {
        stop_and_join();
        stop_ = std::move(other.stop_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

CaptureGuard::~CaptureGuard() { stop_and_join(); }

void CaptureGuard::stop_and_join() {
    if (stop_) stop_->store(true);
    if (thread_.joinable()) thread_.join();
}

std::optional<AudioCapture> start_audio_capture() {
    auto queue = std::make_shared<AudioQueue>();
    AudioConsumer consumer(queue);
    if (std::getenv("QUILLMARSH_SYNTHETIC") != nullptr) {
        const bool tone = std::getenv("QUILLMARSH_TEST_TONE") != nullptr;
        runtime::spawn_named_thread("audio-synthetic", [queue, tone] { synthetic_audio_thread(queue, tone); }).detach();
        return AudioCapture{.guard = CaptureGuard(), .queue = std::move(consumer)};
    }
    AudioProducer producer(queue);
    auto capture = open_loopback_capture(producer, std::nullopt);
    if (!capture) {
        log::warn(kCaptureLog, "system audio unavailable: {}", capture.error().chain_text());
        return std::nullopt;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread = runtime::spawn_named_thread(
            "audio-loopback", [capture = std::make_shared<LoopbackCapture>(std::move(*capture)), producer, stop]() mutable {
                run_audio_watcher(std::move(*capture), std::move(producer), stop);
            });
        return AudioCapture{.guard = CaptureGuard(stop, std::move(thread)), .queue = std::move(consumer)};
    } catch (const std::system_error& error) {
        log::warn(kCaptureLog, "system audio unavailable: spawn the audio watcher: {}", error.code().message());
        return std::nullopt;
    }
}

}  // namespace quillmarsh::host::audio
