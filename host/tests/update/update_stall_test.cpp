// A server that stops sending: the update steps give up on the runtime's clock, not the wall's.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/scoped_env.hpp"
#include "update/signed_entry.hpp"
#include "update/update_check.hpp"
#include "update/update_download.hpp"
#include "update/update_state.hpp"
#include "update/updates_folder.hpp"

namespace quillmarsh::host::update {
namespace {

// Plain HTTP on loopback: answers one request with `head` and `body`, then holds the connection open.
class StallingServer {
public:
    StallingServer(std::string head, std::string body) : StallingServer(std::move(head), std::vector<std::string>{std::move(body)}) {}
    // The pieces are sent one after another with a short pause between them.
    StallingServer(std::string head, std::vector<std::string> pieces) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener_, 4);
        socklen_t length = sizeof(address);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, head = std::move(head), pieces = std::move(pieces)] {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            char request[4096];
            (void)::recv(client, request, sizeof(request), 0);
            (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
            for (const auto& piece : pieces) {
                (void)::send(client, piece.data(), piece.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::close(client);
        });
    }
    ~StallingServer() {
        done_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Runs `task` while another thread moves the virtual clock on in one-second steps until it ends.
template <class T>
T run_while_time_passes(runtime::VirtualClock& clock, runtime::awaitable<T> task) {
    std::atomic<bool> finished{false};
    std::thread mover([&] {
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            clock.advance(std::chrono::seconds(1));
        }
    });
    T result = [&] {
        runtime::Runtime runtime({.worker_threads = 0});
        return runtime.block_on(std::move(task));
    }();
    finished = true;
    mover.join();
    return result;
}

TEST(UpdateStalls, ABodyThatStopsFailsTheDownloadAsNetwork) {
    quillmarsh::testing::TempDir folder;
    const Entry entry = testing::sign(testing::windows_entry("99.0.0", 1000));
    ASSERT_TRUE(save_update_state(State{entry, entry.version, 1, std::nullopt, 0}, folder.path()));
    StallingServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", std::string(400, 'a'));
    host::testing::ScopedEnv base("QUILLMARSH_UPDATE_BASE", server.origin());
    runtime::VirtualClock clock;
    DownloadInputs inputs{"https://unused.example", "windows", false, false, testing::test_anchor(), {}};
    const auto start = runtime::now();
    auto result = run_while_time_passes(clock, run_update_in(std::move(inputs), folder.path()));
    EXPECT_GE(runtime::now() - start, std::chrono::seconds(60)) << "the 60 s chunk wait ran out";
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().reason, "network");
    EXPECT_TRUE(std::filesystem::is_empty(updates_folder(folder.path()))) << "no .part left";
}

TEST(UpdateStalls, ProgressLinesAreAQuarterSecondApartAndTheLastWaitsItsTurn) {
    quillmarsh::testing::TempDir folder;
    std::vector<std::string> pieces(20, std::string(50, 'q'));
    std::string body;
    for (const auto& piece : pieces) body += piece;
    Entry entry = testing::windows_entry("99.0.0", body.size());
    entry.sha256 = crypto::hex(crypto::sha256(crypto::as_bytes(body)));
    entry = testing::sign(entry);
    ASSERT_TRUE(save_update_state(State{entry, entry.version, 1, std::nullopt, 0}, folder.path()));
    StallingServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", pieces);
    host::testing::ScopedEnv base("QUILLMARSH_UPDATE_BASE", server.origin());
    runtime::VirtualClock clock;
    std::vector<std::pair<runtime::Instant, std::uint64_t>> lines;
    DownloadInputs inputs{"https://unused.example", "windows", false, true, testing::test_anchor(),
                          [&lines](const json::Value& line) {
                              lines.emplace_back(runtime::now(), *line.find("progress")->find("received")->as_unsigned());
                          }};
    auto result = run_while_time_passes(clock, run_update_in(std::move(inputs), folder.path()));
    ASSERT_TRUE(result) << result.error().error;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().second, 1000u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_GE(lines[i].first - lines[i - 1].first, std::chrono::milliseconds(250)) << i;
        EXPECT_GT(lines[i].second, lines[i - 1].second) << i;
    }
}

TEST(UpdateStalls, AManifestHeadThatNeverComesFailsTheCheckAsNetwork) {
    quillmarsh::testing::TempDir folder;
    StallingServer server("", "");
    host::testing::ScopedEnv base("QUILLMARSH_UPDATE_BASE", server.origin());
    runtime::VirtualClock clock;
    const auto start = runtime::now();
    auto result = run_while_time_passes(
        clock, check_for_update_in(CheckInputs{"https://unused.example", "windows", false, testing::test_anchor()},
                                   folder.path()));
    EXPECT_GE(runtime::now() - start, std::chrono::seconds(15)) << "the 15 s fetch deadline ran out";
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().reason, "network");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "update.json"));
}

}  // namespace
}  // namespace quillmarsh::host::update
