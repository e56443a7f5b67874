#pragma once

// quillmarsh-host paired with the local backend and quillmarsh-client in its session window on a
// private Xvfb, all inside a private network namespace: the fixture the window tests share.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/http/client.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/stun_responder.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "signal/sign_in.hpp"

namespace quillmarsh {

inline std::string text_of(const std::filesystem::path& path) { return read_file(path).value_or(""); }

class SessionWindowTest : public ::testing::Test {
protected:
    // Entered once, before any thread starts: backend, STUN responder, host, X server and client all live in it.
    static std::optional<std::string>& skip_reason() {
        static std::optional<std::string> reason = []() -> std::optional<std::string> {
            if (auto isolated = test_support::enter_private_network(); !isolated) {
                return fmt::format("no private network: {}", isolated.error().chain_text());
            }
            return std::nullopt;
        }();
        return reason;
    }

    static void SetUpTestSuite() { skip_reason(); }

    void SetUp() override {
        if (skip_reason()) GTEST_SKIP() << *skip_reason();
        if (auto display = test_support::Xvfb::start(1280, 800)) xvfb = std::make_unique<test_support::Xvfb>(std::move(*display));
        if (!xvfb) GTEST_SKIP() << "Xvfb did not start";
        auto started = local_backend::LocalBackend::start({});
        ASSERT_TRUE(started) << started.error().chain_text();
        backend = std::move(*started);
        auto responder = test_support::StunResponder::start("127.0.0.1:0");
        ASSERT_TRUE(responder) << responder.error().chain_text();
        stun = std::move(*responder);
        // The client's stores; this process signs in through them too.
        for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
                 {"HOME", dir.path().string()},
                 {"XDG_DATA_HOME", (dir.path() / "data").string()},
                 {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                 {"QUILLMARSH_TEST_ORIGIN", backend->origin()},
                 {"QUILLMARSH_TEST_CA_FILE", backend->ca_path().string()},
                 {"QUILLMARSH_DISABLE_HEVC", "1"},
                 // The default STUN servers have no name in this network.
                 {"QUILLMARSH_STUN_URLS", stun->url()}}) {
            ::setenv(name, value.c_str(), 1);
        }
        environment = test_support::host_environment(*backend, dir.path() / "host", events.path(), stun->url());
        environment["QUILLMARSH_SYNTHETIC"] = "1";
    }

    std::string https_post(const std::string& path, const std::string& body) {
        auto client = http::Client::create({.total_limit = std::chrono::seconds(5), .ca_file = backend->ca_path()}).value();
        auto answer = client.post(backend->origin() + path, "application/json", body);
        if (!answer || answer->status != 200 || !answer->body) return "";
        return *answer->body;
    }

    // The browser half of a sign-in: the link its 302 hands to the client.
    std::string signed_in_link() {
        const auto address = viewer::signal::begin_sign_in("Studio");
        if (!address) return "";
        auto client = http::Client::create({.total_limit = std::chrono::seconds(5), .ca_file = backend->ca_path()}).value();
        const auto answer = client.get(*address);
        if (!answer) return "";
        for (const auto& [name, value] : answer->headers) {
            if (name == "location" || name == "Location") return value;
        }
        return "";
    }

    // A paired host, running until the stop event is set.
    std::unique_ptr<test_support::ChildProcess> start_host() {
        auto paired = test_support::pair_host(QUILLMARSH_HOST_PROGRAM, *backend, environment);
        EXPECT_TRUE(paired) << paired.error().chain_text();
        if (!paired) return nullptr;
        device = std::move(*paired);
        auto host = std::make_unique<test_support::ChildProcess>(QUILLMARSH_HOST_PROGRAM, std::vector<std::string>{"run", "--background"},
                                                                 test_support::environment_entries(environment));
        EXPECT_TRUE(test_support::eventually(
            [&] { return backend->realtime()->hub().subscribers("realtime:" + device.signaling_channel) == 1u; }, std::chrono::seconds(15)))
            << "the host did not join its channel";
        return host;
    }

    // A signed-in client's connect link for the paired host.
    std::string connect_link() {
        const auto sign_in = test_support::run_program(QUILLMARSH_CLIENT_PROGRAM, {signed_in_link()}, {"DISPLAY="});
        EXPECT_EQ(sign_in.exit_code, 0) << sign_in.error_output << client_log();
        const auto answer = json::parse(https_post("/_test/connect-links", R"({"deviceId":")" + device.id + R"("})"));
        if (!answer || !answer->find("link") || !answer->find("link")->as_string()) return "";
        return *answer->find("link")->as_string();
    }

    std::string client_log() const { return text_of(dir.path() / "data" / "Quillmarsh" / "logs" / "client.log"); }

    testing::TempDir dir;
    testing::TempDir events;
    std::unique_ptr<test_support::Xvfb> xvfb;
    std::unique_ptr<local_backend::LocalBackend> backend;
    std::unique_ptr<test_support::StunResponder> stun;
    test_support::HostEnvironment environment;
    local_backend::Device device;
};

}  // namespace quillmarsh
