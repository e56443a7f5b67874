#pragma once

// One request to the gateway and its answer: the request is resent after 250 ms, then after twice
// as long each time, up to the given number of attempts. GatewayRetransmitter keeps the schedule
// (bytes and the time in; the datagram to send, the next deadline and the verdict out);
// gateway_exchange runs it over a connected socket.

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "port_mapping/gateway_protocols.hpp"
#include "port_mapping/gateway_socket.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::port_mapping {

// `Verdict` is a variant whose first alternative, Ignore, leaves the exchange running.
template <class Verdict>
class GatewayRetransmitter {
public:
    using Checker = std::function<Verdict(std::span<const std::uint8_t>)>;

    GatewayRetransmitter(std::vector<std::uint8_t> request, ExchangeParameters parameters, Checker check)
        : request_(std::move(request)), parameters_(parameters), timeout_(parameters.initial_timeout),
          check_(std::move(check)) {}

    // The request when a send is due now (the first one, or the next after a deadline).
    std::optional<std::span<const std::uint8_t>> datagram_to_send(runtime::Instant now) {
        if (!send_due_ || finished_) return std::nullopt;
        send_due_ = false;
        ++attempts_;
        deadline_ = now + timeout_;
        return std::span<const std::uint8_t>(request_);
    }

    // When the current attempt runs out; none once finished.
    std::optional<runtime::Instant> deadline() const {
        if (finished_) return std::nullopt;
        return deadline_;
    }

    void handle_deadline(runtime::Instant now) {
        if (finished_ || !deadline_ || now < *deadline_) return;
        deadline_.reset();
        timeout_ *= 2;
        if (attempts_ >= parameters_.attempts) {
            finished_ = true;
        } else {
            send_due_ = true;
        }
    }

    // A stray answer keeps the current deadline: it earns no resend.
    void handle_datagram(std::span<const std::uint8_t> bytes) {
        if (finished_) return;
        Verdict verdict = check_(bytes.first(std::min(bytes.size(), kGatewayReceiveBuffer)));
        if (verdict.index() == 0) return;
        verdict_ = std::move(verdict);
        finished_ = true;
    }

    // A send or receive error ends the exchange without an answer.
    void handle_error() { finished_ = true; }

    bool finished() const { return finished_; }
    // The answer, once finished; none when the gateway never gave one.
    const std::optional<Verdict>& verdict() const { return verdict_; }

private:
    std::vector<std::uint8_t> request_;
    ExchangeParameters parameters_;
    std::chrono::milliseconds timeout_;
    Checker check_;
    int attempts_ = 0;
    bool send_due_ = true;
    bool finished_ = false;
    std::optional<runtime::Instant> deadline_;
    std::optional<Verdict> verdict_;
};

template <class Verdict>
runtime::awaitable<std::optional<Verdict>> gateway_exchange(GatewaySocket& socket, std::vector<std::uint8_t> request,
                                                            ExchangeParameters parameters,
                                                            typename GatewayRetransmitter<Verdict>::Checker check) {
    GatewayRetransmitter<Verdict> exchange(std::move(request), parameters, std::move(check));
    while (!exchange.finished()) {
        if (auto datagram = exchange.datagram_to_send(runtime::now())) {
            if (!socket.send(*datagram)) {
                exchange.handle_error();
                break;
            }
        }
        const runtime::Instant deadline = *exchange.deadline();
        auto received = co_await runtime::timeout_at(deadline, socket.receive(kGatewayReceiveBuffer));
        if (!received) {
            exchange.handle_deadline(runtime::now());
        } else if (!*received) {
            exchange.handle_error();
        } else {
            exchange.handle_datagram(**received);
        }
    }
    co_return exchange.verdict();
}

}  // namespace quillmarsh::host::port_mapping
