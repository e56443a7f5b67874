#include "quillmarsh/test_support/turn_server.hpp"
#include "quillmarsh/testing/eventually.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace quillmarsh::test_support {
namespace {

using namespace std::chrono_literals;

sockaddr_in loopback(std::uint16_t port) {
    return sockaddr_in{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
}

// A socket of `type` bound to 127.0.0.1:port, or -1.
int bound(int type, std::uint16_t port) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address = loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port free on 127.0.0.1 for TCP and UDP alike a moment ago.
std::uint16_t free_port() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int tcp = bound(SOCK_STREAM, 0);
        if (tcp < 0) continue;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length);
        const std::uint16_t port = ntohs(address.sin_port);
        int udp = bound(SOCK_DGRAM, port);
        ::close(tcp);
        if (udp >= 0) {
            ::close(udp);
            return port;
        }
    }
    return 0;
}

bool answers_binding(std::uint16_t port) {
    int fd = bound(SOCK_DGRAM, 0);
    if (fd < 0) return false;
    // A binding request: type 1, length 0, the magic cookie, a fixed transaction id.
    const std::array<std::uint8_t, 20> request{0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    sockaddr_in server = loopback(port);
    (void)::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
    pollfd waiting{fd, POLLIN, 0};
    const bool answered = ::poll(&waiting, 1, 50) == 1;
    ::close(fd);
    return answered;
}

bool accepts(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in server = loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    ::close(fd);
    return connected;
}

std::vector<std::string> arguments(const std::filesystem::path& program, const TurnServerOptions& o, std::uint16_t port,
                                   std::uint16_t tls_port) {
    std::vector<std::string> args{program.string(),
                                  "--listening-ip=127.0.0.1",
                                  fmt::format("--listening-port={}", port),
                                  fmt::format("--relay-ip={}", o.relay_ip),
                                  fmt::format("--min-port={}", o.min_relay_port),
                                  fmt::format("--max-port={}", o.max_relay_port),
                                  "--allow-loopback-peers",
                                  "--no-cli",
                                  "-n",
                                  "--lt-cred-mech",
                                  fmt::format("--user={}:{}", o.user, o.password),
                                  "--realm=test",
                                  "--no-dtls",
                                  "--no-tcp-relay",
                                  "--relay-threads=1",
                                  "--pidfile=/dev/null",
                                  "--simple-log"};
    if (!o.udp) args.push_back("--no-udp");
    if (!o.tcp) args.push_back("--no-tcp");
    if (o.tls) {
        args.push_back(fmt::format("--tls-listening-port={}", tls_port));
        args.push_back("--cert=" + o.certificate.string());
        args.push_back("--pkey=" + o.private_key.string());
    } else {
        args.push_back("--no-tls");
    }
    args.push_back("--log-file=" + (o.log_file ? o.log_file->string() : std::string("/dev/null")));
    return args;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    if (!quillmarsh::testing::eventually([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, 2s, 20ms)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

}  // namespace

std::optional<std::filesystem::path> TurnServer::find_program() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin"}) {
        auto path = std::filesystem::path(dir) / "turnserver";
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

Result<std::unique_ptr<TurnServer>> TurnServer::start(const TurnServerOptions& options) {
    auto program = find_program();
    if (!program) return fail("turnserver is not installed");
    const std::uint16_t port = free_port();
    const std::uint16_t tls_port = options.tls ? free_port() : 0;
    if (port == 0 || (options.tls && tls_port == 0)) return fail("no free port for turnserver");
    auto texts = arguments(*program, options, port, tls_port);
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(Error::from_errno(rc).context("could not start turnserver"));
    std::unique_ptr<TurnServer> server(new TurnServer(pid, port, tls_port));

    const auto ready = [&] {
        return (!options.udp || answers_binding(port)) && (!options.tcp || accepts(port)) && (!options.tls || accepts(tls_port));
    };
    for (const auto until = std::chrono::steady_clock::now() + quillmarsh::testing::kEventDeadline; std::chrono::steady_clock::now() < until;) {
        if (ready()) return server;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            server->pid_ = -1;
            return fail(fmt::format("turnserver ended at start with {}", WIFEXITED(status) ? WEXITSTATUS(status) : -1));
        }
        std::this_thread::sleep_for(20ms);
    }
    return fail("turnserver did not answer within 5 s");
}

TurnServer::~TurnServer() {
    if (pid_ > 0) stop(pid_);
}

}  // namespace quillmarsh::test_support
