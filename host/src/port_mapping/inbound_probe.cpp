#include "port_mapping/inbound_probe.hpp"

#include <netdb.h>

#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "port_mapping/reachability_rules.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

constexpr runtime::Duration kLookupLimit = 2s;
constexpr std::size_t kMaxServerAddresses = 3;
constexpr runtime::Duration kProbeLimit = 2500ms;
constexpr runtime::Duration kResendBase = 250ms;
constexpr int kMaxSends = 3;
constexpr runtime::Duration kPerServerLimit = 1250ms;
constexpr std::size_t kReceiveBuffer = 1500;
constexpr std::uint16_t kOtherAddress = 0x802C;
constexpr std::uint16_t kChangeRequest = 0x0003;

asio::ip::address_v4 to_asio(const rtc::net::IpAddress& address) {
    const std::uint8_t* b = address.data();
    return asio::ip::address_v4({b[0], b[1], b[2], b[3]});
}

rtc::net::SocketAddress from_asio(const udp::endpoint& endpoint) {
    const auto b = endpoint.address().to_v4().to_bytes();
    return {rtc::net::IpAddress::v4({b[0], b[1], b[2], b[3]}), endpoint.port()};
}

// OTHER-ADDRESS has MAPPED-ADDRESS's layout; only IPv4 is of use here.
std::optional<rtc::net::SocketAddress> other_address(const rtc::stun::Message& message) {
    const auto* attribute = message.find(kOtherAddress);
    if (attribute == nullptr || attribute->value.size() != 8 || attribute->value[1] != 0x01) return std::nullopt;
    const auto& v = attribute->value;
    return rtc::net::SocketAddress{rtc::net::IpAddress::v4({v[4], v[5], v[6], v[7]}),
                                   static_cast<std::uint16_t>((v[2] << 8) | v[3])};
}

std::optional<rtc::net::SocketAddress> ipv4_mapped(const rtc::stun::Message& message) {
    auto mapped = message.xor_address(rtc::stun::attr::kXorMappedAddress);
    if (!mapped && !message.has(rtc::stun::attr::kXorMappedAddress)) mapped = message.mapped_address();
    if (!mapped || !mapped->ip.is_v4()) return std::nullopt;
    return mapped;
}

struct AnswerA {
    rtc::net::SocketAddress mapped;
    std::optional<rtc::net::SocketAddress> other;
};
struct AnswerB {
    rtc::net::SocketAddress mapped;
    rtc::net::SocketAddress source;
};

struct Received {
    udp::endpoint from;
    std::vector<std::uint8_t> bytes;
};

runtime::awaitable<Result<Received>> receive_datagram(udp::socket& socket) {
    Received received;
    received.bytes.resize(kReceiveBuffer);
    auto [error, size] = co_await socket.async_receive_from(asio::buffer(received.bytes), received.from,
                                                            asio::as_tuple(asio::use_awaitable));
    if (error) co_return std::unexpected(Error(error.message()));
    received.bytes.resize(size);
    co_return received;
}

enum class ServerVerdict { Next, Open, Filtered };

// One server address; fills `result` for Open and Filtered.
runtime::awaitable<ServerVerdict> probe_server(udp::socket& socket, rtc::net::SocketAddress server,
                                               InboundProbeResult& result) {
    const BindingProbe a = inbound_binding_probe(false);
    const BindingProbe b = inbound_binding_probe(true);
    std::optional<AnswerA> answer_a;
    std::optional<AnswerB> answer_b;
    const runtime::Instant start = runtime::now();
    const runtime::Instant deadline = start + kPerServerLimit;
    runtime::Instant next_send = start;
    int sends = 0;
    const udp::endpoint to(to_asio(server.ip), server.port);
    for (;;) {
        if (sends < kMaxSends && runtime::now() >= next_send) {
            boost::system::error_code ignored;
            if (!answer_a) socket.send_to(asio::buffer(a.bytes), to, 0, ignored);
            if (!answer_b) socket.send_to(asio::buffer(b.bytes), to, 0, ignored);
            ++sends;
            next_send = start + kResendBase * ((1 << sends) - 1);
        }
        if (runtime::now() >= deadline) break;
        const runtime::Instant wake = sends < kMaxSends ? std::min(next_send, deadline) : deadline;
        auto received = co_await runtime::timeout_at(wake, receive_datagram(socket));
        if (received && *received) {
            const Received& datagram = **received;
            auto message = rtc::stun::Message::parse(datagram.bytes);
            const auto source = from_asio(datagram.from);
            if (message && message->method() == rtc::stun::Method::Binding && message->cls() == rtc::stun::Class::Success) {
                if (auto mapped = ipv4_mapped(*message)) {
                    if (message->transaction_id() == a.transaction_id && source == server && !answer_a) {
                        answer_a = AnswerA{*mapped, other_address(*message)};
                    } else if (message->transaction_id() == b.transaction_id && !answer_b) {
                        answer_b = AnswerB{*mapped, source};
                    }
                }
            }
        }
        if (answer_b && answer_b->source.ip != server.ip) {
            result = ProbeOpen{answer_b->mapped};
            co_return ServerVerdict::Open;
        }
        if (answer_a) {
            const auto& other = answer_a->other;
            if (!other || other->ip == server.ip || !classify_ipv4(other->ip)) co_return ServerVerdict::Next;
        }
    }
    if (answer_a) {
        result = ProbeFiltered{answer_a->mapped};
        co_return ServerVerdict::Filtered;
    }
    co_return ServerVerdict::Next;
}

runtime::awaitable<InboundProbeResult> probe_body(std::shared_ptr<udp::socket> socket,
                                                  std::vector<rtc::net::SocketAddress> servers) {
    for (const rtc::net::SocketAddress& server : servers) {
        InboundProbeResult result = ProbeNoAnswer{};
        const ServerVerdict verdict = co_await probe_server(*socket, server, result);
        if (verdict != ServerVerdict::Next) co_return result;
    }
    co_return ProbeNoAnswer{};
}

runtime::awaitable<std::vector<rtc::net::SocketAddress>> server_addresses(const InboundProbeSettings& settings) {
    std::vector<rtc::net::SocketAddress> servers;
    for (const std::string& name : settings.server_names) {
        auto lookup = settings.lookup;
        std::function<std::vector<rtc::net::IpAddress>()> job = [lookup, name] { return lookup(name); };
        auto looking = runtime::blocking(std::move(job));
        auto found = co_await runtime::timeout(kLookupLimit, std::move(looking));
        if (!found) continue;
        for (const rtc::net::IpAddress& address : *found) {
            if (address.is_v4() && servers.size() < kMaxServerAddresses) servers.push_back({address, settings.server_port});
        }
    }
    co_return servers;
}

// What ends the wait for the probe, told apart by type.
struct PortWanted {
    runtime::Notified notified;
};
struct ProbeLimit {
    runtime::Elapsed elapsed;
};
struct ProbeFinished {
    Result<InboundProbeResult> verdict;
};

}  // namespace

BindingProbe inbound_binding_probe(bool change) {
    auto message = rtc::stun::Message::request(rtc::stun::Method::Binding);
    if (change) message.add_u32(kChangeRequest, 6);
    return BindingProbe{message.encode(), message.transaction_id()};
}

std::vector<rtc::net::IpAddress> lookup_ipv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    std::vector<rtc::net::IpAddress> found;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return found;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (auto address = rtc::net::SocketAddress::from_sockaddr(entry->ai_addr)) found.push_back(address->ip);
    }
    ::freeaddrinfo(list);
    return found;
}

runtime::awaitable<std::optional<InboundProbeResult>> run_inbound_probe(PortMappingState* state,
                                                                        InboundProbeSettings settings,
                                                                        rtc::net::IpAddress local) {
    const std::vector<rtc::net::SocketAddress> servers = co_await server_addresses(settings);
    if (servers.empty() || !local.is_v4()) co_return std::nullopt;
    // Registered before the lock is awaited: a session that wants the port from now on is seen.
    auto wanted = state->port_wanted.notified();
    auto guard = co_await state->port_lock.lock();
    if (state->port_users.load() > 0) co_return std::nullopt;
    auto executor = co_await asio::this_coro::executor;
    auto socket = std::make_shared<udp::socket>(executor);
    boost::system::error_code error;
    socket->open(udp::v4(), error);
    if (!error) socket->bind(udp::endpoint(to_asio(local), settings.local_port), error);
    if (error) co_return std::nullopt;
    // The port is let go of however the probe ends, also when the supervisor is aborted.
    struct Running {
        runtime::JoinHandle<InboundProbeResult> body;
        std::shared_ptr<udp::socket> socket;
        ~Running() {
            body.abort();
            boost::system::error_code ignored;
            socket->close(ignored);
        }
    };
    auto body = probe_body(socket, servers);
    Running running{runtime::spawn(std::move(body)), socket};
    auto limit = runtime::sleep_until(runtime::now() + kProbeLimit);
    auto finished = running.body.join();
    auto first = co_await runtime::select(runtime::as<PortWanted>(std::move(wanted)), runtime::as<ProbeLimit>(std::move(limit)),
                                          runtime::as<ProbeFinished>(std::move(finished)));
    auto* done = std::get_if<ProbeFinished>(&first);
    if (!done || !done->verdict) co_return std::nullopt;
    co_return std::move(*done->verdict);
}

}  // namespace quillmarsh::host::port_mapping
