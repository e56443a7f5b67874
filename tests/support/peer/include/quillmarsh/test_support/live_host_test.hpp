#pragma once

// The set-up of end-to-end tests that run the real quillmarsh-host: the process enters a private
// network before any thread starts (the host gathers no loopback candidates; where no network can be
// made, every test is skipped), and each test gets a local backend, a loopback STUN responder and the
// host's environment pointing at both, with the synthetic display; the host paired, run and stopped.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/stun_responder.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::test_support {

// A file's whole text, empty when it cannot be read.
inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// How many times `part` stands in `text`, apart: a log's lines of a kind.
inline std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// ASAN_OPTIONS that send a program's sanitizer reports to files named from `prefix`: the programs'
// standard error goes nowhere, and a report lost there hides why a program failed.
inline std::string sanitizer_options(const std::filesystem::path& prefix) {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return fmt::format("{}{}log_path={}", inherited ? inherited : "", inherited ? ":" : "", prefix.string());
}

// The reports written under `prefix`, empty when all went well.
inline std::string sanitizer_reports(const std::filesystem::path& prefix) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path())) {
        if (entry.path().filename().string().starts_with(prefix.filename().string())) all += file_text(entry.path());
    }
    return all;
}

class LiveHostTest : public ::testing::Test {
protected:
    static std::optional<std::string>& skip_reason() {
        static std::optional<std::string> reason = []() -> std::optional<std::string> {
            if (auto isolated = enter_private_network(); !isolated) {
                return fmt::format("no private network: {}", isolated.error().chain_text());
            }
            return std::nullopt;
        }();
        return reason;
    }

    static void SetUpTestSuite() { skip_reason(); }

    void SetUp() override {
        if (skip_reason()) GTEST_SKIP() << *skip_reason();
        auto started = local_backend::LocalBackend::start(backend_options());
        ASSERT_TRUE(started) << started.error().chain_text();
        backend = std::move(*started);
        auto responder = StunResponder::start("127.0.0.1:0");
        ASSERT_TRUE(responder) << responder.error().chain_text();
        stun = std::move(*responder);
        std::filesystem::create_directories(host_folder());
        environment = host_environment(*backend, host_folder(), events.path(), stun->url());
        environment["QUILLMARSH_SYNTHETIC"] = "1";
        environment["ASAN_OPTIONS"] = sanitizer_options(folder.path() / "sanitizer");
    }

    // What the sanitizers reported on the host's processes, empty when all went well.
    std::string host_sanitizer_reports() const { return sanitizer_reports(folder.path() / "sanitizer"); }
    // The host's log, then what the sanitizers reported on its processes.
    std::string host_log() const { return file_text(host_folder() / "host.log") + host_sanitizer_reports(); }

    // Pairs the host (`device`), then runs it.
    void start_host(const std::filesystem::path& program) {
        auto paired = pair_host(program, *backend, environment);
        ASSERT_TRUE(paired) << paired.error().chain_text();
        device = std::move(*paired);
        run_host(program);
    }
    // Runs the paired host in the background (`host`) and waits until it joined its channel.
    void run_host(const std::filesystem::path& program) {
        host = std::make_unique<ChildProcess>(program, std::vector<std::string>{"run", "--background"},
                                              environment_entries(environment));
        ASSERT_TRUE(eventually([&] { return host_on_channel(); })) << "the host did not join its channel\n" << host_log();
    }
    // The paired host alone is on its signalling channel.
    bool host_on_channel() const {
        return backend->realtime()->hub().subscribers("realtime:" + device->signaling_channel) == 1u;
    }
    // Sets the host's stop event; it is to end with 0.
    void stop_host() {
        ASSERT_TRUE(host);
        EXPECT_TRUE(eventually([&] { return set_host_stop_event(events.path()); }));
        auto ended = std::async(std::launch::async, [&] { return host->wait(); });
        if (ended.wait_for(quillmarsh::testing::kEventDeadline) != std::future_status::ready) {
            ::kill(host->pid(), SIGKILL);
            ADD_FAILURE() << "the stop event did not end the host";
        }
        EXPECT_EQ(ended.get(), 0) << host_log();
    }

    // How the test's backend starts.
    virtual local_backend::Options backend_options() const { return {}; }

    // The host's configuration folder, where it writes host.log.
    virtual std::filesystem::path host_folder() const { return folder.path(); }

    quillmarsh::testing::TempDir folder;
    quillmarsh::testing::TempDir events;
    std::unique_ptr<local_backend::LocalBackend> backend;
    std::unique_ptr<StunResponder> stun;
    HostEnvironment environment;
    std::optional<local_backend::Device> device;
    std::unique_ptr<ChildProcess> host;
};

}  // namespace quillmarsh::test_support
