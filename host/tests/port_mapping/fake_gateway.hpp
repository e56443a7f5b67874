#pragma once

// A gateway (or SSDP responder) on a loopback address for the tests: a task that notes every
// request (with the time it came) and sends back what the test's answer function gives for it.

#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/runtime/runtime.hpp"

namespace quillmarsh::host::port_mapping::testing {

using quillmarsh::Bytes;

struct GatewayRequest {
    Bytes bytes;
    runtime::Instant at;
};

class FakeGateway {
public:
    using Answer = std::function<std::vector<Bytes>(const Bytes& request, const boost::asio::ip::udp::endpoint& from)>;

    // Bound and serving when this returns, so that its port is known.
    static runtime::awaitable<std::unique_ptr<FakeGateway>> start(
        Answer answer, boost::asio::ip::address_v4 address = boost::asio::ip::address_v4::loopback()) {
        auto executor = co_await boost::asio::this_coro::executor;
        co_return std::unique_ptr<FakeGateway>(new FakeGateway(std::move(answer), executor, address));
    }
    ~FakeGateway() { task_.abort(); }

    std::uint16_t port() const { return socket_->local_endpoint().port(); }
    const std::vector<GatewayRequest>& requests() const { return *requests_; }

private:
    FakeGateway(Answer answer, const boost::asio::any_io_executor& executor, boost::asio::ip::address_v4 address)
        : answer_(std::make_shared<Answer>(std::move(answer))),
          socket_(std::make_shared<boost::asio::ip::udp::socket>(executor,
                                                                 boost::asio::ip::udp::endpoint(address, 0))) {
        task_ = runtime::spawn(serve(socket_, answer_, requests_));
    }

    static runtime::awaitable<void> serve(std::shared_ptr<boost::asio::ip::udp::socket> socket,
                                          std::shared_ptr<Answer> answer,
                                          std::shared_ptr<std::vector<GatewayRequest>> requests) {
        for (;;) {
            Bytes buffer(2048);
            boost::asio::ip::udp::endpoint from;
            auto [error, size] = co_await socket->async_receive_from(
                boost::asio::buffer(buffer), from, boost::asio::as_tuple(boost::asio::use_awaitable));
            if (error) co_return;
            buffer.resize(size);
            requests->push_back({buffer, runtime::now()});
            for (const Bytes& reply : (*answer)(buffer, from)) {
                boost::system::error_code ignored;
                socket->send_to(boost::asio::buffer(reply), from, 0, ignored);
            }
        }
    }

    std::shared_ptr<Answer> answer_;
    std::shared_ptr<boost::asio::ip::udp::socket> socket_;
    std::shared_ptr<std::vector<GatewayRequest>> requests_ = std::make_shared<std::vector<GatewayRequest>>();
    runtime::JoinHandle<void> task_;
};

}  // namespace quillmarsh::host::port_mapping::testing
