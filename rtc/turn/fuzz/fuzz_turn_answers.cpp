// A TURN client against a server whose every datagram is the fuzzer's. The harness answers the
// client's latest request (its transaction id) and signs with the key of the realm the input names,
// so that answers reach past the first checks.
#include <cstdlib>
#include <set>

#include "quillmarsh/rtc/turn/client.hpp"

namespace {

using namespace quillmarsh::rtc;
using stun::Message;

constexpr std::string_view kUser = "user", kPassword = "pass";

net::SocketAddress peer(std::uint8_t n) { return {net::IpAddress::v4({192, 0, 2, static_cast<std::uint8_t>(1 + n % 4)}), 5000}; }

struct Harness {
    turn::Client client{{{net::IpAddress::v4({127, 0, 0, 1}), 3478}, std::string(kUser), std::string(kPassword)}};
    Instant now{};
    std::optional<stun::TransactionId> request;
    std::optional<std::string> realm;
    std::set<net::IpAddress> asked;

    void drain() {
        while (auto sent = client.poll_transmit()) {
            auto message = Message::parse(*sent);
            if (message && message->cls() == stun::Class::Request) request = message->transaction_id();
        }
        while (client.poll_event()) {
        }
    }

    // The datagram as the server's answer to the pending request, when it reads as STUN.
    stun::Bytes answer(std::span<const std::uint8_t> bytes) {
        auto parsed = Message::parse(bytes);
        if (!parsed || !request) return {bytes.begin(), bytes.end()};
        Message out(parsed->method(), parsed->cls(), *request);
        for (const auto& a : parsed->attributes()) {
            if (a.type == stun::attr::kMessageIntegrity || a.type == stun::attr::kFingerprint) continue;
            out.add(a.type, a.value);
        }
        if (auto named = parsed->text(stun::attr::kRealm)) realm = std::string(*named);
        if (!realm) return out.encode();
        const auto key = stun::long_term_key(kUser, *realm, kPassword);
        return out.encode(stun::ByteView(key), true);
    }

    void deliver(std::span<const std::uint8_t> bytes) {
        const stun::Bytes datagram = answer(bytes);
        auto data = client.handle_packet(datagram, now);
        // Peers' data comes only from peers this client let in.
        if (data && !asked.contains(data->peer.ip)) std::abort();
        if (data && client.state() != turn::Client::State::Allocated) std::abort();
    }
};

}  // namespace

// Steps: an operation byte, a length byte, that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness h;
    h.client.allocate(h.now);
    h.drain();
    std::span<const std::uint8_t> bytes(data, size);
    while (bytes.size() >= 2) {
        const std::uint8_t op = bytes[0];
        const std::size_t length = std::min<std::size_t>(bytes[1], bytes.size() - 2);
        const auto step = bytes.subspan(2, length);
        bytes = bytes.subspan(2 + length);
        const std::uint8_t arg = step.empty() ? 0 : step[0];
        switch (op % 5) {
            case 0: h.deliver(step); break;
            case 1:
                h.now += std::chrono::milliseconds(100 * (arg + 1));
                h.client.handle_timeout(h.now);
                break;
            case 2:
                h.asked.insert(peer(arg).ip);
                (void)h.client.send_to(peer(arg), step, h.now);
                break;
            case 3:
                h.asked.insert(peer(arg).ip);
                h.client.bind_channel(peer(arg), h.now);
                break;
            case 4: h.deliver(step); break;
        }
        h.drain();
    }
    h.client.close(h.now);
    h.drain();
    return 0;
}
