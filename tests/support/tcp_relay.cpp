#include "quillmarsh/test_support/tcp_relay.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmarsh::test_support {

namespace {

// One relayed connection: the accepted client's socket and ours to the target.
struct Link {
    int client = -1;
    int target = -1;
};

void close_with_reset(int fd) {
    const linger abort_on_close{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    ::close(fd);
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Moves what `from` has to `to`; false when `from` ended or either failed.
bool pass_on(int from, int to) {
    char buffer[65536];
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    return got > 0 && send_all(to, buffer, static_cast<std::size_t>(got));
}

}  // namespace

struct TcpRelay::Impl {
    int listener = -1;
    int wake = -1;  // eventfd: a reset asked for, or the end
    std::uint16_t port = 0;
    sockaddr_in target{};
    std::vector<Link> links;  // the relay thread's alone
    std::atomic<std::size_t> accepted{0};
    std::mutex mutex;
    std::condition_variable done;
    std::uint64_t resets_asked = 0, resets_done = 0;
    bool stopping = false;
    std::thread thread;

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        signal_wake();
        if (thread.joinable()) thread.join();
        for (const Link& link : links) {
            ::close(link.client);
            ::close(link.target);
        }
        if (listener >= 0) ::close(listener);
        if (wake >= 0) ::close(wake);
    }

    void signal_wake() const {
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    void accept_one() {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) return;
        ++accepted;
        const int to_target = ::socket(AF_INET, SOCK_STREAM, 0);
        if (to_target < 0 || ::connect(to_target, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            if (to_target >= 0) ::close(to_target);
            close_with_reset(client);
            return;
        }
        links.push_back(Link{client, to_target});
    }

    void reset_all() {
        for (const Link& link : links) {
            close_with_reset(link.client);
            close_with_reset(link.target);
        }
        links.clear();
    }

    void run() {
        for (;;) {
            std::vector<pollfd> watched{{wake, POLLIN, 0}, {listener, POLLIN, 0}};
            for (const Link& link : links) {
                watched.push_back({link.client, POLLIN, 0});
                watched.push_back({link.target, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (watched[0].revents) {
                std::uint64_t count;
                (void)!::read(wake, &count, sizeof count);
                std::unique_lock lock(mutex);
                if (stopping) return;
                if (resets_done < resets_asked) {
                    reset_all();
                    resets_done = resets_asked;
                    done.notify_all();
                    continue;  // the links below are gone
                }
            }
            std::vector<Link> kept;
            for (std::size_t i = 0; i < links.size(); ++i) {
                const Link link = links[i];
                const bool client_ready = watched[2 + 2 * i].revents != 0;
                const bool target_ready = watched[3 + 2 * i].revents != 0;
                const bool open = (!client_ready || pass_on(link.client, link.target)) &&
                                  (!target_ready || pass_on(link.target, link.client));
                if (open) {
                    kept.push_back(link);
                } else {
                    ::close(link.client);
                    ::close(link.target);
                }
            }
            links = std::move(kept);
            if (watched[1].revents) accept_one();
        }
    }
};

TcpRelay::TcpRelay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TcpRelay::~TcpRelay() = default;

Result<std::unique_ptr<TcpRelay>> TcpRelay::start(const std::string& target_address, std::uint16_t target_port) {
    auto impl = std::make_unique<Impl>();
    impl->target.sin_family = AF_INET;
    impl->target.sin_port = htons(target_port);
    if (::inet_pton(AF_INET, target_address.c_str(), &impl->target.sin_addr) != 1) {
        return fail("the relay's target is not an IPv4 address: " + target_address);
    }
    impl->wake = ::eventfd(0, EFD_CLOEXEC);
    impl->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl->wake < 0 || impl->listener < 0) return fail(Error::from_errno(errno).context("could not make the relay's sockets"));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    if (::bind(impl->listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(impl->listener, 16) != 0 ||
        ::getsockname(impl->listener, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return fail(Error::from_errno(errno).context("could not listen for the relay"));
    }
    impl->port = ntohs(local.sin_port);
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    return std::unique_ptr<TcpRelay>(new TcpRelay(std::move(impl)));
}

std::uint16_t TcpRelay::port() const { return impl_->port; }

std::size_t TcpRelay::connections() const { return impl_->accepted.load(); }

void TcpRelay::reset_connections() {
    std::unique_lock lock(impl_->mutex);
    const std::uint64_t ticket = ++impl_->resets_asked;
    impl_->signal_wake();
    impl_->done.wait(lock, [&] { return impl_->resets_done >= ticket || impl_->stopping; });
}

}  // namespace quillmarsh::test_support
