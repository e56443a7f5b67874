#pragma once

// coturn's turnserver as a process of the test, with one long-term user: listening on 127.0.0.1
// over the transports asked for, relaying from `relay_ip` on ports of a given range. Stopped when
// the object goes. Tests skip themselves when turnserver is not installed.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::test_support {

inline constexpr std::string_view kTurnUser = "u";
inline constexpr std::string_view kTurnPassword = "p";

struct TurnServerOptions {
    std::string user{kTurnUser};
    std::string password{kTurnPassword};
    bool udp = true;
    bool tcp = false;
    // With `certificate` and `private_key` (PEM files).
    bool tls = false;
    std::filesystem::path certificate;
    std::filesystem::path private_key;
    std::string relay_ip = "127.0.0.1";
    std::uint16_t min_relay_port = 49152;
    std::uint16_t max_relay_port = 65535;
    // Where it writes its log; none: nowhere.
    std::optional<std::filesystem::path> log_file;
};

class TurnServer {
public:
    // The installed turnserver, if any.
    static std::optional<std::filesystem::path> find_program();
    // Started and answering on every listener it was asked for.
    static Result<std::unique_ptr<TurnServer>> start(const TurnServerOptions& options);
    ~TurnServer();
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    // UDP and TCP share this port; TLS has its own.
    std::uint16_t port() const { return port_; }
    std::uint16_t tls_port() const { return tls_port_; }

private:
    TurnServer(pid_t pid, std::uint16_t port, std::uint16_t tls_port) : pid_(pid), port_(port), tls_port_(tls_port) {}

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t tls_port_ = 0;
};

}  // namespace quillmarsh::test_support
