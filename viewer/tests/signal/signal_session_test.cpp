#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/realtime/payload_seal.hpp"
#include "quillmarsh/realtime/sealed_records.hpp"
#include "quillmarsh/realtime/testing/fake_websocket.hpp"
#include "quillmarsh/records/payload.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "signal/signal_session.hpp"

namespace quillmarsh::viewer::signal {
namespace {

using namespace std::chrono_literals;
using realtime::testing::FakeConnector;
namespace sig = records::signal;

const std::array<std::uint8_t, 32> kKey{5, 4, 3};

class RecordingSink final : public ports::SessionSink {
public:
    void deliver_access_unit(ports::AccessUnit) override {}
    void deliver_audio_packet(std::vector<std::uint8_t>, std::uint16_t) override {}
    void deliver_session_event(ports::SessionEvent event) override {
        if (auto* ended = std::get_if<ports::event::Ended>(&event)) endings.push_back(ended->reason);
    }
    void deliver_control_message(records::ControlMessage) override {}
    void report_unreachable(std::string) override {}
    std::vector<std::string> endings;
};

std::string host_says(const records::SignalMessage& message) {
    const auto sealed = realtime::seal_payload(kKey, records::write_signal_payload(message, 1)).value();
    return fmt::format(R"({{"event":"broadcast","topic":"realtime:ch","payload":{{"event":"signal","payload":{}}}}})",
                       json::to_text(realtime::write_envelope("s1", sealed)));
}

runtime::awaitable<void> host_side(std::shared_ptr<FakeConnector> connector, std::optional<std::string> answer) {
    co_await runtime::sleep(1ms);
    connector->servers.at(0).send_text(R"({"event":"phx_reply","topic":"realtime:ch","payload":{"status":"ok"}})");
    co_await runtime::sleep(1s);
    if (answer) connector->servers.at(0).send_text(*answer);
}

runtime::awaitable<void> session(std::shared_ptr<FakeConnector> connector, std::optional<std::string> answer,
                                 std::shared_ptr<RecordingSink> sink, runtime::Duration& took) {
    auto serving = host_side(connector, std::move(answer));
    auto server = runtime::spawn(std::move(serving));
    const ports::SessionGrant grant{.session_id = "s1", .channel = "ch", .ticket = "tk", .key = base64::encode(kKey),
                                    .realtime_url = "https://rt.example", .anon_key = "anon"};
    const runtime::Instant start = runtime::now();
    auto running = run_signal_session(connector, grant, sink);
    auto ran = co_await std::move(running);
    took = runtime::now() - start;
    EXPECT_TRUE(ran) << ran.error().chain_text();
}

TEST(SignalSessionStandIn, SaysHelloAndEndsAsTheHostAnswers) {
    struct Case {
        std::optional<std::string> answer;
        std::string ending;
        bool waited_25s;
    } cases[] = {
        {host_says(sig::Busy{.from = "host", .session_id = "s1", .reason = "Another viewer is connected to this computer."}),
         "Host busy: Another viewer is connected to this computer.", false},
        {host_says(sig::Bye{.from = "host", .session_id = "s1"}), "The host ended the session", false},
        {std::nullopt, "The host did not answer in time", true},
    };
    for (const auto& c : cases) {
        runtime::VirtualClock clock;
        clock.set_auto_advance(true);
        runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
        auto connector = std::make_shared<FakeConnector>();
        auto sink = std::make_shared<RecordingSink>();
        runtime::Duration took{};
        rt.block_on(session(connector, c.answer, sink, took));
        EXPECT_EQ(sink->endings, std::vector<std::string>{c.ending});
        EXPECT_EQ(took >= 25s, c.waited_25s) << c.ending;
        std::vector<std::string> events;
        for (const auto& frame : connector->servers.at(0).written()) {
            const auto value = json::parse(frame).value();
            if (*value.find("event")->as_string() == "broadcast") events.push_back("broadcast");
        }
        EXPECT_EQ(events.size(), 2u) << c.ending;  // the sealed hello and the bye
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::signal
