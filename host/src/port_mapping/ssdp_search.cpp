#include "port_mapping/ssdp_search.hpp"

#include <algorithm>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

// A lost search datagram is sent again once.
constexpr runtime::Duration kSearchResend = 1s;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::optional<std::string_view> header(std::string_view answer, std::string_view name) {
    std::size_t start = answer.find('\n');
    while (start != std::string_view::npos && start + 1 < answer.size()) {
        const std::size_t end = answer.find('\n', start + 1);
        std::string_view line = answer.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && ascii::equals_ignoring_case(trim(line.substr(0, colon)), name)) {
            return trim(line.substr(colon + 1));
        }
        start = end;
    }
    return std::nullopt;
}

// The host of an http URL, as written.
std::optional<std::string_view> url_host(std::string_view url) {
    constexpr std::string_view kScheme = "http://";
    if (url.size() <= kScheme.size() || !ascii::starts_with_ignoring_case(url, kScheme)) return std::nullopt;
    url.remove_prefix(kScheme.size());
    const std::size_t end = url.find_first_of(":/?#");
    std::string_view authority = url.substr(0, end);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    return authority;
}

asio::ip::address_v4 to_asio(const rtc::net::IpAddress& address) {
    const std::uint8_t* b = address.data();
    return asio::ip::address_v4({b[0], b[1], b[2], b[3]});
}

rtc::net::SocketAddress from_asio(const udp::endpoint& endpoint) {
    if (!endpoint.address().is_v4()) return {rtc::net::IpAddress::any(rtc::net::Family::V6), endpoint.port()};
    const auto b = endpoint.address().to_v4().to_bytes();
    return {rtc::net::IpAddress::v4({b[0], b[1], b[2], b[3]}), endpoint.port()};
}

struct Received {
    udp::endpoint from;
    std::string text;
};

runtime::awaitable<Result<Received>> receive_answer(udp::socket& socket) {
    std::vector<char> buffer(2048);
    Received received;
    auto [error, size] =
        co_await socket.async_receive_from(asio::buffer(buffer), received.from, asio::as_tuple(asio::use_awaitable));
    if (error) co_return std::unexpected(Error(error.message()));
    received.text.assign(buffer.data(), size);
    co_return received;
}

}  // namespace

std::string build_ssdp_search(const rtc::net::SocketAddress& target) {
    return fmt::format("M-SEARCH * HTTP/1.1\r\nHOST: {}\r\nST: {}\r\nMAN: \"ssdp:discover\"\r\nMX: 3\r\n\r\n", target,
                       kIgdSearchTarget);
}

std::optional<std::string> gateway_location(std::string_view answer, const rtc::net::SocketAddress& source,
                                            const rtc::net::IpAddress& gateway) {
    if (source.ip != gateway) return std::nullopt;
    if (!answer.starts_with("HTTP/1.1 200") && !answer.starts_with("HTTP/1.0 200")) return std::nullopt;
    auto location = header(answer, "LOCATION");
    if (!location) return std::nullopt;
    auto host = url_host(*location);
    if (!host || *host != gateway.to_string()) return std::nullopt;
    return std::string(*location);
}

runtime::awaitable<Result<std::string>> search_gateway_location(rtc::net::IpAddress local, rtc::net::IpAddress gateway,
                                                                rtc::net::SocketAddress target, runtime::Duration limit) {
    const runtime::Instant deadline = runtime::now() + limit;
    if (!local.is_v4() || !target.ip.is_v4()) co_return std::unexpected(Error("the search needs IPv4 addresses"));
    auto executor = co_await asio::this_coro::executor;
    udp::socket socket(executor);
    boost::system::error_code error;
    socket.open(udp::v4(), error);
    if (!error) socket.bind(udp::endpoint(to_asio(local), 0), error);
    if (error) co_return std::unexpected(Error(fmt::format("cannot bind the search socket: {}", error.message())));
    const std::string search = build_ssdp_search(target);
    const udp::endpoint to(to_asio(target.ip), target.port);
    runtime::Instant next_send = runtime::now();
    int sends = 0;
    while (runtime::now() < deadline) {
        if (sends < 2 && runtime::now() >= next_send) {
            socket.send_to(asio::buffer(search), to, 0, error);
            ++sends;
            next_send = runtime::now() + kSearchResend;
        }
        const runtime::Instant wake = sends < 2 ? std::min(deadline, next_send) : deadline;
        auto received = co_await runtime::timeout_at(wake, receive_answer(socket));
        if (!received || !*received) continue;
        const Received& answer = **received;
        if (auto location = gateway_location(answer.text, from_asio(answer.from), gateway)) co_return *location;
    }
    co_return std::unexpected(Error(fmt::format("no answer from the gateway {} within {} s", gateway,
                                                std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
}

}  // namespace quillmarsh::host::port_mapping
