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
    ClientProcess(pid_t pid, uid_t uid, int pidfd, std::filesystem::path image)
        : pid_(pid), uid_(uid), pidfd_(pidfd), image_(std::move(image)) {}
    ClientProcess(ClientProcess&& other) noexcept;
    ClientProcess& operator=(ClientProcess&&) = delete;
    ClientProcess(const ClientProcess&) = delete;
    ~ClientProcess();

    pid_t pid() const { return pid_; }
    uid_t uid() const { return uid_; }
    int pidfd() const { return pidfd_; }
    const std::filesystem::path& image() const { return image_; }

private:
    pid_t pid_;
    uid_t uid_;
    int pidfd_;
    std::filesystem::path image_;
};

// The client, when it runs as the console user, its executable is listed in hosts.txt and
// protected from other users, and nothing foreign was loaded into it.
std::optional<ClientProcess> allowed_client(const platform::PipeConnection& connection);

}  // namespace quillmarsh::priority
