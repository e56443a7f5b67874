#pragma once

// Joins two sans-I/O endpoints (handle_packet, poll_transmit, handle_timeout, poll_timeout) by an
// in-memory path with latency, jitter (which reorders) and loss, on a virtual clock. A bottleneck
// may sit in front of each receiving end: a queue drained at a fixed rate that drops what finds it full,
// as a receiver slower than its sender does.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <random>
#include <vector>

#include "quillmarsh/common/time.hpp"

namespace quillmarsh::rtc::sctp::testing {

template <class Endpoint>
class SimulatedLink {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Settings {
        double loss = 0.0;
        Duration latency = std::chrono::milliseconds(10);
        Duration jitter{};
        std::uint32_t seed = 1;
        double bottleneck_bytes_per_second = 0;  // none when 0
        std::size_t bottleneck_queue_bytes = 64 * 1024;
    };

    SimulatedLink(Endpoint& a, Endpoint& b, Settings settings)
        : endpoints_{&a, &b}, settings_(settings), random_(settings.seed) {}

    Instant now{};
    // Return false to drop a packet sent by endpoint `from` (0 or 1), on top of random loss.
    std::function<bool(int from, const Bytes& packet)> filter;
    std::uint64_t sent = 0;
    std::uint64_t lost = 0;
    std::uint64_t queue_drops[2] = {0, 0};  // at the bottleneck in front of endpoint 0 and 1

    // Runs until `done()` holds (true) or the clock passes `limit` or nothing is left to do (false).
    template <class Done>
    bool run_until(Done done, Duration limit = std::chrono::seconds(600)) {
        Instant end = now + limit;
        for (;;) {
            flush();
            if (done()) return true;
            std::optional<Instant> next;
            if (!in_flight_.empty()) next = in_flight_.top().at;
            for (auto* e : endpoints_)
                if (auto t = e->poll_timeout(); t && (!next || *t < *next)) next = *t;
            if (!next || *next > end) return false;
            now = std::max(now, *next);
            while (!in_flight_.empty() && in_flight_.top().at <= now) {
                Datagram d = in_flight_.top();
                in_flight_.pop();
                endpoints_[d.to]->handle_packet(d.bytes, now);
            }
            for (auto* e : endpoints_)
                if (auto t = e->poll_timeout(); t && *t <= now) e->handle_timeout(now);
        }
    }

    void flush() {
        for (int from = 0; from < 2; ++from)
            while (auto packet = endpoints_[from]->poll_transmit()) {
                ++sent;
                if (std::bernoulli_distribution(settings_.loss)(random_) || (filter && !filter(from, *packet))) {
                    ++lost;
                    continue;
                }
                Duration delay = settings_.latency;
                if (settings_.jitter.count() > 0)
                    delay += Duration(std::uniform_int_distribution<std::int64_t>(0, settings_.jitter.count())(random_));
                auto queued = through_bottleneck(1 - from, packet->size());
                if (!queued) {
                    ++lost;
                    ++queue_drops[1 - from];
                    continue;
                }
                in_flight_.push({now + delay + *queued, order_++, 1 - from, std::move(*packet)});
            }
    }

private:
    // The time a packet of `size` bytes spends in the bottleneck before `to`, or nothing when it is dropped.
    std::optional<Duration> through_bottleneck(int to, std::size_t size) {
        if (settings_.bottleneck_bytes_per_second <= 0) return Duration{};
        auto per_byte = std::chrono::duration<double>(1.0 / settings_.bottleneck_bytes_per_second);
        Instant& free_at = bottleneck_free_at_[to];
        if (free_at < now) free_at = now;
        double queued_bytes = std::chrono::duration<double>(free_at - now) / per_byte;
        if (queued_bytes + static_cast<double>(size) > static_cast<double>(settings_.bottleneck_queue_bytes))
            return std::nullopt;
        free_at += std::chrono::duration_cast<Duration>(per_byte * static_cast<double>(size));
        return free_at - now;
    }

    struct Datagram {
        Instant at;
        std::uint64_t order;
        int to;
        Bytes bytes;
        bool operator>(const Datagram& other) const { return at != other.at ? at > other.at : order > other.order; }
    };
    Endpoint* endpoints_[2];
    Settings settings_;
    std::mt19937 random_;
    std::uint64_t order_ = 0;
    Instant bottleneck_free_at_[2]{};
    std::priority_queue<Datagram, std::vector<Datagram>, std::greater<>> in_flight_;
};

}  // namespace quillmarsh::rtc::sctp::testing
