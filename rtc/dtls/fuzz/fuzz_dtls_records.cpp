// Feeds arbitrary datagrams to the record parser, its filter of invalid records and a DTLS server waiting for a handshake.
#include <cstdint>
#include <span>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/dtls/record.hpp"
#include "quillmarsh/rtc/dtls/transport.hpp"

using namespace quillmarsh::rtc::dtls;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto certificate = [] {
        quillmarsh::log::install(quillmarsh::log::Filter(quillmarsh::log::Level::Off),
                                 quillmarsh::log::console_sink(quillmarsh::log::Destination::Stderr, false));
        return *Certificate::generate();
    }();
    std::span<const std::uint8_t> input(data, size);
    (void)parse_records(input);
    (void)keep_valid_records(input, 24);  // the AES-GCM overhead
    auto server = Transport::create({Role::Server, certificate, certificate->fingerprint()});
    if (!server) return 0;
    Instant now{};
    server->start(now);
    // Several datagrams in one input, split at a 0xFF 0xFF marker, so fuzzing can reach later states.
    std::size_t begin = 0;
    for (std::size_t i = 0; i + 1 <= size; ++i) {
        if (i + 1 == size || (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFF)) {
            std::size_t end = i + 1 == size ? size : i;
            server->handle_datagram(input.subspan(begin, end - begin), now);
            begin = i + 2;
            ++i;
        }
    }
    server->handle_timeout(now + std::chrono::seconds(5));
    while (server->poll_transmit()) {
    }
    while (server->poll_event()) {
    }
    return 0;
}
