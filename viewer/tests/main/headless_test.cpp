#include "main/headless.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "quillmarsh/runtime/runtime.hpp"

namespace quillmarsh::viewer::main {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;

// What the fake session does, and what the receiver did to it.
struct Script {
    std::function<void(ports::SessionSink&)> on_connect;
    bool end_on_stop = true;
    std::optional<std::string> refuse;
    std::shared_ptr<ports::SessionSink> sink;
    bool exchange_closed = false;
    bool stopped = false;
};

class FakeSession final : public ports::Session {
public:
    explicit FakeSession(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    void close_exchange() override { script_->exchange_closed = true; }
    void stop() override {
        script_->stopped = true;
        if (script_->end_on_stop) script_->sink->deliver_session_event(ports::event::Ended{"Closed"});
    }

private:
    std::shared_ptr<Script> script_;
};

rt::awaitable<Result<std::unique_ptr<ports::Session>>> fake_connect(std::shared_ptr<Script> script,
                                                                    std::shared_ptr<ports::SessionSink> sink) {
    if (script->refuse) co_return fail(*script->refuse);
    script->sink = sink;
    if (script->on_connect) script->on_connect(*sink);
    co_return std::unique_ptr<ports::Session>(std::make_unique<FakeSession>(script));
}

struct Outcome {
    Result<void> result;
    std::string out;
    rt::Duration took{};
};

rt::awaitable<Result<void>> interrupt_after(rt::Notify interrupted, rt::Duration after) {
    co_await rt::sleep(after);
    interrupted.notify_one();
    co_return Result<void>{};
}

rt::awaitable<Result<void>> receive(std::shared_ptr<Script> script, std::optional<std::filesystem::path> dump,
                                    std::uint64_t seconds, std::optional<rt::Duration> ctrl_c_after, std::string* out) {
    rt::Notify interrupted;
    if (ctrl_c_after) rt::spawn(interrupt_after(interrupted, *ctrl_c_after));
    auto connect = [script](const ports::SessionGrant&, const ports::ConnectOptions&, std::shared_ptr<ports::SessionSink> sink) {
        return fake_connect(script, std::move(sink));
    };
    ports::SessionGrant grant{"dev-1", "Den PC", "s", "wss://r"};
    Print print = [out](std::string_view line) { *out += line; };
    auto receiving = run_headless_connect({}, std::move(grant), std::move(dump), seconds, connect, interrupted, print);
    co_return co_await std::move(receiving);
}

Outcome run(std::shared_ptr<Script> script, std::uint64_t seconds, std::optional<std::filesystem::path> dump = std::nullopt,
        std::optional<rt::Duration> ctrl_c_after = std::nullopt) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    Outcome r{Result<void>{}, "", {}};
    {
        rt::Runtime runtime({.worker_threads = 0});
        const rt::Instant start = rt::now();
        r.result = runtime.block_on(receive(script, std::move(dump), seconds, ctrl_c_after, &r.out));
        r.took = rt::now() - start;
    }
    return r;
}

ports::AccessUnit unit(std::vector<std::vector<std::uint8_t>> nals, bool keyframe) { return {std::move(nals), keyframe}; }

TEST(HeadlessReceiver, StatisticsAndDumpUntilTheTimeIsUp) {
    const auto dump = std::filesystem::temp_directory_path() / ("viewer-dump-" + std::to_string(::getpid()) + ".h264");
    auto script = std::make_shared<Script>();
    script->on_connect = [](ports::SessionSink& sink) {
        sink.deliver_access_unit(unit({{0x67, 1}, {0x68}, {0x65, 2, 3}}, true));
        sink.deliver_access_unit(unit({{0x41}}, false));
        sink.deliver_audio_packet({1, 2}, 0);
        sink.deliver_session_event(ports::event::Stats{{.fps = 60, .kbps = 8000, .losses = 3, .frames_dropped = 1}});
        sink.deliver_session_event(ports::event::Stats{{.fps = 59, .kbps = 7000, .rtt_ms = 12.34, .host_frame_age_ms = 5.0}});
        sink.deliver_session_event(ports::event::Connected{});
    };
    const Outcome r = run(script, 30, dump);
    ASSERT_TRUE(r.result) << r.result.error().chain_text();
    EXPECT_EQ(r.out,
              "connecting to Den PC (dev-1)\n"
              "video 60 fps 8000 kbit/s | rtt - | host frame age - | losses 3 dropped 1 | keyframes 1 | audio packets 1\n"
              "video 59 fps 7000 kbit/s | rtt 12.3 ms | host frame age 5.0 ms | losses 0 dropped 0 | keyframes 1 | audio packets 1\n"
              "Connected\n"
              "ended: Closed\n");
    EXPECT_EQ(r.took, 30s);
    EXPECT_TRUE(script->exchange_closed && script->stopped);
    std::ifstream in(dump, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("\0\0\0\x01\x67\x01\0\0\0\x01\x68\0\0\0\x01\x65\x02\x03\0\0\0\x01\x41", 23));
    std::filesystem::remove(dump);
}

TEST(HeadlessReceiver, EndingCases) {
    struct Row {
        std::string_view name;
        std::uint64_t seconds;
        std::function<void(Script&)> set_up;
        std::optional<rt::Duration> ctrl_c_after;
        rt::Duration took;
        bool stopped;
        std::string_view out_tail;
        std::string_view error = "";  // none: the run succeeds
    };
    // A session that delivers the units and then, when given a reason, ends by itself.
    const auto ending_with = [](std::vector<ports::AccessUnit> units, std::optional<std::string> reason) {
        return [units, reason](Script& s) {
            s.on_connect = [units, reason](ports::SessionSink& sink) {
                for (const auto& u : units) sink.deliver_access_unit(u);
                if (reason) sink.deliver_session_event(ports::event::Ended{*reason});
            };
        };
    };
    const std::vector<ports::AccessUnit> pictures = {unit({{0x65}}, true), unit({{0x41}}, false)};
    const Row rows[] = {
        {"zero seconds", 0, [](Script&) {}, std::nullopt, 0s, true, "ended: Closed\n"},
        {"host busy", 30,
         [](Script& s) {
             s.on_connect = [](ports::SessionSink& sink) {
                 sink.deliver_session_event(ports::event::Ended{"Host busy: Another viewer is connected to this computer."});
             };
         },
         std::nullopt, 0s, false, "ended: Host busy: Another viewer is connected to this computer.\n"},
        {"ctrl-c, session ends at once", 60, [](Script&) {}, 10s, 10s, true, "ended: Closed\n"},
        {"ctrl-c, session never ends", 60, [](Script& s) { s.end_on_stop = false; }, 10s, 13s, true, "(dev-1)\n"},
        {"no limit", std::numeric_limits<std::uint64_t>::max(), [](Script&) {}, 1h, 1h, true, "ended: Closed\n"},
        {"the host ended it after pictures", 30, ending_with(pictures, "The host ended the session"), std::nullopt, 0s,
         false, "ended: The host ended the session\n"},
        {"the time ran out without a picture", 30, ending_with({unit({{0x41}}, false)}, std::nullopt), std::nullopt, 30s,
         true, "ended: Closed\n", "no picture arrived in 30 s"},
        {"the host never answered", 30, ending_with({}, "The host did not answer in time"), std::nullopt, 0s, false,
         "ended: The host did not answer in time\n", "the session ended: The host did not answer in time"},
        {"the path was lost after pictures", 30, ending_with(pictures, "No network path to the host"), std::nullopt, 0s,
         false, "ended: No network path to the host\n", "the session ended: No network path to the host"},
        {"the connection closed after pictures", 30,
         ending_with(pictures, "Connection closed: the host did not answer the reconnect (it may have restarted)"),
         std::nullopt, 0s, false, "(it may have restarted)\n",
         "the session ended: Connection closed: the host did not answer the reconnect (it may have restarted)"},
    };
    for (const Row& row : rows) {
        auto script = std::make_shared<Script>();
        row.set_up(*script);
        const Outcome r = run(script, row.seconds, std::nullopt, row.ctrl_c_after);
        EXPECT_EQ(r.result ? "" : r.result.error().chain_text(), row.error) << row.name;
        EXPECT_EQ(r.took, row.took) << row.name;
        EXPECT_EQ(script->stopped, row.stopped) << row.name;
        EXPECT_TRUE(r.out.starts_with("connecting to Den PC (dev-1)\n")) << row.name;
        EXPECT_TRUE(r.out.ends_with(row.out_tail)) << row.name << ": " << r.out;
    }
}

TEST(HeadlessReceiver, FailuresEndTheRun) {
    auto refused = std::make_shared<Script>();
    refused->refuse = "could not open signaling: refused";
    const Outcome r = run(refused, 5);
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error().chain_text(), "could not open signaling: refused");

    auto script = std::make_shared<Script>();
    const Outcome bad_dump = run(script, 5, std::filesystem::path("/nonexistent-folder/out.h264"));
    ASSERT_FALSE(bad_dump.result);
    EXPECT_EQ(bad_dump.result.error().chain_text(), "No such file or directory (os error 2)");
    EXPECT_EQ(bad_dump.out, "");
}

TEST(HeadlessReceiver, DeadlineBeyondTheClockMeansNoLimit) {
    const rt::Instant start{};
    EXPECT_EQ(deadline_after(start, 5), start + 5s);
    EXPECT_EQ(deadline_after(start, std::numeric_limits<std::uint64_t>::max()), std::nullopt);
    EXPECT_EQ(deadline_after(rt::Instant::max() - 1s, 2), std::nullopt);
    EXPECT_EQ(deadline_after(rt::Instant::max() - 2s, 1), rt::Instant::max() - 1s);
}

}  // namespace
}  // namespace quillmarsh::viewer::main
