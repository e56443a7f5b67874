#include "support/blocking_channel_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "signaling/channel_connection.hpp"
#include "quillmarsh/realtime/realtime_url.hpp"

namespace quillmarsh::host::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct BlockingChannelClient::Impl {
    asio::io_context io;
    ssl::context tls{ssl::context::tls_client};
    beast::websocket::stream<ssl::stream<tcp::socket>> ws{io, tls};
    std::optional<signaling::ChannelConnection> channel;
};

namespace {

Error error_of(const boost::system::error_code& error, std::string_view step) {
    return Error(error.message()).context(std::string(step));
}

constexpr std::chrono::seconds kJoinLimit{10};

}  // namespace

BlockingChannelClient::BlockingChannelClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BlockingChannelClient::~BlockingChannelClient() = default;

Result<std::unique_ptr<BlockingChannelClient>> BlockingChannelClient::join(const std::string& realtime_url,
                                                                          const std::string& anon_key,
                                                                          const std::string& channel,
                                                                          const std::string& ca_pem) {
    auto url = signaling::realtime_websocket_url(realtime_url, anon_key);
    if (!url) return fail(std::move(url.error()));
    auto impl = std::make_unique<Impl>();
    boost::system::error_code error;
    impl->tls.set_verify_mode(ssl::verify_peer);
    impl->tls.add_certificate_authority(asio::buffer(ca_pem), error);
    if (error) return fail(error_of(error, "could not trust the test authority"));

    tcp::resolver resolver(impl->io);
    auto endpoints = resolver.resolve(url->host, std::to_string(url->port), error);
    if (error) return fail(error_of(error, "could not resolve the channel"));
    auto& socket = beast::get_lowest_layer(impl->ws);
    asio::connect(socket, endpoints, error);
    if (error) return fail(error_of(error, "could not connect"));
    impl->ws.next_layer().set_verify_callback(ssl::host_name_verification(url->host));
    impl->ws.next_layer().handshake(ssl::stream_base::client, error);
    if (error) return fail(error_of(error, "TLS handshake failed"));
    impl->ws.handshake(url->host + ":" + std::to_string(url->port), url->target, error);
    if (error) return fail(error_of(error, "websocket handshake failed"));
    impl->ws.text(true);

    impl->channel.emplace("realtime:" + channel, anon_key, std::chrono::steady_clock::now());
    std::unique_ptr<BlockingChannelClient> client(new BlockingChannelClient(std::move(impl)));
    if (auto sent = client->flush(); !sent) return fail(std::move(sent.error()));
    const auto deadline = std::chrono::steady_clock::now() + kJoinLimit;
    while (!client->impl_->channel->acknowledged()) {
        auto read = client->read_one(deadline);
        if (!read) return fail(std::move(read.error()).context("channel join failed"));
        if (const auto& failure = client->impl_->channel->failure()) return fail(*failure);
    }
    return client;
}

Result<void> BlockingChannelClient::send(const json::Value& envelope) {
    impl_->channel->send_signal(envelope);
    return flush();
}

std::optional<json::Value> BlockingChannelClient::next_signal(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto signal = impl_->channel->poll_signal()) return signal;
        if (!read_one(deadline)) return std::nullopt;
    }
    return impl_->channel->poll_signal();
}

Result<void> BlockingChannelClient::flush() {
    while (auto frame = impl_->channel->poll_transmit()) {
        boost::system::error_code error;
        impl_->ws.write(asio::buffer(*frame), error);
        if (error) return fail(error_of(error, "websocket write failed"));
    }
    return {};
}

// A read on the client's own io_context, cut off at the deadline so a silent channel cannot hang the test.
Result<void> BlockingChannelClient::read_one(std::chrono::steady_clock::time_point deadline) {
    beast::flat_buffer buffer;
    std::optional<boost::system::error_code> result;
    impl_->ws.async_read(buffer, [&result](boost::system::error_code error, std::size_t) { result = error; });
    impl_->io.restart();
    impl_->io.run_until(deadline);
    if (!result) {
        beast::get_lowest_layer(impl_->ws).close();
        impl_->io.restart();
        impl_->io.run();
        return fail("no message arrived in time");
    }
    if (*result) return fail(error_of(*result, "websocket read failed"));
    impl_->channel->handle_text(beast::buffers_to_string(buffer.data()));
    return flush();
}

}  // namespace quillmarsh::host::testing
