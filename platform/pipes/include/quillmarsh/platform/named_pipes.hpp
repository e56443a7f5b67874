#pragma once

// Named pipes (CreateNamedPipeW, ConnectNamedPipe, CreateFileW on "\\.\pipe\..."). Here a pipe is a
// Unix stream socket in pipe_folder(), named by the last part of the pipe name. The server's socket
// belongs to the system uid and the clients' group, and only they may connect (0660); a client
// checks that the server really is the system (SO_PEERCRED) before it trusts the pipe, and the
// server learns the client's pid, uid and executable the same way.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

inline constexpr std::string_view kGpuPriorityPipe = R"(\\.\pipe\quillmarsh-gpu-priority)";
// The gpu-priority pipe's one-byte answer: realtime granted while the pipe stays open, or refused.
inline constexpr std::uint8_t kGpuPriorityGranted = 'R';
inline constexpr std::uint8_t kGpuPriorityRefused = 'N';
inline constexpr std::string_view kSecureInputPipe = R"(\\.\pipe\quillmarsh-secure-input)";
inline constexpr std::string_view kSecureScreenPipe = R"(\\.\pipe\quillmarsh-secure-screen)";

// The socket that stands for `pipe_name`: pipe_folder() / the part after the last backslash.
std::filesystem::path pipe_socket_path(std::string_view pipe_name);

// One end of a connected pipe; owns its descriptor.
class PipeConnection {
public:
    PipeConnection() = default;
    explicit PipeConnection(int fd) : fd_(fd) {}
    PipeConnection(PipeConnection&& other) noexcept;
    PipeConnection& operator=(PipeConnection&& other) noexcept;
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;
    ~PipeConnection();

    // Blocking; 0 when the other end has closed.
    Result<std::size_t> read_some(std::span<std::uint8_t> buffer) const;
    // Reads exactly buffer.size() bytes; fails when the other end closes first.
    Result<void> read_exact(std::span<std::uint8_t> buffer) const;
    // Blocking, all of it; fails when the other end has gone (never raises SIGPIPE).
    Result<void> write_all(std::span<const std::uint8_t> bytes) const;

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Gives the descriptor up to the caller.
    int release();
    void close();

private:
    int fd_ = -1;
};

// Who is at the other end of a server's connection.
struct PipeClientIdentity {
    pid_t pid = 0;
    uid_t uid = 0;
};

// SO_PEERCRED of a connection the server accepted.
Result<PipeClientIdentity> pipe_client_identity(const PipeConnection& connection);

// A pidfd for the client process, taken from the connection itself, so a reused pid is never
// mistaken for the client.
Result<int> pipe_client_pidfd(const PipeConnection& connection);

// QueryFullProcessImageNameW: /proc/<pid>/exe, at most 1024 units; an executable that was
// deleted or replaced since it started fails.
Result<std::filesystem::path> process_image(pid_t pid);

// A listening pipe instance. Creation fails while another live server holds the name; a socket
// file left by a dead server is removed first.
class PipeServer {
public:
    // Without `client_group` the socket keeps the creator's group.
    static Result<PipeServer> create(std::string_view pipe_name, std::optional<gid_t> client_group = std::nullopt);

    PipeServer(PipeServer&& other) noexcept;
    PipeServer& operator=(PipeServer&& other) noexcept;
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    ~PipeServer();

    // Waits for the next client.
    Result<PipeConnection> accept() const;

private:
    void close();
    PipeServer(int fd, std::filesystem::path path, ino_t inode) : fd_(fd), path_(std::move(path)), inode_(inode) {}
    int fd_ = -1;
    std::filesystem::path path_;
    ino_t inode_ = 0;
};

// The client side (CreateFileW on the pipe name): connects and refuses a server that is not the
// system uid, so a user's process cannot pose as the service.
Result<PipeConnection> connect_pipe(std::string_view pipe_name);

}  // namespace quillmarsh::platform
