#include "win/window/video_thread.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <tuple>

#include "logging/process_log.hpp"
#include "main/test_hooks.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/stage_log.hpp"
#include "smoothness/smoothness_stats.hpp"
#include "win/window/decode_timing.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win"};
constexpr std::size_t kLongestBacklog = 30;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The handle as the renderers take it.
render::HandleOverlay handle_overlay(handle::HandleStore::Snapshot snapshot) {
    render::HandleOverlay overlay;
    overlay.rect = {snapshot.rect.left, snapshot.rect.top, snapshot.rect.right, snapshot.rect.bottom};
    if (snapshot.image) {
        overlay.image = render::HandleImage{std::move(snapshot.image->pixels), snapshot.image->width, snapshot.image->height};
    }
    return overlay;
}

// Neither the GPU nor the software decoder opens for H.264: nothing is left to try.
constexpr const char* kNoUsableDecoder = "no usable video decoder";

std::unexpected<VideoPathError> run_error(Error error, bool final = false) {
    return std::unexpected(VideoPathError{std::move(error), final});
}

std::vector<std::uint8_t> annex_b(const ports::AccessUnit& unit) {
    std::size_t size = 0;
    for (const auto& nal : unit.nal_units) size += 4 + nal.size();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (const auto& nal : unit.nal_units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// A 36 × 28 button 8 units from the top right corner.
render::PixelRect menu_button_rect(std::uint32_t width, std::uint32_t dpi) {
    const double s = std::max(dpi, 96u) / 96.0;
    const double left = width - 8 * s - 36 * s;
    return {static_cast<std::int32_t>(std::lround(left)), static_cast<std::int32_t>(std::lround(8 * s)),
            static_cast<std::int32_t>(std::lround(left + 36 * s)), static_cast<std::int32_t>(std::lround(8 * s + 28 * s))};
}

bool same_rect(const std::optional<render::VideoRect>& a, const std::optional<render::VideoRect>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height);
}

// One run: its output, decoder, slot pool and pacing.
class Run {
public:
    Run(VideoThreadContext& context, VideoPathState& path, std::unique_ptr<VideoOutput> output)
        : c_(context), path_(path), output_(std::move(output)), pacing_(Clock::now(), context.pacing),
          seen_generation_(context.state.video_generation.load()) {}

    std::expected<void, VideoPathError> run(AccessUnitChannel& units) {
        for (;;) {
            notice_new_connection();
            const bool even = c_.pacing.even_motion.load();
            Clock::time_point wake;
            if (!even) {
                give_back(pacing_.full_reset());
                wake = Clock::now() + 100ms;
            } else {
                wake = pacing_.wake_time(Clock::now(), c_.display_timing);
            }
            for (;;) {
                auto received = units.receive_until(wake);
                if (received.closed) return {};
                if (received.batch.empty()) break;
                if (auto done = take_batch(std::move(received.batch), even); !done) return done;
                if (!even && current_) break;
            }
            if (auto presented = present(even); !presented) return presented;
        }
    }

private:
    void request_key_frame() { c_.state.session.request_key_frame(); }
    void request_h264_fallback() {
        if (auto session = c_.state.session.snapshot()) session->request_h264_fallback();
    }
    void drop(std::uint32_t count) {
        if (count != 0 && c_.smoothness != nullptr) c_.smoothness->add_skipped(count);
    }
    void give_back(const std::vector<std::size_t>& slots) {
        for (std::size_t slot : slots) free_.push_back(slot);
    }
    // Every picture not on screen goes back to the pool; pacing starts over.
    void return_waiting_pictures() {
        give_back(pacing_.full_reset());
        if (current_) free_.push_back(*std::exchange(current_, std::nullopt));
    }
    void flush_decoder() {
        if (decoder_) decoder_->flush();
        return_waiting_pictures();
    }

    void notice_new_connection() {
        const std::uint64_t generation = c_.state.video_generation.load();
        if (generation == seen_generation_) return;
        path_ = VideoPathState{};
        decoder_.reset();
        return_waiting_pictures();
        waiting_for_key_frame_ = true;
        seen_generation_ = generation;
    }

    std::expected<void, VideoPathError> take_batch(std::vector<ports::AccessUnit> batch, bool even) {
        std::size_t first = 0;
        const auto last_key = std::find_if(batch.rbegin(), batch.rend(), [](const auto& u) { return u.keyframe; });
        if (last_key != batch.rend()) {
            first = static_cast<std::size_t>(batch.rend() - last_key) - 1;
        } else if (batch.size() > kLongestBacklog) {
            // A backlog without a key frame: start again from the next one.
            request_key_frame();
            waiting_for_key_frame_ = true;
            return {};
        }
        for (std::size_t i = first; i < batch.size(); ++i) {
            if (auto done = one_unit(batch[i], even); !done) return done;
        }
        return {};
    }

    std::expected<void, VideoPathError> one_unit(const ports::AccessUnit& unit, bool even) {
        if (waiting_for_key_frame_ && !unit.keyframe) return {};
        if (path_.hevc_failed && unit.codec == 1) return {};
        if (!decoder_ || unit.codec != decoder_codec_) {
            if (!unit.keyframe) {
                request_key_frame();
                waiting_for_key_frame_ = true;
                return {};
            }
            if (unit.codec != decoder_codec_) {
                path_.decode_failures = 0;
                path_.hevc_failed = false;
            }
            flush_decoder();
            decoder_.reset();
            decoder_codec_ = unit.codec;
            auto opened = open_video_decoder(unit.codec);
            if (!opened) return std::unexpected(std::move(opened.error()));
            if (!*opened) {
                waiting_for_key_frame_ = true;
                return {};
            }
            decoder_ = std::move(*opened);
        }
        decode_timing().record_arrival(unit.rtp_timestamp, Clock::now());
        if (runtime::stage_log::enabled()) {
            runtime::stage_log::record("received", unit.rtp_timestamp, unit.received_at);
            runtime::stage_log::record("dequeued", unit.rtp_timestamp, Clock::now());
        }
        const auto buffer = annex_b(unit);
        auto decoded = decoder_->decode(buffer, unit.keyframe, unit.rtp_timestamp);
        if (!decoded) return decode_error(std::move(decoded.error()), unit.codec);
        if (decoded->picture && runtime::stage_log::enabled()) {
            runtime::stage_log::record("decoded", decoded->picture->rtp_timestamp, Clock::now());
        }
        drop(static_cast<std::uint32_t>(decoded->released));
        if (!decoded->picture) {
            waiting_for_key_frame_ = false;
            return {};
        }
        waiting_for_key_frame_ = false;
        path_.decode_failures = 0;
        return place_picture(*decoded->picture, even);
    }

    std::expected<void, VideoPathError> place_picture(const decoder::DecodedPicture& picture, bool even) {
        const bool new_width = c_.state.stream_width.exchange(picture.width) != picture.width;
        const bool new_height = c_.state.stream_height.exchange(picture.height) != picture.height;
        if (new_width || new_height) log::info(kLog, "video pictures {}x{}", picture.width, picture.height);
        std::optional<std::size_t> slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else if (!even && current_) {
            slot = std::exchange(current_, std::nullopt);
            drop(1);
        } else if (even) {
            slot = pacing_.take_oldest();
            if (slot) drop(1);
        }
        if (!slot) return run_error(Error("decoded surface pool has no free or replaceable picture"));
        if (auto uploaded = output_->upload(picture, *slot); !uploaded) return run_error(std::move(uploaded.error()));
        rtps_[*slot] = picture.rtp_timestamp;
        if (!even) {
            if (current_) {
                free_.push_back(*current_);
                drop(1);
            }
            current_ = slot;
            return {};
        }
        const auto pushed_out = pacing_.queue_picture(Clock::now(), *slot, picture.rtp_timestamp);
        drop(static_cast<std::uint32_t>(pushed_out.size()));
        give_back(pushed_out);
        return {};
    }

    std::expected<void, VideoPathError> decode_error(Error error, std::uint8_t codec) {
        log::warn(kLog, "decode: {}", error);
        flush_decoder();
        waiting_for_key_frame_ = true;
        const bool removed = output_->device_removed();
        if (path_.decode_failures < UINT32_MAX) path_.decode_failures += 1;
        if (!removed && path_.decode_failures < 3) {
            request_key_frame();
            return {};
        }
        path_.decode_failures = 0;
        if (!path_.software) {
            path_.software = true;
            decoder_.reset();
            if (removed) return run_error(std::move(error));
            auto opened = open_video_decoder(codec);
            if (!opened) return std::unexpected(std::move(opened.error()));
            decoder_ = std::move(*opened);
            request_key_frame();
            return {};
        }
        if (codec == 1) {
            path_.hevc_failed = true;
            decoder_.reset();
            request_h264_fallback();
            request_key_frame();
            return {};
        }
        return run_error(std::move(error), true);
    }

    // A decoder, none (H.265 refused: the host is asked for H.264), or the run's error.
    std::expected<std::unique_ptr<VideoDecoding>, VideoPathError> open_video_decoder(std::uint8_t codec) {
        for (;;) {
            const std::string label = path_.software ? kSoftwareDecoderLabel : kGpuDecoderLabel;
            auto opened = c_.factory.open_decoder(*output_, codec, path_.software);
            if (opened) {
                if (c_.shell.renderer_label() != label) {
                    log::info(kLog, "Video path: {}", label);
                    c_.shell.set_renderer(label);
                }
                return std::move(*opened);
            }
            log::warn(kLog, "{} decoder for {}: {}", label, codec == 1 ? "H265" : "H264", opened.error());
            path_.decode_failures = 0;
            if (!path_.software) {
                path_.software = true;
                continue;
            }
            if (codec == 1) {
                path_.hevc_failed = true;
                request_h264_fallback();
                return nullptr;
            }
            return run_error(std::move(opened.error()).context(kNoUsableDecoder), true);
        }
    }

    std::expected<void, VideoPathError> present(bool even) {
        WindowState& s = c_.state;
        const std::uint32_t width = s.client_width.load(), height = s.client_height.load();
        if (auto resized = output_->resize(width, height); !resized) return run_error(std::move(resized.error()));
        std::optional<std::size_t> to_show;
        std::optional<std::uint32_t> rtp;
        if (!even) {
            c_.pacing.even_delay_us = pacing::kNoDelay;
            to_show = std::exchange(current_, std::nullopt);
            if (to_show) rtp = rtps_[*to_show];
        } else {
            auto choice = pacing_.choose(Clock::now());
            drop(static_cast<std::uint32_t>(choice.skipped.size()));
            give_back(choice.skipped);
            if (choice.shown) {
                to_show = choice.shown->slot;
                rtp = choice.shown->rtp;
            }
        }
        if (to_show) {
            output_->select(*to_show);
            if (shown_) free_.push_back(*shown_);
            shown_ = to_show;
        }
        const bool button = s.menu_button_hover.load() && !s.relative.load() && s.native_menu.load();
        const auto video_rect = c_.video_area();
        const std::uint64_t handle_generation = s.handle.generation();
        const auto drawn = std::tuple{width, height, button, handle_generation};
        if (!first_present_ && !to_show && drawn == last_drawn_ && same_rect(video_rect, last_rect_)) return {};
        if (first_present_ || handle_generation != std::get<3>(last_drawn_)) {
            if (auto made = output_->set_handle(handle_overlay(s.handle.snapshot())); !made) return run_error(std::move(made.error()));
        }
        std::optional<render::PixelRect> button_rect;
        if (button) button_rect = menu_button_rect(width, s.dpi.load());
        if (auto done = output_->draw(button_rect, even, video_rect); !done) return run_error(std::move(done.error()));
        first_present_ = false;
        last_drawn_ = drawn;
        last_rect_ = video_rect;
        if (to_show) {
            path_.restarts = 0;
            s.presented_frames.fetch_add(1);
            if (rtp && runtime::stage_log::enabled()) runtime::stage_log::record("presented", *rtp, Clock::now());
            if (c_.smoothness != nullptr) c_.smoothness->record_present(Clock::now(), rtp);
            const bool first_picture = !logging::first_frame_shown();
            logging::mark_first_frame();
            if (first_picture) main::run_thread_crash_hook(main::CrashMoment::FirstPicture);
        }
        return {};
    }

    VideoThreadContext& c_;
    VideoPathState& path_;
    std::unique_ptr<VideoOutput> output_;
    std::unique_ptr<VideoDecoding> decoder_;
    std::uint8_t decoder_codec_ = 0;
    std::vector<std::size_t> free_{5, 4, 3, 2, 1, 0};
    std::array<std::uint32_t, render::kPictureSlots> rtps_{};
    std::optional<std::size_t> current_, shown_;
    pacing::EvenMotion pacing_;
    bool waiting_for_key_frame_ = false;
    std::uint64_t seen_generation_;
    bool first_present_ = true;
    std::tuple<std::uint32_t, std::uint32_t, bool, std::uint64_t> last_drawn_{};
    std::optional<render::VideoRect> last_rect_;
};

}  // namespace

std::expected<void, VideoPathError> video_thread_loop(AccessUnitChannel& units, VideoThreadContext& context,
                                                      VideoPathState& path) {
    auto output = context.factory.create_output(context.state.client_width.load(), context.state.client_height.load());
    if (!output) return run_error(std::move(output.error()));
    log::info(kLog, "Windows renderer ready (tearing {})", false);
    Run run(context, path, std::move(*output));
    return run.run(units);
}

void report_video_path_failure(VideoThreadContext& context, const Error& error) {
    log::warn(kLog, "video paths failed: {}", error);
    context.state.clear_host_cursor_hidden();
    context.shell.connection_ended_unexpectedly();
    context.state.set_status_text("Something went wrong\nThe connection ended unexpectedly.\nTry again.");
}

void video_thread_main(AccessUnitChannel& units, VideoThreadContext& context) {
    VideoPathState path;
    for (;;) {
        const std::uint64_t generation = context.state.video_generation.load();
        auto ran = video_thread_loop(units, context, path);
        if (ran) return;
        if (ran.error().final || path.restarts + 1 > 2) {
            if (!ran.error().final) path.restarts += 1;
            report_video_path_failure(context, ran.error().error);
            // Nothing helps until the next connection: drop what comes.
            for (;;) {
                if (units.receive_until(Clock::now() + 100ms).closed) return;
                if (context.state.video_generation.load() != generation) {
                    path = VideoPathState{};
                    break;
                }
            }
        } else {
            path.restarts += 1;
            path.software = true;
            log::warn(kLog, "renderer: {}; rebuilding with software decoding", ran.error().error);
            std::this_thread::sleep_for(context.rebuild_pause);
        }
        context.state.session.request_key_frame();
    }
}

}  // namespace quillmarsh::viewer::window
