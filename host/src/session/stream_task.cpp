#include "session/stream_task.hpp"

#include <cstdlib>
#include <mutex>
#include <tuple>
#include <vector>

#include "capture/power_windows.hpp"
#include "capture/start_capture.hpp"
#include "display/display_index.hpp"
#include "encode/encoder_choice.hpp"
#include "encoder_load/start_limit.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/stage_log.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/control_send.hpp"
#include "session/encoder_thread.hpp"
#include "session/monitor_list.hpp"
#include "session/session_support.hpp"
#include "session/session_teardown.hpp"
#include "session/stream_displays.hpp"
#include "session/stream_pacing.hpp"
#include "session/stream_settings.hpp"
#include "session/stream_statistics.hpp"
#include "session/video_channel_send.hpp"
#include "video_packetizer/video_packetizer.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;

inline constexpr log::Target kLog{"quillmarsh_host::session"};
constexpr auto kStartupWait = 500ms;
constexpr auto kRetryPause = 2s;
constexpr auto kThreadEndedPause = 250ms;
constexpr auto kEndCheck = 250ms;
constexpr std::uint8_t kH264PayloadType = 102;

// The frame loop's select arms, told apart by type.
struct FrameReady {
    std::optional<EncodedFrame> frame;
};
struct Reconfigure {
    runtime::Notified notified;
};
struct EndCheck {
    runtime::Elapsed elapsed;
};

// How a frame loop ended.
enum class LoopEnd { SessionEnded, Restart, ThreadEnded };

struct Cycle {
    std::uint32_t fps = 1;
    std::uint32_t kbps = 500;
    std::uint32_t width = 0, height = 0;
    bool want_hevc = false;
    const FrameReceiver* frames = nullptr;
    bool first_frame_sent = false;
};


class StreamRun {
public:
    explicit StreamRun(StreamInputs in) : in_(std::move(in)), controls_(*in_.controls) {}

    // An aborted stream lets go of its priorities here, at once.
    ~StreamRun() {
        retry_stop_->store(true);
        rematch_.abort();
        if (priorities_held_) in_.machine.release_priorities();
    }

    runtime::awaitable<void> run() {
        auto raising = hold_priorities();
        co_await std::move(raising);
        auto streaming = stream();
        co_await std::move(streaming);
        if (priorities_held_) {
            priorities_held_ = false;  // the job releases, even when this task is aborted meanwhile
            auto release = in_.machine.release_priorities;
            auto releasing = runtime::blocking([release] { release(); });
            co_await std::move(releasing);
        }
    }

private:
    // A task aborted while the hold job runs leaves the release to the job, or to its own unwinding.
    struct HoldHandOver {
        std::mutex mutex;
        bool task_gone = false;
        bool held = false;
    };
    struct AbandonedHold {
        std::shared_ptr<HoldHandOver> state;
        std::function<void()> release;
        bool taken = false;
        ~AbandonedHold() {
            if (taken) return;
            std::lock_guard lock(state->mutex);
            state->task_gone = true;
            if (state->held) release();
        }
    };

    runtime::awaitable<void> hold_priorities() {
        if (!in_.machine.hold_priorities || !in_.machine.release_priorities) co_return;
        auto hold = in_.machine.hold_priorities;
        auto release = in_.machine.release_priorities;
        auto state = std::make_shared<HoldHandOver>();
        AbandonedHold abandoned{.state = state, .release = release};
        auto holding = runtime::blocking([hold, release, state] {
            windows_timer::PriorityHold held = hold();
            std::lock_guard lock(state->mutex);
            if (state->task_gone) {
                release();
            } else {
                state->held = true;
            }
            return held;
        });
        windows_timer::PriorityHold held = co_await std::move(holding);
        abandoned.taken = true;
        priorities_held_ = true;
        if (!held.timer) log::warn(kLog, "precise streaming timer unavailable: {}", held.timer.error().chain_text());
    }

    runtime::awaitable<void> stream() {
        if (!start()) co_return;
        keep_awake_.emplace(capture::keep_displays_awake());
        {
            auto starting = audio_.start(in_.machine.start_audio, in_.audio_track, in_.audio_sender, in_.session_ending);
            sound_ = co_await std::move(starting);
        }
        {
            auto matching = match_viewer_screen();
            co_await std::move(matching);
        }
        {
            auto matching = match_viewer_window();
            co_await std::move(matching);
        }
        auto startup = runtime::select(controls_.quality_changed.notified(), runtime::sleep(kStartupWait));
        (void)co_await std::move(startup);
        if (in_.session_display) {
            rematch_ = runtime::spawn(display_retry_task(in_.session_display, in_.controls, retry_stop_));
        }
        stream_start_ = runtime::now();
        while (!ending() && !fault_) co_await cycle();
        retry_stop_->store(true);
        rematch_.abort();
        auto stopping = audio_.stop();
        co_await std::move(stopping);
        keep_awake_.reset();
    }

    static bool synthetic() { return std::getenv("QUILLMARSH_SYNTHETIC") != nullptr; }

    // A changed desktop is listed to the viewer again.
    runtime::awaitable<void> send_changed_monitors(bool changed, std::optional<std::uint32_t> restriction) {
        if (!changed || !in_.displays || !in_.control_watch) co_return;
        auto sending = send_monitor_list(*in_.displays, restriction, *in_.control_watch);
        co_await std::move(sending);
    }

    // The desktop takes the mode that suits the viewer's screen, when the host lets it.
    runtime::awaitable<void> match_viewer_screen() {
        if (!in_.limits.match_display || !in_.caps.display || !in_.session_display || synthetic()) co_return;
        const records::ViewerDisplay viewer = *in_.caps.display;
        const std::uint32_t index = controls_.monitor_choice.load();
        const std::uint32_t height_limit = std::min(in_.limits.max_height, in_.caps.max_height);
        const std::uint32_t fps = cycle_frame_rate(controls_.target_fps.load(), in_.limits.max_fps);
        auto display = in_.session_display;
        auto job = runtime::blocking([display, viewer, index, height_limit, fps] {
            return display::match_screen_at_start(*display, viewer, index, height_limit, fps);
        });
        std::optional<display::Changed<Result<std::string>>> outcome;
        try {
            outcome.emplace(co_await std::move(job));
        } catch (const std::exception& lost) {
            log::warn(kLog, "display matching failed: {}", lost.what());
            co_return;
        }
        if (!outcome->result) {
            log::warn(kLog, "could not match the viewer's screen: {}", outcome->result.error().chain_text());
        } else {
            log::info(kLog, "desktop matched to the viewer's {}x{} pt screen: {}", viewer.width, viewer.height,
                      *outcome->result);
        }
        auto listing = send_changed_monitors(outcome->changed, std::nullopt);
        co_await std::move(listing);
    }

    // The desktop follows a viewer that shows the stream in a window of its own.
    runtime::awaitable<void> match_viewer_window() {
        if (!in_.caps.window || !in_.session_display || synthetic()) co_return;
        const records::ViewerWindow window = *in_.caps.window;
        const std::uint32_t index = controls_.monitor_choice.load();
        const std::uint32_t height_limit = std::min(in_.limits.max_height, in_.caps.max_height);
        auto display = in_.session_display;
        auto job = runtime::blocking([display, index, window, height_limit] {
            return match_display_job(display, index, window.width, window.height, height_limit);
        });
        std::optional<DisplayJobOutcome<Result<AppliedSize>>> outcome;
        try {
            outcome.emplace(co_await std::move(job));
        } catch (const std::exception& lost) {
            log::warn(kLog, "window matching failed: {}", lost.what());
            co_return;
        }
        if (!outcome->result) {
            log::warn(kLog, "could not match the viewer's window: {}", outcome->result.error().chain_text());
        } else {
            log::info(kLog, "desktop matched to the viewer's {}x{} pt window: {}x{}", window.width, window.height,
                      outcome->result->first, outcome->result->second);
        }
        if (in_.input) in_.input->command();
        auto listing = send_changed_monitors(outcome->changed, outcome->display_id);
        co_await std::move(listing);
    }

    bool ending() const { return in_.session_ending->load(); }
    bool connection_lost() const { return in_.connection_phase->load() == ConnectionPhase::Interrupted; }

    // Reads what the negotiation settled; false when nothing can be streamed.
    bool start() {
        const std::uint8_t h264_payload_type = negotiated_payload_type(*in_.video_sender, "video/H264", kH264PayloadType);
        const SenderSettings settings = sender_settings(in_.video_sender->parameters());
        if (settings.h265_payload_type) {
            h265_ = true;
            log::info(kLog, "the viewer decodes H.265").field("payload_type", *settings.h265_payload_type);
        }
        if (settings.flexfec_ssrc) {
            log::info(kLog, "RTP video loss protection: FlexFEC-03").field("fec_ssrc", *settings.flexfec_ssrc);
            controls_.flexfec_share->store(10);
            fec_evaluation_.emplace(*controls_.path, runtime::clock());
        }
        const auto ssrcs = in_.video_track->ssrcs();
        if (ssrcs.empty() || ssrcs.front() == 0) {
            log::warn(kLog, "video track has no SSRC; cannot stream");
            return false;
        }
        if (settings.playout_delay_id) log::info(kLog, "interactive video playout extension").field("id", *settings.playout_delay_id);
        packetizer_.emplace(video_packetizer::PacketizerConfig{.ssrc = ssrcs.front(),
                                                               .h264_payload_type = h264_payload_type,
                                                               .h265_negotiated = settings.h265_payload_type.has_value(),
                                                               .h265_payload_type = settings.h265_payload_type.value_or(0),
                                                               .playout_delay_id = settings.playout_delay_id});
        return true;
    }

    std::optional<ChannelHandle> control_channel() const {
        if (!in_.control_watch) return std::nullopt;
        return in_.control_watch->borrow();
    }

    runtime::awaitable<bool> send_control(records::ControlMessage message) {
        auto channel = control_channel();
        if (!channel) co_return false;
        auto sending = send_control_message(*channel, std::move(message));
        co_return co_await std::move(sending);
    }

    // A display change deferred while the computer was locked is applied once it is unlocked.
    runtime::awaitable<void> rematch_after_unlock() {
        if (!in_.session_display) co_return;
        auto display = in_.session_display;
        auto job = runtime::blocking([display] { return display::rematch_after_unlock(*display); });
        std::optional<display::Changed<std::optional<Result<std::string>>>> outcome;
        try {
            outcome.emplace(co_await std::move(job));
        } catch (const std::exception&) {
            co_return;  // no restriction
        }
        if (outcome->result && !*outcome->result) {
            log::warn(kLog, "could not match the viewer's screen after the unlock: {}", outcome->result->error().chain_text());
        } else if (outcome->result) {
            log::info(kLog, "desktop matched to the viewer's screen after the unlock: {}", **outcome->result);
        }
        auto listing = send_changed_monitors(outcome->changed, std::nullopt);
        co_await std::move(listing);
    }

    std::vector<ports::MonitorInfo> list_displays() const {
        if (!in_.displays) return {};
        auto listed = in_.displays->list_displays();
        return listed ? std::move(*listed) : std::vector<ports::MonitorInfo>{};
    }

    // A display (or its size) not streamed in the previous cycle starts below the size the encoder
    // fell behind on before, unless a reduction is in force already.
    void plan_start_limit(const std::optional<ports::MonitorInfo>& source, std::uint32_t height_limit, bool hevc) {
        std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> key;
        if (source) key.emplace(source->index, source->width, source->height);
        const bool new_source = key != previous_source_;
        previous_source_ = key;
        if (!source || !new_source || controls_.encoder_height_cap.load() != 0) return;
        const PlannedSize size = planned_size(source->width, source->height, height_limit);
        encoder_load::apply_start_limit(controls_, {.width = size.width, .height = size.height, .hevc = hevc,
                                                    .fps = controls_.target_fps.load()});
    }

    void set_input_target(const InputTarget& target) {
        if (in_.input) in_.input->set_capture_target(target.mode, target.display_number);
    }

    // The viewer's display list, when it changed since it was last sent.
    runtime::awaitable<void> send_monitors(const std::vector<ports::MonitorInfo>& listed) {
        std::vector<records::MonitorInfo> list = monitor_info_list(listed, std::nullopt);
        if (list == last_monitors_ || !control_channel()) co_return;
        auto sending = send_control(records::control::Monitors{list});
        if (co_await std::move(sending)) last_monitors_ = std::move(list);
    }

    // What the control channel needs to tell whether a new quality asks for a rebuild; returns the
    // full picture height, before any encoder height cap.
    std::uint32_t describe_stream(const Cycle& cycle, const capture::CaptureSource& capture, std::uint32_t height_limit,
                                  std::uint32_t display, bool gpu_pictures) {
        const capture::PictureSize source = capture.source_size();
        StreamSize size{.fps = cycle.fps,
                        .height = cycle.height,
                        .source_width = source.width,
                        .source_height = source.height,
                        .limit_4k = !gpu_pictures,
                        .equal_area = display == display::kAllDisplays};
        const std::uint32_t full_height = size.full_height(height_limit);
        std::lock_guard lock(controls_.stream_size_mutex);
        controls_.stream_size = size;
        return full_height;
    }

    runtime::awaitable<void> cycle() {
        (void)controls_.reconfigure.take_permit();
        {
            auto status = send_control(records::control::CaptureStatus{.ready = false});
            (void)co_await std::move(status);
        }
        {
            auto rematching = rematch_after_unlock();
            co_await std::move(rematching);
        }
        Cycle cycle;
        cycle.fps = cycle_frame_rate(controls_.target_fps.load(), in_.limits.max_fps);
        cycle.kbps = cycle_target_bitrate(controls_.target_kbps.load(), controls_.stream_rate_ceiling_kbps.load(),
                                          controls_.path->path_rate_cap.load(),
                                          controls_.path->path_rate_factor.load(), in_.limits.max_bitrate_kbps);
        const std::uint32_t bound = cycle_height_bound(in_.limits.max_height, in_.caps.max_height);
        const std::uint32_t height_limit = std::clamp<std::uint32_t>(controls_.target_height.load(), 360, bound);

        const std::uint32_t display = controls_.monitor_choice.load();
        {
            std::lock_guard lock(controls_.stream_size_mutex);
            controls_.stream_size.reset();  // unknown until capture runs
        }
        const std::vector<ports::MonitorInfo> listed = list_displays();
        cycle.want_hevc = h265_ && !controls_.prefer_h264.load() && !current_video_channel(*in_.video_channel);
        plan_start_limit(source_display(listed, display), height_limit, cycle.want_hevc);
        const std::uint32_t cap = controls_.encoder_height_cap.load();
        const std::uint32_t wanted = cap != 0 ? std::min(controls_.target_height.load(), cap) : controls_.target_height.load();
        const std::uint32_t height = std::clamp<std::uint32_t>(wanted, 360, bound);
        set_input_target(input_target(listed, display));
        {
            auto monitors = send_monitors(listed);
            co_await std::move(monitors);
        }

        const bool software = software_capture_required_->load();
        const config::EncoderPreference preference = software ? config::EncoderPreference::Software : in_.limits.encoder;
        const bool gpu_pictures =
            preference != config::EncoderPreference::Software && std::getenv("QUILLMARSH_SOFTWARE_ENCODER") == nullptr;
        const capture::CaptureOptions options{.display = display,
                                              .frame_rate = cycle.fps,
                                              .max_height = height,
                                              .capture_cursor = !in_.caps.local_cursor,
                                              .gpu_pictures = gpu_pictures};
        auto start_capture = in_.machine.start_capture;
        auto starting = runtime::blocking([start_capture, options] { return start_capture(options); });
        auto captured = co_await std::move(starting);
        if (!captured) {
            if (display == display::kAllDisplays) {
                log::warn(kLog, "all displays unavailable ({}); streaming the primary display", captured.error().chain_text());
                controls_.monitor_choice.store(0);
                set_input_target({});
                co_return;
            }
            log::warn(kLog, "capture failed: {}", captured.error().chain_text());
            auto status = send_control(records::control::CaptureStatus{.ready = false});
            (void)co_await std::move(status);
            auto pause = runtime::sleep(kRetryPause);
            co_await std::move(pause);
            co_return;
        }
        std::shared_ptr<capture::CaptureSource> capture(std::move(*captured));
        const capture::PictureSize size = capture->picture_size();
        cycle.width = size.width;
        cycle.height = size.height;
        if (in_.input) in_.input->refresh_displays();
        const std::uint32_t full_height = describe_stream(cycle, *capture, height_limit, display, gpu_pictures);

        auto create = in_.machine.create_encoder;
        const encode::EncoderConfig config{.width = size.width, .height = size.height, .fps = cycle.fps, .bitrate_kbps = cycle.kbps};
        const bool want_hevc = cycle.want_hevc;
        auto creating = runtime::blocking([create, config, capture, preference, want_hevc] {
            return create(config, *capture, preference, want_hevc);
        });
        auto encoder = co_await std::move(creating);
        if (!encoder) {
            log::warn(kLog, "encoder init failed: {}", encoder.error().chain_text());
            if (encoder.error().has_kind(ErrorKind::SoftwareCaptureRequired)) {
                software_capture_required_->store(true);
                co_return;
            }
            auto pause = runtime::sleep(kRetryPause);
            co_await std::move(pause);
            co_return;
        }
        const bool hevc = (*encoder)->is_hevc();
        if (cycle.want_hevc && !hevc) h265_ = false;
        log::info(kLog, "streaming {}x{} @ {} fps, {} kbit/s via {} ({}){}", size.width, size.height, cycle.fps, cycle.kbps,
                  (*encoder)->name(), hevc ? "H.265" : "H.264", sound_ ? " + Opus audio" : "");
        encoder_hevc_ = hevc;

        controls_.keyframe_requested->store(true);
        auto queue = make_frame_queue();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        EncoderThreadContext context{.controls = in_.controls,
                                     .capture = std::move(capture),
                                     .encoder = std::move(*encoder),
                                     .stop = stop,
                                     .software_capture_required = software_capture_required_,
                                     .sender = std::move(queue.first),
                                     .full_height = full_height};
        // An abort destroys this frame with the thread's share: the share then stops and joins it.
        auto spawned = EncoderThread::spawn(std::move(context), std::move(queue.second));
        if (!spawned) {
            log::error(kLog, "{}", spawned.error().chain_text());
            fault_ = true;
            co_return;
        }
        std::shared_ptr<EncoderThread> thread = std::move(*spawned);

        cycle.frames = &thread->frames();
        statistics_.emplace(runtime::now());
        const LoopEnd end = co_await frame_loop(cycle);

        auto joining = runtime::blocking([thread] { stop_encoder_thread_job(thread); });
        co_await std::move(joining);
        if (end == LoopEnd::ThreadEnded) {
            auto pause = runtime::sleep(kThreadEndedPause);
            co_await std::move(pause);
        }
    }

    runtime::awaitable<LoopEnd> frame_loop(Cycle& cycle) {
        while (!ending()) {
            auto next = runtime::select(runtime::as<FrameReady>(cycle.frames->recv()),
                                        runtime::as<Reconfigure>(controls_.reconfigure.notified()),
                                        runtime::as<EndCheck>(runtime::sleep(kEndCheck)));
            auto event = co_await std::move(next);
            if (std::holds_alternative<Reconfigure>(event)) co_return LoopEnd::Restart;
            if (std::holds_alternative<EndCheck>(event)) continue;
            auto& frame = std::get<FrameReady>(event).frame;
            if (!frame) co_return LoopEnd::ThreadEnded;
            const bool restart = co_await handle_frame(cycle, *frame);
            if (restart) co_return LoopEnd::Restart;
        }
        co_return LoopEnd::SessionEnded;
    }

    TransportFigures transport_figures(const std::optional<ChannelHandle>& channel) const {
        TransportFigures t{.datachannel = channel.has_value(),
                           .flexfec_share = controls_.flexfec_share->load(),
                           .path_rate_cap_kbps = controls_.path->path_rate_cap.load(),
                           .parity_percent = in_.video_channel->channel_fec_percent.load(),
                           .channel_rate_kbps = channel_rate_.current_rate()};
        if (channel) t.buffered_bytes = (*channel)->buffered_amount();
        return t;
    }

    // True when the cycle must be rebuilt.
    runtime::awaitable<bool> handle_frame(Cycle& cycle, const EncodedFrame& frame) {
        if (!cycle.first_frame_sent) {
            // `screen` goes with the first picture of a capture start; ready follows only once it went out.
            auto screen = send_control(records::control::Screen{.width = cycle.width, .height = cycle.height});
            if (co_await std::move(screen)) {
                auto status = send_control(records::control::CaptureStatus{.ready = true});
                cycle.first_frame_sent = co_await std::move(status);
            }
        }
        const std::optional<ChannelHandle> channel = current_video_channel(*in_.video_channel);
        const runtime::Instant now = runtime::now();
        if (statistics_->report_due(now)) {
            auto report = send_control(host_video_report(frame, now, transport_figures(channel)));
            (void)co_await std::move(report);
            statistics_->report_sent(now);
        }
        if (frame.hevc != encoder_hevc_ && h265_) {
            log::info(kLog, "the H.265 encoder failed; H.264 for the rest of this session");
            h265_ = false;
        }
        if (channel && frame.hevc) {
            h265_ = false;
            co_return true;
        }
        if (channel) {
            // Under backlog whole frames stay behind; they count as sent in the statistics.
            if (channel_rate_.admit(frame.keyframe, (*channel)->buffered_amount())) send_on_channel(**channel, frame);
        } else {
            channel_rate_.frame_goes_to_rtp();
            // A lost connection takes no RTP: seconds of sequence numbers used up there can put the viewer's next
            // packet over half their range ahead, where neither SRTP nor the reorder buffer can place it.
            if (!connection_lost()) co_await send_rtp(frame);
        }
        statistics_->record(frame, frame.data->size(), runtime::now(),
                            {.width = cycle.width, .height = cycle.height, .fps_limit = controls_.target_fps.load()});
        co_return false;
    }

    void send_on_channel(rtc::peer_connection::DataChannel& channel, const EncodedFrame& frame) {
        const auto since = frame.captured_at > stream_start_ ? frame.captured_at - stream_start_ : runtime::Duration::zero();
        const ShardFrame shards{.data = *frame.data,
                                .keyframe = frame.keyframe,
                                .frame_number = frame_number_++,
                                .timestamp_us = static_cast<std::uint32_t>(
                                    std::chrono::duration_cast<std::chrono::microseconds>(since).count()),
                                .parity_percent = in_.video_channel->channel_fec_percent.load()};
        if (shards.data.size() > kMaxFrameBytes) {
            log::warn(kLog, "video frame of {} bytes is too large for the data channel; dropped", shards.data.size());
            controls_.keyframe_requested->store(true);
            return;
        }
        if (auto sent = send_frame_shards(channel, shards); !sent) {
            log::debug(kLog, "video data channel send: {}", sent.error().chain_text());
            in_.video_channel->video_on_channel.store(false);
            controls_.keyframe_requested->store(true);
        }
    }

    // The packets leave in paced bursts; the FlexFEC share follows the losses once a second.
    runtime::awaitable<void> send_rtp(const EncodedFrame& frame) {
        auto packets = packetizer_->packetize({.data = *frame.data, .hevc = frame.hevc, .captured_at = frame.captured_at});
        if (!packets) {
            log::warn(kLog, "video packetization failed: {}", packets.error().chain_text());
            co_return;
        }
        const std::uint32_t rtp_timestamp = packets->empty() ? 0 : packets->front().header.timestamp;
        pacing_.start_frame(packets->size(), frame.data->size());
        for (std::size_t c = 0; c < packets->size(); ++c) {
            if (const auto at = pacing_.wait_before(c)) {
                auto waiting = runtime::sleep_until(*at);
                co_await std::move(waiting);
            }
            if (auto written = in_.video_track->write_rtp(std::move((*packets)[c])); !written) {
                log::debug(kLog, "video write_rtp: {}", written.error().chain_text());
            }
        }
        if (runtime::stage_log::enabled()) {
            runtime::stage_log::record("captured", rtp_timestamp, frame.captured_at);
            runtime::stage_log::record("encoding", rtp_timestamp, frame.encode_started);
            runtime::stage_log::record("encoded", rtp_timestamp, frame.handed_over);
            runtime::stage_log::record("sent", rtp_timestamp, runtime::now());
        }
        if (fec_evaluation_) {
            fec_evaluation_->count_media_packets(static_cast<std::uint32_t>(packets->size()));
            fec_evaluation_->after_rtp_frame();
        }
    }

    StreamInputs in_;
    StreamControls& controls_;
    std::shared_ptr<std::atomic<bool>> software_capture_required_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<video_packetizer::VideoPacketizer> packetizer_;
    std::optional<StreamStatistics> statistics_;
    runtime::Instant stream_start_{};
    std::uint32_t frame_number_ = 0;
    bool h265_ = false;
    bool encoder_hevc_ = false;
    StreamRateCells rate_cells_{controls_.target_kbps, controls_.stream_rate_ceiling_kbps, controls_.target_fps};
    RtpPacing pacing_{*controls_.path, rate_cells_, runtime::clock()};
    VideoV1SendRate channel_rate_{*controls_.path, rate_cells_, runtime::clock()};
    std::optional<FlexFecEvaluation> fec_evaluation_;
    bool fault_ = false;
    StreamAudio audio_;
    bool sound_ = false;
    bool priorities_held_ = false;
    std::optional<capture::DisplayKeepAwake> keep_awake_;
    std::shared_ptr<std::atomic<bool>> retry_stop_ = std::make_shared<std::atomic<bool>>(false);
    runtime::JoinHandle<void> rematch_;
    std::optional<std::vector<records::MonitorInfo>> last_monitors_;
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> previous_source_;  // index, width, height
};

}  // namespace

StreamMachine default_stream_machine() {
    return StreamMachine{
        .start_capture = [](const capture::CaptureOptions& options) { return capture::start_capture(options); },
        .create_encoder = [](encode::EncoderConfig config, const capture::CaptureSource& source,
                             config::EncoderPreference preference,
                             bool want_hevc) { return encode::create_video_encoder(config, source, preference, want_hevc); },
        .start_audio = [] { return audio::start_audio_capture(); },
        .hold_priorities = [] { return windows_timer::hold_stream_priorities(); },
        .release_priorities = [] { windows_timer::release_stream_priorities(); },
    };
}

runtime::awaitable<void> stream_task(StreamInputs inputs) {
    StreamRun run(std::move(inputs));
    co_await run.run();
}

}  // namespace quillmarsh::host::session
