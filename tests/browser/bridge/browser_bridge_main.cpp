// Headless Chromium as the viewer of a running host. It takes its grant as the viewer does (a
// connect link, checked with the signed-in account), serves the viewer page and its mailboxes on
// 127.0.0.1, bridges the page's signals onto the host's realtime channel, and prints what the page
// played:
//   quillmarsh_browser_bridge [--height N] [--frames N] [--deadline-ms N] [--screenshot FILE] [--glass] <link>
//   page: {...the page's report...}
//   frames decoded: 412
//   video size: 1920x1080
//   glass to glass: median 38 ms, p95 45 ms, p99 52 ms, 1790 pictures   (with --glass)
//   screenshot: FILE
// --glass has the page read the synthetic picture's bar code from every frame it shows.
// It ends with 0 once the page played `frames` frames, 1 otherwise, 2 for a wrong command line.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "browser.hpp"
#include "grant/connect_link.hpp"
#include "grant/link_check.hpp"
#include "quillmarsh/json/write.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "signal_bridge.hpp"
#include "test_server.hpp"

namespace quillmarsh::tests::browser {
namespace {

using namespace std::chrono_literals;

// Chromium receives FlexFEC-03 only behind these, and offers it as the viewer does.
constexpr std::string_view kFlexFecTrials = "--force-fieldtrials=WebRTC-FlexFEC-03-Advertised/Enabled/WebRTC-FlexFEC-03/Enabled/";
constexpr std::string_view kPage = "viewer";
constexpr std::string_view kBridgeMailbox = "bridge";

struct Arguments {
    std::uint32_t height = 1080;
    std::uint32_t frames = 60;
    std::uint32_t deadline_ms = 20000;
    std::optional<std::string> screenshot;
    bool glass = false;
    std::string link;
};

std::optional<std::uint32_t> number(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

std::optional<Arguments> read_arguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--screenshot" && has_value) {
            a.screenshot = argv[++i];
        } else if (arg == "--glass") {
            a.glass = true;
        } else if ((arg == "--height" || arg == "--frames" || arg == "--deadline-ms") && has_value) {
            auto value = number(argv[++i]);
            if (!value) return std::nullopt;
            (arg == "--height" ? a.height : arg == "--frames" ? a.frames : a.deadline_ms) = *value;
        } else if (!arg.starts_with("--") && a.link.empty()) {
            a.link = arg;
        } else {
            return std::nullopt;
        }
    }
    if (a.link.empty()) return std::nullopt;
    return a;
}

std::string unfinished(const SignalBridge& bridge) {
    std::string why;
    if (auto ended = bridge.host_ended()) why += fmt::format("; the host ended the session ({})", *ended);
    for (const auto& error : bridge.errors()) why += fmt::format("; {}", error);
    return why;
}

int whole(const json::Value& report, std::string_view name) {
    const json::Value* member = report.find(name);
    return member ? static_cast<int>(member->to_double()) : 0;
}

Result<bool> run(const Arguments& a) {
    auto tools = find_browser_tools();
    if (!tools) return fail(std::move(tools.error()));
    tools->chromium_args.emplace_back(kFlexFecTrials);
    auto linked = viewer::grant::parse_connect_link(a.link);
    if (!linked) return fail(std::move(linked.error()));
    auto grant = viewer::grant::check_connect_link(*linked, viewer::grant::live_account_calls());
    if (!grant) return fail(std::move(grant.error()));

    auto server = TestServer::start(QUILLMARSH_BROWSER_PAGES);
    if (!server) return fail(std::move(server.error()));
    auto bridge = SignalBridge::start(**server, std::move(*grant),
                                      {.page_mailbox = std::string(kPage), .bridge_mailbox = std::string(kBridgeMailbox),
                                       .height = a.height});
    if (!bridge) return fail(std::move(bridge.error()));
    quillmarsh::testing::TempDir profile;
    auto browser = Browser::launch(*tools, profile.path(), 30s);
    if (!browser) return fail(std::move(browser.error()));
    const std::string page = (*server)->url(fmt::format("host_session.html?id={0}&me={0}&peer={1}&height={2}&frames={3}&deadline={4}{5}",
                                                        kPage, kBridgeMailbox, a.height, a.frames, a.deadline_ms,
                                                        a.glass ? "&glass=1" : ""));
    if (auto opened = (*browser)->open(page); !opened) return fail(std::move(opened.error()));

    auto report = (*browser)->wait_for(kPage, "result", std::chrono::milliseconds(a.deadline_ms) + 10s);
    if (!report) return fail(fmt::format("the page reported nothing in time{}", unfinished(**bridge)));
    fmt::print("page: {}\n", json::to_text(*report));
    if (text_of(*report, "type") == "pageerror") return fail(fmt::format("the page failed: {}", text_of(*report, "message")));
    fmt::print("frames decoded: {}\n", whole(*report, "framesDecoded"));
    fmt::print("video size: {}x{}\n", whole(*report, "videoWidth"), whole(*report, "videoHeight"));
    if (const json::Value* glass = report->find("glass"); glass && whole(*glass, "samples") > 0) {
        fmt::print("glass to glass: median {} ms, p95 {} ms, p99 {} ms, {} pictures\n", whole(*glass, "p50"), whole(*glass, "p95"),
                   whole(*glass, "p99"), whole(*glass, "samples"));
    }
    if (a.screenshot) {
        if (auto saved = (*browser)->screenshot(kPage, *a.screenshot, 10s); !saved) return fail(std::move(saved.error()));
        fmt::print("screenshot: {}\n", *a.screenshot);
    }
    std::fflush(stdout);
    const json::Value* ok = report->find("ok");
    const bool played = ok && ok->as_bool() && *ok->as_bool();
    if (!played) fmt::print(stderr, "the page did not play {} frames{}\n", a.frames, unfinished(**bridge));
    return played;
}

}  // namespace
}  // namespace quillmarsh::tests::browser

int main(int argc, char** argv) {
    auto arguments = quillmarsh::tests::browser::read_arguments(argc, argv);
    if (!arguments) {
        fmt::print(stderr,
                   "usage: quillmarsh_browser_bridge [--height N] [--frames N] [--deadline-ms N] [--screenshot FILE] [--glass] "
                   "<connect link>\n");
        return 2;
    }
    auto played = quillmarsh::tests::browser::run(*arguments);
    if (!played) {
        fmt::print(stderr, "quillmarsh_browser_bridge: {}\n", played.error().chain_text());
        return 1;
    }
    return *played ? 0 : 1;
}
