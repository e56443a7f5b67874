#include "main/dispatch.hpp"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "quillmarsh/runtime/runtime.hpp"

namespace quillmarsh::viewer::main {
namespace {

// Fake services that record what the program body asked of them.
struct Calls {
    std::vector<std::string> log;
    std::optional<ports::ConnectOptions> window_options;
    std::optional<ports::SessionGrant> window_grant;
    bool hevc_works = true;
    bool sign_in_ok = true;
    std::string session_id = "s-1";
    std::string realtime_url = "wss://realtime.example/socket";
};

class SessionThatEnds final : public ports::Session {
public:
    void close_exchange() override {}
    void stop() override {}
};

runtime::awaitable<Result<std::unique_ptr<ports::Session>>> ends_at_once(std::shared_ptr<ports::SessionSink> sink) {
    sink->deliver_session_event(ports::event::Ended{"The host ended the session"});
    co_return std::unique_ptr<ports::Session>(std::make_unique<SessionThatEnds>());
}

ports::StartServices fake_services(Calls& calls) {
    return ports::StartServices{
        .finish_sign_in = [&calls](std::string_view link) -> Result<void> {
            calls.log.push_back("finish_sign_in " + std::string(link));
            if (!calls.sign_in_ok) return fail(Error("state mismatch").context("could not finish signing in"));
            return {};
        },
        .parse_connect_link = [&calls](std::string_view link) -> Result<ports::SessionGrant> {
            calls.log.push_back("parse " + std::string(link));
            if (!link.starts_with("quillmarsh://connect?")) return fail("not a connect link");
            return ports::SessionGrant{.device_id = "dev-1", .name = "Den PC", .session_id = calls.session_id,
                                      .realtime_url = calls.realtime_url};
        },
        .check_connect_link = [&calls](ports::SessionGrant grant) -> Result<ports::SessionGrant> {
            calls.log.push_back("check");
            grant.name = "checked";
            return grant;
        },
        .probe_hevc_decoder = [&calls] {
            calls.log.push_back("probe");
            return calls.hevc_works;
        },
        .selftest_decode = [&calls](const std::filesystem::path& in, const std::filesystem::path& out) -> Result<void> {
            calls.log.push_back("selftest " + in.string() + " " + out.string());
            return {};
        },
        .run_viewer_window = [&calls](std::unique_ptr<runtime::Runtime>, std::optional<ports::SessionGrant> grant,
                                      ports::ConnectOptions options) -> Result<void> {
            calls.log.push_back("window");
            calls.window_grant = std::move(grant);
            calls.window_options = options;
            return {};
        },
        .connect_session = [&calls](const ports::SessionGrant& grant, const ports::ConnectOptions&,
                                    std::shared_ptr<ports::SessionSink> sink) {
            calls.log.push_back("connect " + grant.name);
            return ends_at_once(std::move(sink));
        },
    };
}

// The outcome and the calls, with `stdin_text` on the link pipe.
std::pair<std::string, Calls> dispatch(std::vector<std::string> arguments, Calls calls = {}, std::string stdin_text = "") {
    auto parsed = parse_viewer_command_line(arguments);
    EXPECT_TRUE(std::holds_alternative<Cli>(parsed));
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    (void)!::write(fds[1], stdin_text.data(), stdin_text.size());
    ::close(fds[1]);
    auto services = fake_services(calls);
    auto result = run_selected(std::get<Cli>(parsed), services, fds[0]);
    ::close(fds[0]);
    return {result ? "ok" : "error: " + result.error().chain_text(), std::move(calls)};
}

std::string joined(const std::vector<std::string>& log) {
    std::string out;
    for (const auto& line : log) out += (out.empty() ? "" : " | ") + line;
    return out;
}

TEST(Dispatch, WhatRunsForEachCommandLine) {
    const std::string link = "quillmarsh://connect?device=dev-1";
    struct Row {
        std::vector<std::string> arguments;
        std::string stdin_text;
        std::string outcome;
        std::string calls;
    };
    const Row rows[] = {
        {{}, "", "ok", "probe | window"},
        {{"--selftest-decode", "clip.h264", "--headless", "3"}, "", "ok", "selftest clip.h264 clip.ppm"},
        {{"--selftest-decode", "clip"}, "", "ok", "selftest clip clip.ppm"},
        {{"--headless", "30"}, "", "error: pass a quillmarsh:// connect link", ""},
        {{"--probe", "30"}, "", "error: pass a quillmarsh:// connect link", "probe"},
        {{link}, "", "ok", "probe | parse " + link + " | check | window"},
        {{"--home-grant-stdin"}, " " + link + "\r\n", "ok", "probe | parse " + link + " | window"},
        {{"--link-stdin", "ignored"}, link + "\n", "ok", "probe | parse " + link + " | check | window"},
        {{"--link-stdin"}, "", "error: not a connect link", "probe | parse "},
        {{"--headless", "0", link}, "", "ok", "parse " + link + " | check | connect checked"},
        {{"quillmarsh://signed-in?code=1&state=2"}, "", "ok", "probe | finish_sign_in quillmarsh://signed-in?code=1&state=2"},
        {{"--headless", "5", "quillmarsh://signed-in?code=1"}, "", "ok", "finish_sign_in quillmarsh://signed-in?code=1"},
        {{"quillmarsh://Signed-in?code=1"}, "", "error: not a connect link", "probe | parse quillmarsh://Signed-in?code=1"},
    };
    for (const Row& row : rows) {
        auto [outcome, calls] = dispatch(row.arguments, {}, row.stdin_text);
        EXPECT_EQ(outcome, row.outcome) << joined(row.arguments);
        EXPECT_EQ(joined(calls.log), row.calls) << joined(row.arguments);
    }
}

TEST(Dispatch, GrantChecks) {
    const std::string link = "quillmarsh://connect?device=dev-1";
    Calls long_id;
    long_id.session_id = std::string(65, 's');
    EXPECT_EQ(dispatch({link}, long_id).first, "error: session id too long");
    Calls longest_id;
    longest_id.session_id = std::string(64, 's');
    EXPECT_EQ(dispatch({link}, longest_id).first, "ok");
    Calls relative;
    relative.realtime_url = "/realtime/v1";
    EXPECT_EQ(dispatch({link}, relative).first, "error: invalid realtime URL: relative URL without a base");
    // A scheme alone does not make a URL: the host must be one too.
    Calls spaced_host;
    spaced_host.realtime_url = "https://exa mple";
    EXPECT_EQ(dispatch({link}, spaced_host).first, "error: invalid realtime URL: invalid domain character");
    Calls refused;
    refused.sign_in_ok = false;
    EXPECT_EQ(dispatch({"quillmarsh://signed-in?x"}, refused).first, "error: could not finish signing in: state mismatch");
}

TEST(Dispatch, OptionsReachTheWindow) {
    auto [outcome, calls] = dispatch({"--fps", "30", "--height", "720", "--bitrate-kbps", "5000", "--bind", "127.0.0.1:0",
                                      "--viewer-display", "1470x956@2@60"});
    ASSERT_EQ(outcome, "ok");
    ASSERT_TRUE(calls.window_options);
    EXPECT_FALSE(calls.window_grant);
    const ports::ConnectOptions& o = *calls.window_options;
    EXPECT_EQ(o.max_fps, 30u);
    EXPECT_EQ(o.max_height, 720u);
    EXPECT_EQ(o.stream_height, 720u);
    EXPECT_EQ(o.bitrate_kbps, 5000u);
    EXPECT_EQ(o.bind, "127.0.0.1:0");
    EXPECT_EQ(o.viewer_display, (ports::ViewerDisplay{1470, 956, 2.0, 60}));
    EXPECT_TRUE(o.hevc);

    ::setenv("QUILLMARSH_DISABLE_HEVC", "", 1);
    auto [disabled, disabled_calls] = dispatch({});
    ::unsetenv("QUILLMARSH_DISABLE_HEVC");
    EXPECT_EQ(joined(disabled_calls.log), "window");
    EXPECT_FALSE(disabled_calls.window_options->hevc);
}

}  // namespace
}  // namespace quillmarsh::viewer::main
