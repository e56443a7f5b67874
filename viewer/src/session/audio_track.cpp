#include "session/audio_track.hpp"

namespace quillmarsh::viewer::session {

std::optional<std::uint16_t> AudioGaps::accept(std::uint16_t seq) {
    const std::uint16_t gap = seen ? static_cast<std::uint16_t>(seq - last - 1) : 0;
    if (static_cast<std::int16_t>(gap) < 0) return std::nullopt;
    last = seq;
    seen = true;
    return gap <= 50 ? gap : std::uint16_t{0};
}

runtime::awaitable<void> audio_track_task(std::shared_ptr<rtc::peer_connection::RemoteTrack> track,
                                          std::shared_ptr<ports::SessionSink> sink) {
    AudioGaps gaps;
    for (;;) {
        auto event = co_await track->read();
        if (!event) co_return;
        const auto lost = gaps.accept(event->packet.header.sequence_number);
        if (!lost) continue;
        sink->deliver_audio_packet(std::move(event->packet.payload), *lost);
    }
}

}  // namespace quillmarsh::viewer::session
