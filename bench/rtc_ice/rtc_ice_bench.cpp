// Connection set-up between two agents on loopback, and STUN connectivity checks answered per second.
#include <benchmark/benchmark.h>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/rtc/ice/driver.hpp"
#include "quillmarsh/rtc/testing/loopback_agents.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::rtc::ice {
namespace {

// From binding two drivers on 127.0.0.1 to both agents connected, candidates trickled at once.
runtime::awaitable<void> loopback_setup(benchmark::State* state) {
    for (auto _ : *state) {
        testing::LoopbackPeer a, b;
        const auto start = std::chrono::steady_clock::now();
        auto started = co_await testing::start_pair(a, b, testing::loopback_config(true), testing::loopback_config(false));
        if (!started) {
            state->SkipWithError(started.error().chain_text().c_str());
            co_return;
        }
        while (!(a.connected() && b.connected())) co_await runtime::sleep(std::chrono::microseconds(100));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state->SetIterationTime(std::chrono::duration<double>(elapsed).count());
        co_await a.close();
        co_await b.close();
    }
}

void BM_LoopbackSetup(benchmark::State& state) {
    runtime::Runtime runtime({.worker_threads = 0});
    runtime.block_on(loopback_setup(&state));
}
BENCHMARK(BM_LoopbackSetup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// A controlled agent answering binding requests: parse, integrity check, response with integrity and fingerprint.
void BM_StunChecksAnswered(benchmark::State& state) {
    AgentConfig config;
    config.credentials = Credentials{"local", "localpasswordlocalpassword"};
    Agent agent(config);
    Instant now = std::chrono::steady_clock::now();
    auto local = *net::SocketAddress::parse("127.0.0.1:5000");
    auto remote = *net::SocketAddress::parse("127.0.0.2:6000");
    agent.add_socket({1, local, {local.ip}}, now);
    agent.set_remote_credentials({"remote", "remotepasswordremotepassword"}, now);
    std::vector<Bytes> requests;
    for (int i = 0; i < 1024; ++i) {
        auto request = stun::Message::request(stun::Method::Binding);
        request.add_text(stun::attr::kUsername, "local:remote")
            .add_u32(stun::attr::kPriority, 1845501695)
            .add_u64(stun::attr::kIceControlling, 1);
        requests.push_back(request.encode(crypto::as_bytes("localpasswordlocalpassword"), true));
    }
    std::size_t i = 0;
    std::size_t answered = 0;
    for (auto _ : state) {
        agent.handle_packet(1, remote, requests[i++ % requests.size()], now);
        while (auto t = agent.poll_transmit()) answered += t->destination == remote;
        while (agent.poll_event()) {
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["answered"] = static_cast<double>(answered);
}
BENCHMARK(BM_StunChecksAnswered);

// The requester's half: a check encoded with integrity and fingerprint, parsed and verified.
void BM_StunCheckEncodeParseVerify(benchmark::State& state) {
    auto key = crypto::as_bytes("remotepasswordremotepassword");
    for (auto _ : state) {
        auto request = stun::Message::request(stun::Method::Binding);
        request.add_text(stun::attr::kUsername, "remote:local").add_u32(stun::attr::kPriority, 1).add_u64(stun::attr::kIceControlled, 2);
        auto bytes = request.encode(key, true);
        auto parsed = stun::Message::parse(bytes);
        benchmark::DoNotOptimize(parsed && parsed->verify_integrity(key));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_StunCheckEncodeParseVerify);

}  // namespace
}  // namespace quillmarsh::rtc::ice

BENCHMARK_MAIN();
