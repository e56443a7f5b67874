#pragma once

// quillmarsh-client's session window against a running quillmarsh-host: the shared live-host set-up,
// a private Xvfb for the client's window, the client's stores in the test's folder, and a signed-in
// client's connect link for the paired host.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/http/client.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "signal/sign_in.hpp"

namespace quillmarsh::test_support {

class SessionWindowTest : public LiveHostTest {
protected:
    // The client's display.
    static constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

    std::filesystem::path host_folder() const override { return folder.path() / "host"; }

    void SetUp() override {
        LiveHostTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (auto display = Xvfb::start(kScreenWidth, kScreenHeight)) xvfb = std::make_unique<Xvfb>(std::move(*display));
        if (!xvfb) GTEST_SKIP() << "Xvfb did not start";
        // The client's stores; this process signs in through them too.
        for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
                 {"HOME", folder.path().string()},
                 {"XDG_DATA_HOME", (folder.path() / "data").string()},
                 {"XDG_CONFIG_HOME", (folder.path() / "config").string()},
                 {"QUILLMARSH_TEST_ORIGIN", backend->origin()},
                 {"QUILLMARSH_TEST_CA_FILE", backend->ca_path().string()},
                 {"QUILLMARSH_DISABLE_HEVC", "1"},
                 {"QUILLMARSH_STUN_URLS", stun->url()}}) {
            ::setenv(name, value.c_str(), 1);
        }
    }

    // A paired host, running until the stop event is set.
    std::unique_ptr<ChildProcess> start_host() {
        auto paired = pair_host(QUILLMARSH_HOST_PROGRAM, *backend, environment);
        EXPECT_TRUE(paired) << paired.error().chain_text();
        if (!paired) return nullptr;
        device = std::move(*paired);
        auto host = std::make_unique<ChildProcess>(QUILLMARSH_HOST_PROGRAM, std::vector<std::string>{"run", "--background"},
                                                   environment_entries(environment));
        EXPECT_TRUE(eventually(
            [&] { return backend->realtime()->hub().subscribers("realtime:" + device.signaling_channel) == 1u; },
            std::chrono::seconds(15)))
            << "the host did not join its channel";
        return host;
    }

    // A signed-in client's connect link for the paired host.
    std::string connect_link() {
        const auto sign_in = run_program(QUILLMARSH_CLIENT_PROGRAM, {signed_in_link()}, {"DISPLAY="});
        EXPECT_EQ(sign_in.exit_code, 0) << sign_in.error_output << client_log();
        const auto answer = json::parse(https_post("/_test/connect-links", R"({"deviceId":")" + device.id + R"("})"));
        if (!answer || !answer->find("link") || !answer->find("link")->as_string()) return "";
        return *answer->find("link")->as_string();
    }

    std::filesystem::path client_folder() const { return folder.path() / "data" / "Quillmarsh"; }
    std::string client_log() const { return read_file(client_folder() / "logs" / "client.log").value_or(""); }
    std::string host_log() const { return read_file(host_folder() / "host.log").value_or(""); }

    std::unique_ptr<Xvfb> xvfb;
    local_backend::Device device;

private:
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
};

}  // namespace quillmarsh::test_support
