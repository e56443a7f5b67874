#include "turn_tunnel/relay_connection.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <netdb.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "turn_tunnel/relay_tls.hpp"

namespace quillmarsh::viewer::turn_tunnel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using rtc::net::SocketAddress;
using namespace std::chrono_literals;

inline constexpr log::Target kLog{"quillmarsh_client::turn_tunnel"};
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr auto kFirstDelay = 500ms;
constexpr auto kConnectLimit = 5s;
constexpr auto kHandshakeLimit = 5s;
constexpr std::size_t kAddressesTried = 4;

tcp::endpoint to_endpoint(const SocketAddress& a) {
    sockaddr_storage name{};
    const unsigned length = a.to_sockaddr(name);
    tcp::endpoint endpoint;
    std::memcpy(endpoint.data(), &name, length);
    return endpoint;
}

runtime::awaitable<Result<TcpStream>> connect_once(asio::any_io_executor executor, SocketAddress address) {
    TcpStream stream(executor);
    auto endpoint = to_endpoint(address);
    auto [ec] = co_await stream.async_connect(endpoint, kUseTuple);
    if (ec) co_return fail(ec.message());
    co_return std::move(stream);
}

runtime::awaitable<Result<TcpStream>> connect_first(std::vector<SocketAddress> addresses) {
    auto executor = co_await asio::this_coro::executor;
    std::optional<Error> last;
    for (const auto& address : addresses) {
        auto attempt = connect_once(executor, address);
        auto connected = co_await runtime::timeout(kConnectLimit, std::move(attempt));
        if (connected && *connected) co_return std::move(**connected);
        last = connected ? std::move(connected->error()) : std::move(connected.error());
    }
    co_return fail(last ? std::move(*last) : Error("no address"));
}

runtime::awaitable<Result<void>> handshake(TlsStream& stream) {
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::client, kUseTuple);
    if (ec) co_return fail(ec.message());
    co_return Result<void>{};
}

runtime::awaitable<Result<void>> connect_and_pump(SocketAddress peer, std::shared_ptr<RelayContext> context,
                                                  runtime::Receiver<Frame> frames) {
    co_await runtime::sleep(kFirstDelay);
    std::function<Result<std::vector<SocketAddress>>()> job = [context] {
        return context->resolve(context->target.host, context->target.port);
    };
    auto resolving = runtime::blocking(std::move(job));
    auto resolved = co_await std::move(resolving);
    if (!resolved) co_return fail(std::move(resolved.error()));
    auto addresses = connect_order(std::move(*resolved));
    if (addresses.empty()) co_return fail("no address");
    auto connected = co_await connect_first(std::move(addresses));
    if (!connected) co_return fail(std::move(connected.error()));
    boost::system::error_code ignored;
    connected->set_option(tcp::no_delay(true), ignored);

    if (!context->tls) {
        log_relay_reachable(*context);
        co_return co_await pump_relay_stream(*connected, peer, context->socket, std::move(frames));
    }
    TlsStream stream(std::move(*connected), *context->tls);
    if (auto named = set_relay_server_name(stream, context->target.host); !named) co_return fail(std::move(named.error()));
    auto shaking = handshake(stream);
    auto shaken = co_await runtime::timeout(kHandshakeLimit, std::move(shaking));
    if (!shaken) co_return fail(std::move(shaken.error()));
    if (!*shaken) co_return fail(std::move(shaken->error()));
    log_relay_reachable(*context);
    co_return co_await pump_relay_stream(stream, peer, context->socket, std::move(frames));
}

}  // namespace

Resolver system_resolver() {
    return [](const std::string& host, std::uint16_t port) -> Result<std::vector<SocketAddress>> {
        if (auto literal = rtc::net::IpAddress::parse(host)) return std::vector{SocketAddress{*literal, port}};
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) return fail(::gai_strerror(rc));
        std::vector<SocketAddress> addresses;
        for (addrinfo* at = found; at; at = at->ai_next) {
            if (auto address = SocketAddress::from_sockaddr(at->ai_addr)) addresses.push_back(*address);
        }
        ::freeaddrinfo(found);
        return addresses;
    };
}

std::vector<SocketAddress> connect_order(std::vector<SocketAddress> resolved) {
    std::stable_partition(resolved.begin(), resolved.end(), [](const SocketAddress& a) { return a.ip.is_v4(); });
    if (resolved.size() > kAddressesTried) resolved.resize(kAddressesTried);
    return resolved;
}

void log_relay_reachable(RelayContext& context) {
    if (!context.flags.reachable.exchange(true)) log::info(kLog, "relay over {} reachable", context.label);
}

runtime::awaitable<SocketAddress> relay_connection_task(SocketAddress peer, std::shared_ptr<RelayContext> context,
                                                        runtime::Receiver<Frame> frames) {
    auto outcome = co_await connect_and_pump(peer, context, std::move(frames));
    if (outcome) {
        log::debug(kLog, "relay over {} closed for {}", context->label, peer);
    } else if (context->flags.reachable.load()) {
        log::debug(kLog, "relay over {} ended for {}: {}", context->label, peer, outcome.error());
    } else if (!context->flags.unreachable_reported.exchange(true)) {
        log::warn(kLog, "relay over {} not reachable: {}", context->label, outcome.error());
    }
    co_return peer;
}

}  // namespace quillmarsh::viewer::turn_tunnel
