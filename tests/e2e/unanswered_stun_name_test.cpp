// quillmarsh-client --headless and quillmarsh-host run, both told to use a STUN server by a name that
// the name server they are given does not answer (a network without internet, where DNS stays
// silent): the first pictures must come while the name is still unanswered, and once it resolves its
// server-reflexive candidate still trickles out. The test's own name server, reached through a
// resolv.conf of this thread's mount namespace, holds the name's questions until the test lets go.

#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quillmarsh/test_support/headless_viewer_test.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kStunName = "stun.quillmarsh.test";

// A name server on 127.0.0.1:53 that answers every name with "no such name" at once, except one,
// whose questions it keeps unanswered until release(); from then on that name is `answer`.
class HeldNameServer {
public:
    HeldNameServer(std::string name, std::array<std::uint8_t, 4> answer) : name_(std::move(name)), answer_(answer) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(53);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        if (bound_) thread_ = std::thread([this] { serve(); });
    }
    ~HeldNameServer() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (socket_ >= 0) ::close(socket_);
    }

    bool bound() const { return bound_; }
    int questions_held() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(held_.size());
    }
    // Answers the questions held so far and every later one.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        for (const auto& question : held_) answer(question);
    }

private:
    struct Question {
        std::vector<std::uint8_t> bytes;
        sockaddr_in from{};
        std::size_t question_end = 0;
        std::uint16_t type = 0;
    };

    // The question's name in lower case and where the question ends; none for what is not a query.
    static std::optional<std::pair<std::string, std::size_t>> read_name(const std::vector<std::uint8_t>& m) {
        if (m.size() < 12 || (m[2] & 0x80) != 0 || ((m[4] << 8) | m[5]) < 1) return std::nullopt;
        std::string name;
        std::size_t at = 12;
        while (at < m.size() && m[at] != 0) {
            const std::size_t length = m[at];
            if (length > 63 || at + 1 + length >= m.size()) return std::nullopt;
            if (!name.empty()) name += '.';
            for (std::size_t i = 0; i < length; ++i) name += static_cast<char>(std::tolower(m[at + 1 + i]));
            at += 1 + length;
        }
        if (at + 5 > m.size()) return std::nullopt;
        return std::pair{name, at + 5};
    }

    void reply(const Question& q, std::uint8_t rcode, bool with_address) {
        std::vector<std::uint8_t> out(q.bytes.begin(), q.bytes.begin() + static_cast<std::ptrdiff_t>(q.question_end));
        out[2] = static_cast<std::uint8_t>(0x80 | (q.bytes[2] & 0x79));  // a response; opcode and RD kept
        out[3] = static_cast<std::uint8_t>(0x80 | rcode);
        out[4] = 0, out[5] = 1;
        out[6] = 0, out[7] = with_address ? 1 : 0;
        out[8] = out[9] = out[10] = out[11] = 0;
        if (with_address) {
            const std::uint8_t record[] = {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
            out.insert(out.end(), std::begin(record), std::end(record));
            out.insert(out.end(), answer_.begin(), answer_.end());
        }
        (void)::sendto(socket_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&q.from), sizeof q.from);
    }

    // The held name's address for an A question; no records (but the name exists) for the others.
    void answer(const Question& q) { reply(q, 0, q.type == 1); }

    void serve() {
        while (!stopping_) {
            pollfd p{socket_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            Question q;
            q.bytes.resize(1500);
            socklen_t size = sizeof q.from;
            const auto got = ::recvfrom(socket_, q.bytes.data(), q.bytes.size(), 0, reinterpret_cast<sockaddr*>(&q.from), &size);
            if (got <= 0) continue;
            q.bytes.resize(static_cast<std::size_t>(got));
            const auto name = read_name(q.bytes);
            if (!name) continue;
            q.question_end = name->second;
            q.type = static_cast<std::uint16_t>((q.bytes[q.question_end - 4] << 8) | q.bytes[q.question_end - 3]);
            if (name->first != name_) {
                reply(q, 3, false);
                continue;
            }
            std::lock_guard lock(mutex_);
            if (released_) answer(q);
            else held_.push_back(std::move(q));
        }
    }

    std::string name_;
    std::array<std::uint8_t, 4> answer_;
    int socket_ = -1;
    bool bound_ = false;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Question> held_;
    bool released_ = false;
    std::thread thread_;
};

// This thread, and every program it starts from now on, read `file` as /etc/resolv.conf.
Result<void> use_resolver_file(const std::filesystem::path& file) {
    if (::unshare(CLONE_NEWNS) != 0) return fail(Error::from_errno(errno).context("could not make a mount namespace"));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(file.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return fail(Error::from_errno(errno).context("could not put a resolv.conf of the test's in place"));
    return {};
}

using UnansweredStunName = test_support::HeadlessViewerTest;

TEST_F(UnansweredStunName, PicturesComeWhileTheNameIsUnansweredAndItsCandidateTricklesOnceItResolves) {
    HeldNameServer names(std::string(kStunName), {127, 0, 0, 1});
    ASSERT_TRUE(names.bound()) << "could not serve names on 127.0.0.1:53";
    const auto resolver = folder.path() / "resolv.conf";
    // Long waits and several attempts: the programs' look-ups outlast the test unless answered.
    std::ofstream(resolver) << "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";
    const auto redirected = use_resolver_file(resolver);
    ASSERT_TRUE(redirected) << redirected.error().chain_text();

    const std::string url = fmt::format("stun:{}:{}", kStunName, stun->address().port);
    environment["QUILLMARSH_STUN_URLS"] = url;
    environment["QUILLMARSH_LOG"] = "info,quillmarsh_rtc::ice=debug";
    ::setenv("QUILLMARSH_STUN_URLS", url.c_str(), 1);
    ::setenv("QUILLMARSH_LOG", "info,quillmarsh_rtc::ice=debug", 1);
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());
    const std::string link = connect_link();
    ASSERT_TRUE(link.starts_with("quillmarsh://connect?")) << link;
    test_support::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {"--headless", "3600", link});

    std::string printed;
    bool streaming = false;
    for (const auto until = Clock::now() + quillmarsh::testing::kEventDeadline;
         !streaming && !client.output_ended() && Clock::now() < until;) {
        auto line = client.read_line(1s);
        if (!line) continue;
        printed += *line + "\n";
        const auto stats = test_support::headless_stats(*line);
        streaming = stats && stats->fps > 0;
    }
    // Nothing has been answered yet: the name was asked, and the session did not wait for it.
    EXPECT_TRUE(streaming) << printed << client_log() << host_log();
    EXPECT_TRUE(quillmarsh::testing::eventually([&] { return names.questions_held() > 0; }));

    names.release();
    const auto srflx_gathered = [&] {
        const std::string log = client_log();
        const auto resolved = log.find(url + " resolved to");
        return resolved != std::string::npos && log.find("typ srflx", resolved) != std::string::npos;
    };
    EXPECT_TRUE(quillmarsh::testing::eventually(srflx_gathered)) << client_log();
    const std::string log = client_log();
    const auto offer_sent = log.find("hello and offer sent");
    EXPECT_NE(offer_sent, std::string::npos) << log;
    EXPECT_LT(offer_sent, log.find(url + " resolved to")) << log;

    ::kill(client.pid(), SIGINT);
    while (auto line = client.read_line(quillmarsh::testing::kEventDeadline)) printed += *line + "\n";
    EXPECT_EQ(client.wait(), 0) << printed << client_log();
    stop_host();
}

}  // namespace
}  // namespace quillmarsh
