#include "admission.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

#include "allow_list.hpp"
#include "console_user.hpp"
#include "untampered_client.hpp"

namespace quillmarsh::priority {

ClientProcess::ClientProcess(ClientProcess&& other) noexcept
    : pid_(other.pid_), uid_(other.uid_), pidfd_(std::exchange(other.pidfd_, -1)), image_(std::move(other.image_)) {}

ClientProcess::~ClientProcess() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

namespace {

bool alive(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0; }

// The connection's client process and its executable; none when either cannot be read.
std::optional<ClientProcess> client_process(const platform::PipeConnection& connection) {
    auto identity = platform::pipe_client_identity(connection);
    if (!identity) return std::nullopt;
    auto pidfd = platform::pipe_client_pidfd(connection);
    if (!pidfd) return std::nullopt;
    auto image = platform::process_image(identity->pid);
    // Alive after the image was read: the pid still named the client when it was read.
    if (!image || !alive(*pidfd)) {
        ::close(*pidfd);
        return std::nullopt;
    }
    return std::optional<ClientProcess>(std::in_place, identity->pid, identity->uid, *pidfd, std::move(*image));
}

}  // namespace

std::optional<ClientProcess> allowed_client(const platform::PipeConnection& connection) {
    auto process = client_process(connection);
    if (!process || process->uid() != console_user() || !host_admitted(process->image())) return std::nullopt;
    // Alive after its environment and modules were read: they were the client's.
    if (!client_untampered(process->pid(), process->image()) || !alive(process->pidfd())) return std::nullopt;
    return process;
}

}  // namespace quillmarsh::priority
