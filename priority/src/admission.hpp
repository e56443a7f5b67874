#pragma once

// Who a pipe's client is, and whether the service serves it.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "quillmarsh/platform/named_pipes.hpp"

namespace quillmarsh::priority {

// The client's process, held by a pidfd so that a reused pid never stands in for it.
class ClientProcess {
public:
    ClientProcess(pid_t pid, int pidfd, std::filesystem::path image) : pid_(pid), pidfd_(pidfd), image_(std::move(image)) {}
    ClientProcess(ClientProcess&& other) noexcept;
    ClientProcess& operator=(ClientProcess&&) = delete;
    ClientProcess(const ClientProcess&) = delete;
    ~ClientProcess();

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_; }
    const std::filesystem::path& image() const { return image_; }

private:
    pid_t pid_;
    int pidfd_;
    std::filesystem::path image_;
};

// The connection's client process and its executable; none when either cannot be read.
std::optional<ClientProcess> client_process(const platform::PipeConnection& connection);

// The client, when its executable is listed in hosts.txt and protected from other users.
std::optional<ClientProcess> allowed_client(const platform::PipeConnection& connection);

}  // namespace quillmarsh::priority
