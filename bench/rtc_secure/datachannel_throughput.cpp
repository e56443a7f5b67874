// Data channel throughput between two of our stacks over an in-memory path, and the CPU it costs.
// Virtual time: the figures are what the CPU can push, not what a real path would allow.
#include <benchmark/benchmark.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/datachannel/testing/secure_stack.hpp"
#include "quillmarsh/rtc/testing/sim_link.hpp"

namespace {

using namespace quillmarsh::rtc;
using namespace std::chrono_literals;

constexpr std::size_t kMessageSize = 64 * 1024;
constexpr int kMessagesPerRound = 16;  // 1 MiB per round

template <class Stack>
struct Pair {
    Stack sender;
    Stack receiver;
    testing::SimLink<Stack> path;
    datachannel::ChannelId channel = 0;
    std::size_t received = 0;

    template <class... A>
    Pair(typename testing::SimLink<Stack>::Settings settings, Stack a, Stack b)
        : sender(std::move(a)), receiver(std::move(b)), path(sender, receiver, settings) {}

    datachannel::Endpoint& tx() { return endpoint(sender); }
    datachannel::Endpoint& rx() { return endpoint(receiver); }
    static datachannel::Endpoint& endpoint(datachannel::testing::SecureStack& s) { return s.endpoint; }
    static datachannel::Endpoint& endpoint(datachannel::Endpoint& e) { return e; }

    void drain() {
        while (auto e = rx().poll_event())
            if (std::holds_alternative<datachannel::ChannelMessage>(*e)) ++received;
        while (tx().poll_event()) {
        }
    }

    bool open() {
        channel = *tx().create_channel({"exchange"});
        int opened = 0;
        return path.run_until([&] {
            while (auto e = rx().poll_event()) opened += std::holds_alternative<datachannel::ChannelOpen>(*e);
            while (tx().poll_event()) {
            }
            return opened == 1;
        });
    }

    bool round(const std::vector<std::uint8_t>& message) {
        std::size_t target = received + kMessagesPerRound;
        for (int i = 0; i < kMessagesPerRound; ++i)
            if (!tx().send_binary(channel, message)) return false;
        return path.run_until([&] {
            drain();
            return received == target;
        });
    }
};

datachannel::EndpointConfig endpoint_config(bool client) {
    datachannel::EndpointConfig config;
    config.dtls_client = client;
    config.association.side = client ? sctp::Side::Client : sctp::Side::Server;
    config.association.max_receive_buffer = 4 * 1024 * 1024;
    return config;
}

template <class P>
void run(benchmark::State& state, P& pair) {
    std::vector<std::uint8_t> message(kMessageSize, 0x42);
    if (!pair.open()) {
        state.SkipWithError("channel did not open");
        return;
    }
    for (auto _ : state)
        if (!pair.round(message)) {
            state.SkipWithError("transfer stalled");
            return;
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMessagesPerRound * kMessageSize);
}

void quiet() {
    quillmarsh::log::install(quillmarsh::log::Filter(quillmarsh::log::Level::Error),
                             quillmarsh::log::console_sink(quillmarsh::log::Destination::Stderr, false));
}

// Through DTLS and SCTP, as two peer connections would run it; the argument is the loss in per mille.
void BM_DataChannelOverDtls(benchmark::State& state) {
    quiet();
    auto a = *dtls::Certificate::generate();
    auto b = *dtls::Certificate::generate();
    using Stack = datachannel::testing::SecureStack;
    Pair<Stack> pair({static_cast<double>(state.range(0)) / 1000.0, 1ms, {}, 1},
                     Stack(dtls::Role::Client, a, b->fingerprint(), endpoint_config(true)),
                     Stack(dtls::Role::Server, b, a->fingerprint(), endpoint_config(false)));
    pair.sender.start(pair.path.now);
    pair.receiver.start(pair.path.now);
    run(state, pair);
}
BENCHMARK(BM_DataChannelOverDtls)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

// The same without DTLS, to show what encryption costs.
void BM_DataChannelPlainSctp(benchmark::State& state) {
    quiet();
    Pair<datachannel::Endpoint> pair({0.0, 1ms, {}, 1}, datachannel::Endpoint(endpoint_config(true)),
                                     datachannel::Endpoint(endpoint_config(false)));
    pair.sender.connect(pair.path.now);
    pair.receiver.connect(pair.path.now);
    run(state, pair);
}
BENCHMARK(BM_DataChannelPlainSctp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
