#include "session/stream_audio.hpp"

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "session/audio_send_task.hpp"
#include "session/session_support.hpp"

namespace quillmarsh::host::session {
namespace {

namespace rtp = rtc::rtp;
constexpr std::uint8_t kOpusPayloadType = 111;

template <class T>
T random_value() {
    std::uint8_t bytes[sizeof(T)];
    crypto::random_bytes(bytes);
    T value = 0;
    for (const std::uint8_t b : bytes) value = static_cast<T>((value << 8) | b);
    return value;
}

}  // namespace

runtime::awaitable<bool> StreamAudio::start(AudioStart start_capture, std::shared_ptr<rtc::peer_connection::LocalTrack> track,
                                            std::shared_ptr<rtc::peer_connection::RtpSender> sender,
                                            std::shared_ptr<std::atomic<bool>> session_ending) {
    if (!start_capture || !track || !sender) co_return false;
    const std::uint8_t payload_type = negotiated_payload_type(*sender, "audio/opus", kOpusPayloadType);
    const std::vector<std::uint32_t> ssrcs = track->ssrcs();
    if (ssrcs.empty() || ssrcs.front() == 0) co_return false;
    auto starting = runtime::blocking([start_capture] { return start_capture(); });
    std::optional<audio::AudioCapture> capture = co_await std::move(starting);
    if (!capture) co_return false;
    capture_.emplace(std::move(capture->guard));
    auto packetizer = std::make_shared<AudioTrackPacketizer>(rtp::Packetizer(
        {.max_payload_size = 1200,
         .payload_type = payload_type,
         .ssrc = ssrcs.front(),
         .clock_rate = 48000,
         .first_sequence_number = random_value<std::uint16_t>(),
         .first_timestamp = random_value<std::uint32_t>()},
        std::make_unique<rtp::OpusPayloader>()));
    task_ = runtime::spawn(audio_send_task(AudioSendInputs{.queue = std::move(capture->queue),
                                                           .track = std::move(track),
                                                           .packetizer = std::move(packetizer),
                                                           .session_ending = std::move(session_ending)}));
    co_return true;
}

runtime::awaitable<void> StreamAudio::stop() {
    task_.abort();
    if (!capture_) co_return;
    auto guard = std::make_shared<audio::CaptureGuard>(std::move(*capture_));
    capture_.reset();
    auto stopping = runtime::blocking([guard = std::move(guard)]() mutable { guard.reset(); });
    co_await std::move(stopping);
}

}  // namespace quillmarsh::host::session
