#include "session/video_track.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "h264/video_reorder_buffer.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/overloaded.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::session {
namespace {

constexpr log::Target kLog{"quillmarsh_client::session"};
using namespace std::chrono_literals;

double ms_between(runtime::Instant from, runtime::Instant to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

// The task's select arms, told apart by type.
struct PacketArrived {
    std::optional<rtc::peer_connection::TrackEvent> event;
};
struct BufferTick {
    runtime::Instant at;
};

ports::AccessUnit to_port(const h264::AccessUnit& unit) {
    ports::AccessUnit out;
    out.keyframe = unit.is_keyframe;
    out.rtp_timestamp = unit.rtp_timestamp;
    out.codec = unit.is_h265 ? 1 : 0;
    out.received_at = unit.completed_at;
    for (const auto& nal : unit.nal_units) {
        auto bytes = nal.bytes();
        out.nal_units.emplace_back(bytes.begin(), bytes.end());
    }
    return out;
}

class VideoTask {
public:
    VideoTask(std::shared_ptr<rtc::peer_connection::RemoteTrack> track, std::shared_ptr<ports::SessionSink> sink, VideoContext context)
        : track_(std::move(track)), sink_(std::move(sink)), context_(std::move(context)), last_report_at_(runtime::now()),
          minute_(last_report_at_, counters()) {}

    void packet(rtc::peer_connection::TrackEvent event) {
        const auto& header = event.packet.header;
        if (!media_ssrc_) media_ssrc_ = header.ssrc;
        bytes_since_report_ += event.packet.payload.size();
        const runtime::Instant now = runtime::now();
        if (last_arrival_) {
            const double d = ms_between(*last_arrival_, now) -
                             static_cast<std::int32_t>(header.timestamp - last_rtp_timestamp_) / 90.0;
            jitter_ms_ += (std::abs(d) - jitter_ms_) * 0.0625;
        }
        last_rtp_timestamp_ = header.timestamp;
        last_arrival_ = now;
        const bool is_h265 = context_.hevc_offered && header.payload_type == kH265PayloadType;
        auto payload = h264::SharedBytes::whole(std::make_shared<const std::vector<std::uint8_t>>(std::move(event.packet.payload)));
        deliver(buffer_.push(header.sequence_number, header.timestamp, header.marker, std::move(payload), is_h265, runtime::now()));
    }

    void tick() { deliver(buffer_.depacketize_access_unit(runtime::now())); }

    void after_delivery() {
        const runtime::Instant now = runtime::now();
        if (context_.keyframe_wanted->exchange(false)) buffer_.need_keyframe = true;
        const bool wanted = buffer_.need_keyframe;
        if ((!wanted || media_ssrc_) && pli_.send_now(wanted, context_.round_trip_tenths_ms->load(), now)) {
            rtc::rtp::RtcpCompound pli{rtc::rtp::PictureLossIndication{.sender_ssrc = 0, .media_ssrc = *media_ssrc_}};
            (void)track_->write_rtcp(std::move(pli));
        }
        if (now - last_report_at_ >= 1s) report(now);
    }

private:
    VideoCounters counters() const {
        return VideoCounters{.fec_recovered = context_.recovered_counter ? context_.recovered_counter->load() : 0,
                             .given_up = buffer_.frames_dropped,
                             .dropped = buffer_.losses};
    }

    void deliver(std::vector<h264::AccessUnit> units) {
        for (const auto& unit : units) {
            ++units_since_report_;
            h265_ = unit.is_h265;
            sink_->deliver_access_unit(to_port(unit));
        }
    }

    void report(runtime::Instant now) {
        const double seconds = std::chrono::duration<double>(now - last_report_at_).count();
        const std::uint32_t raw_rtt = context_.round_trip_tenths_ms->load();
        WindowMeasures window;
        if (raw_rtt != 0) {
            window.rtt_ms = raw_rtt / 10.0;
            buffer_.max_wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::min(std::chrono::duration<double, std::milli>(1.5 * *window.rtt_ms + 40), std::chrono::duration<double, std::milli>(300)));
        }
        if (buffer_.highest_seq) {
            const auto previous = buffer_.report_highest;
            buffer_.report_highest = buffer_.highest_seq;
            const std::uint64_t received = buffer_.received_since_report;
            buffer_.received_since_report = 0;
            if (previous && *buffer_.highest_seq >= *previous + 20) {
                const double expected = static_cast<double>(*buffer_.highest_seq - *previous);
                window.loss = std::clamp(1.0 - received / expected, 0.0, 1.0);
            }
        }
        window.kbps = static_cast<std::uint32_t>(std::clamp(bytes_since_report_ * 8 / seconds / 1000, 0.0, 4294967295.0));
        window.fps = static_cast<std::uint32_t>(std::clamp(std::round(units_since_report_ / seconds), 0.0, 4294967295.0));
        if (context_.quality) context_.quality->update(window);
        minute_.record(now, window, counters());

        ports::VideoStats stats{.fps = window.fps,
                                .kbps = window.kbps,
                                .losses = buffer_.losses,
                                .frames_dropped = buffer_.frames_dropped,
                                .rtt_ms = window.rtt_ms,
                                .jitter_ms = std::round(jitter_ms_),
                                .fec_recovered = counters().fec_recovered,
                                .loss = window.loss,
                                .target_kbps = context_.requested_kbps->load(),
                                .codec = h265_ ? "H265" : "H264"};
        if (buffer_.completed > report_completed_) {
            stats.buffer_ms = std::round(10 * (buffer_.wait_ms_sum - report_wait_ms_sum_) / double(buffer_.completed - report_completed_)) / 10;
        }
        const std::uint32_t age = context_.host_frame_age_tenths_ms->load();
        if (age != kUnknown) stats.host_frame_age_ms = age / 10.0;
        sink_->deliver_session_event(ports::event::Stats{std::move(stats)});

        report_wait_ms_sum_ = buffer_.wait_ms_sum;
        report_completed_ = buffer_.completed;
        last_report_at_ = now;
        units_since_report_ = 0;
        bytes_since_report_ = 0;
    }

    std::shared_ptr<rtc::peer_connection::RemoteTrack> track_;
    std::shared_ptr<ports::SessionSink> sink_;
    VideoContext context_;
    h264::VideoReorderBuffer buffer_;
    std::optional<std::uint32_t> media_ssrc_;
    double jitter_ms_ = 0;
    std::uint32_t last_rtp_timestamp_ = 0;
    std::optional<runtime::Instant> last_arrival_;
    PliPacer pli_;
    runtime::Instant last_report_at_;
    std::uint32_t units_since_report_ = 0;
    double bytes_since_report_ = 0;
    std::uint64_t report_completed_ = 0;
    double report_wait_ms_sum_ = 0;
    bool h265_ = false;
    VideoMinuteLog minute_;
};

}  // namespace

bool PliPacer::send_now(bool wanted, std::uint32_t round_trip_tenths_ms, runtime::Instant now) {
    if (!wanted) {
        count = 0;
        return false;
    }
    const auto rtt = std::chrono::microseconds(std::uint64_t{round_trip_tenths_ms} * 100);
    const auto base = std::max<std::chrono::microseconds>(2 * rtt + 150ms, 250ms);
    const std::uint32_t k = std::min<std::uint32_t>(count == 0 ? 0 : count - 1, 2);
    if (last_at && now - *last_at < base * (1u << k)) return false;
    last_at = now;
    ++count;
    return true;
}

runtime::awaitable<void> video_track_task(std::shared_ptr<rtc::peer_connection::RemoteTrack> track,
                                          std::shared_ptr<ports::SessionSink> sink, VideoContext context) {
    VideoTask task(track, std::move(sink), std::move(context));
    runtime::Interval ticks(5ms, runtime::MissedTicks::Skip);
    for (;;) {
        auto next = co_await runtime::select(runtime::as<PacketArrived>(track->read()), runtime::as<BufferTick>(ticks.tick()));
        const bool open = std::visit(overloaded{
                                         [&](PacketArrived& arrived) {
                                             if (!arrived.event) return false;
                                             task.packet(std::move(*arrived.event));
                                             return true;
                                         },
                                         [&](BufferTick&) {
                                             task.tick();
                                             return true;
                                         },
                                     },
                                     next);
        if (!open) {
            log::debug(kLog, "video track ended");
            co_return;
        }
        task.after_delivery();
    }
}

}  // namespace quillmarsh::viewer::session
