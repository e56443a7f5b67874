// Multicast DNS responses for a name being resolved. The first byte's low bits pick the name asked.
#include <algorithm>
#include <cstdlib>

#include "quillmarsh/rtc/mdns/resolver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh::rtc;
    if (size == 0) return 0;
    static constexpr std::string_view kNames[] = {"a.local", "0f4e5b2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b.local", "x.y.local"};
    const std::string_view asked = kNames[data[0] % 3];
    const mdns::ByteView packet(data + 1, size - 1);

    const auto answers = mdns::parse_answers(packet);
    for (const auto& answer : answers) {
        // Names are compared lower-case; each record takes at least its fixed fields.
        if (std::any_of(answer.name.begin(), answer.name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) std::abort();
    }
    if (answers.size() * 14 > packet.size()) std::abort();

    mdns::Resolver resolver;
    const Instant start{};
    resolver.resolve(asked, start);
    while (resolver.poll_transmit()) {
    }
    resolver.handle_packet(packet, start);
    while (auto event = resolver.poll_event()) {
        // Only the name asked for resolves, and only to an address the response gave for it.
        const auto* resolved = std::get_if<mdns::Resolved>(&*event);
        if (!resolved) continue;
        if (resolved->name != asked) std::abort();
        const bool given = std::any_of(answers.begin(), answers.end(), [&](const mdns::Answer& a) {
            return a.name == asked && a.address == resolved->address;
        });
        if (!given) std::abort();
    }
    return 0;
}
