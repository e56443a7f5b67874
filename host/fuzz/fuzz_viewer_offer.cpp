// Offers as a viewer could send them: the SDP reader accepts or refuses, and an accepted offer is
// applied and answered by a peer connection set up as a session sets up its own.
#include <cstdint>
#include <string>

#include "quillmarsh/rtc/peer_connection/fake_peer_connection.hpp"
#include "session/media_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace pc = quillmarsh::rtc::peer_connection;
    using namespace quillmarsh::host;
    std::string text(reinterpret_cast<const char*>(data), size);
    auto offer = pc::SessionDescriptionInit::offer(text);
    if (!offer) return 0;
    static const auto setup = session::build_media_setup(config::EncoderPreference::Auto, {}, nullptr);
    pc::PeerConnectionParts parts;
    parts.media = setup->media;
    parts.interceptors = setup->interceptors;
    auto peer = pc::FakePeerConnection::create(std::move(parts));
    if (peer->set_remote_description(std::move(*offer))) {
        if (auto answer = peer->create_answer()) {
            auto again = pc::SessionDescriptionInit::answer(answer->sdp);
            if (!again) std::abort();  // what the host answers must read back
            (void)peer->set_local_description(std::move(*answer));
        }
    }
    peer->close_now();
    return 0;
}
