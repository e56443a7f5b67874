// Arbitrary chunks, framed with a valid common header and checksum, into an established association.
#include <cstdint>
#include <span>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/sctp/association.hpp"
#include "quillmarsh/rtc/sctp/crc32c.hpp"
#include "quillmarsh/rtc/testing/sim_link.hpp"

using namespace quillmarsh::rtc::sctp;

namespace {

std::uint32_t receiver_tag = 0;

Association established() {
    AssociationConfig config;
    config.side = Side::Server;
    config.max_receive_buffer = 4096;  // small, so the full-buffer rule is reached
    Association receiver(config);
    Association peer(AssociationConfig{.initial_tsn = 1000});
    quillmarsh::rtc::testing::SimLink<Association> link(receiver, peer, {});
    link.filter = [](int from, const Bytes& bytes) {
        auto packet = parse_packet(bytes);
        if (from == 0 && packet)
            for (const auto& chunk : packet->chunks)
                if (auto* init = std::get_if<InitChunk>(&chunk)) receiver_tag = init->initiate_tag;
        return true;
    };
    peer.connect(link.now);
    link.run_until([&] { return receiver.state() == AssociationState::Established; });
    return receiver;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = [] {
        quillmarsh::log::install(quillmarsh::log::Filter(quillmarsh::log::Level::Off),
                                 quillmarsh::log::console_sink(quillmarsh::log::Destination::Stderr, false));
        return true;
    }();
    (void)quiet;
    std::span<const std::uint8_t> input(data, size);
    (void)parse_packet(input);
    Association receiver = established();
    Bytes packet{0x13, 0x88, 0x13, 0x88, static_cast<std::uint8_t>(receiver_tag >> 24), static_cast<std::uint8_t>(receiver_tag >> 16),
                 static_cast<std::uint8_t>(receiver_tag >> 8), static_cast<std::uint8_t>(receiver_tag), 0, 0, 0, 0};
    packet.insert(packet.end(), input.begin(), input.end());
    std::uint32_t crc = crc32c(packet);
    for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    quillmarsh::Instant now{};
    receiver.handle_packet(packet, now);
    receiver.handle_timeout(now + std::chrono::seconds(30));
    while (receiver.poll_event()) {
    }
    while (receiver.poll_transmit()) {
    }
    return 0;
}
