#include "session/encoder_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <thread>

#include "encoder_load/encoder_limit_monitor.hpp"
#include "quillmarsh/common/log.hpp"
#include "session/encoder_bitrate.hpp"
#include "windows_timer/thread_priority.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;

inline constexpr log::Target kLog{"quillmarsh_host::session"};
constexpr int kMaxFailures = 4;
constexpr auto kRepeatAfter = 500ms;
constexpr std::size_t kStackBytes = 2 * 1024 * 1024;

// Polls, so that a new picture, a keyframe request or the stop flag shows within about a millisecond.
void poll_pause() { std::this_thread::sleep_for(1ms); }

// Waits `duration` on the process clock, which tests move themselves.
void pause_on_clock(runtime::Duration duration, const std::atomic<bool>& stop) {
    const runtime::Instant until = runtime::now() + duration;
    while (runtime::now() < until && !stop.load()) poll_pause();
}

class EncoderLoop {
public:
    explicit EncoderLoop(EncoderThreadContext& context)
        : c_(context), controls_(*context.controls), pictures_(context.capture->subscribe()),
          bitrate_(context.encoder->config().bitrate_kbps) {
        const runtime::Instant start = runtime::now();
        last_encode_ = start - 1s;
        deadline_ = start;
    }

    void run() {
        while (!c_.stop->load()) {
            set_bitrate();
            if (!encode_next()) return;
        }
    }

private:
    runtime::Duration frame_interval() const {
        const std::uint32_t fps = std::max<std::uint32_t>(controls_.target_fps.load(), 1);
        return std::chrono::duration_cast<runtime::Duration>(std::chrono::nanoseconds(1'000'000'000 / fps));
    }

    void set_bitrate() {
        const path_feedback::LossProtectionCells& path = *controls_.path;
        const BitrateInputs inputs{.viewer_kbps = controls_.target_kbps.load(),
                                   .adaptive_kbps = controls_.stream_rate_ceiling_kbps.load(),
                                   .flexfec_share = controls_.flexfec_share->load(),
                                   .path_cap_kbps = path.path_rate_cap.load(),
                                   .path_factor = path.path_rate_factor.load(),
                                   .software = c_.encoder->is_software()};
        const std::uint32_t target = target_bitrate_kbps(inputs);
        controls_.path->video_bitrate.store(target);
        if (bitrate_.apply(*c_.encoder, target, runtime::now())) controls_.keyframe_requested->store(true);
    }

    // False when the thread is to end.
    bool failed(const Error& error, const char* text, runtime::Duration pause) {
        log::warn(kLog, "{}: {}", text, error.chain_text());
        if (error.has_kind(ErrorKind::SoftwareCaptureRequired)) {
            c_.software_capture_required->store(true);
            return false;
        }
        controls_.keyframe_requested->store(true);
        if (++failures_ > kMaxFailures) {
            log::warn(kLog, "encoder keeps failing; recreating capture and encoder");
            return false;
        }
        pause_on_clock(pause, *c_.stop);
        return true;
    }

    // Every encoding time goes to the load monitor, which may resize the stream.
    void measured(std::uint64_t sequence, runtime::Instant started) {
        const encode::EncoderConfig config = c_.encoder->config();
        const runtime::Instant now = runtime::now();
        const encoder_load::PictureReport report{
            .width = config.width,
            .height = config.height,
            .hevc = c_.encoder->is_hevc(),
            .full_height = c_.full_height,
            .sequence = sequence,
            .encode_time = std::chrono::duration_cast<std::chrono::nanoseconds>(now > started ? now - started
                                                                                               : runtime::Duration::zero())};
        encoder_load::encoder_limit_monitor(load_window_, controls_, report);
    }

    bool hand_over(encode::EncoderOutput output, runtime::Instant captured, runtime::Instant started) {
        return send_encoded_frame(c_.sender, c_.encoder->name(), c_.encoder->is_hevc(), std::move(output), captured,
                                  started);
    }

    // One picture through the encoder; false when the thread is to end.
    bool encode_next() {
        for (;;) {
            if (c_.stop->load()) return false;
            if (c_.capture->has_stopped()) {
                if (c_.capture->left_sign_in_screen()) {
                    log::info(kLog, "restarting screen capture after the sign-in screen");
                } else {
                    log::warn(kLog, "restarting interrupted screen capture");
                }
                return false;
            }
            if (!drain()) return false;
            if (c_.stop->load()) return false;

            const runtime::Instant now = runtime::now();
            const bool is_new = pictures_.has_newer();
            const bool keyframe_wanted = controls_.keyframe_requested->load();
            if (!is_new && !(now - last_encode_ >= kRepeatAfter || keyframe_wanted)) {
                poll_pause();
                continue;
            }
            if (now < deadline_ || !c_.encoder->ready()) {
                poll_pause();
                continue;
            }
            capture::PictureSlot slot = pictures_.take();
            if (!slot) {
                // Nothing published yet, or the slot emptied: no repeat is due before something comes.
                last_encode_ = now;
                poll_pause();
                continue;
            }
            return encode(*slot);
        }
    }

    bool drain() {
        auto drained = c_.encoder->drain();
        if (!drained) return failed(drained.error(), "encoder output error", 10ms);
        if (!*drained) return true;
        if ((*drained)->encode_started) measured(last_sequence_, *(*drained)->encode_started);
        const runtime::Instant now = runtime::now();
        if (!hand_over(std::move(**drained), now, now)) return false;
        failures_ = 0;
        return true;
    }

    bool encode(const capture::CapturedPicture& picture) {
        const runtime::Instant now2 = runtime::now();
        // A repeat counts as captured now, so that a still desktop does not read as old frames.
        const bool repeat = picture.sequence == last_sequence_;
        const runtime::Instant captured = repeat ? now2 : picture.captured_at;
        const bool keyframe = controls_.keyframe_requested->exchange(false);
        last_encode_ = now2;
        const runtime::Duration interval = frame_interval();
        const runtime::Duration lateness = now2 > deadline_ ? now2 - deadline_ : runtime::Duration::zero();
        deadline_ = lateness < interval ? deadline_ + interval : now2 + interval;

        auto encoded = c_.encoder->encode_frame(picture, keyframe);
        if (!encoded) return failed(encoded.error(), "encode error", 50ms);
        if (!*encoded) return true;
        // Encoders stamp the picture's own instant; a repeat's is now.
        if (repeat) (*encoded)->captured_at = captured;
        measured(picture.sequence, (*encoded)->encode_started.value_or(now2));
        if (!hand_over(std::move(**encoded), captured, now2)) return false;
        failures_ = 0;
        last_sequence_ = picture.sequence;
        return true;
    }

    EncoderThreadContext& c_;
    StreamControls& controls_;
    capture::PictureReceiver pictures_;
    BitrateChanger bitrate_;
    runtime::Instant last_encode_{};
    runtime::Instant deadline_{};
    std::uint64_t last_sequence_ = 0;
    int failures_ = 0;
    encoder_load::EncodeWindow load_window_;
};

void* encoder_thread_entry(void* start) {
    std::unique_ptr<EncoderThreadContext> context(static_cast<EncoderThreadContext*>(start));
    pthread_setname_np(pthread_self(), "encode");
    encoder_thread_main(std::move(*context));
    return nullptr;
}

}  // namespace

void encoder_thread_main(EncoderThreadContext context) {
    windows_timer::raise_thread_priority();
    {
        EncoderLoop loop(context);
        loop.run();
    }  // the picture receiver goes before the capture back-end
}

// A thread of its own making: std::thread cannot choose its stack, and `encode` gets 2 MiB.
Result<std::shared_ptr<EncoderThread>> EncoderThread::spawn(EncoderThreadContext context, FrameReceiver frames) {
    auto stack = ThreadStack::map(kStackBytes);
    if (!stack) return fail(std::move(stack.error()).context("spawn encoder thread"));
    std::shared_ptr<EncoderThread> thread(new EncoderThread(context.stop, std::move(frames), std::move(*stack)));
    auto start = std::make_unique<EncoderThreadContext>(std::move(context));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int result = thread->stack_.use_in(attributes);
    if (result == 0) result = pthread_create(&thread->thread_, &attributes, encoder_thread_entry, start.get());
    pthread_attr_destroy(&attributes);
    if (result != 0) return fail(std::string("spawn encoder thread: ") + std::strerror(result));
    (void)start.release();  // the thread owns it now
    thread->joinable_ = true;
    return thread;
}

EncoderThread::~EncoderThread() { stop_and_join(); }

void EncoderThread::stop_and_join() {
    stop_->store(true);
    frames_.close();
    std::lock_guard lock(join_mutex_);
    if (!joinable_) return;
    pthread_join(thread_, nullptr);
    joinable_ = false;
}

void stop_encoder_thread_job(std::shared_ptr<EncoderThread> thread) { thread->stop_and_join(); }

}  // namespace quillmarsh::host::session
