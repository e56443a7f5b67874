#include "quillmarsh/test_support/backend_host.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/platform/stop_event.hpp"
#include "quillmarsh/test_support/child_process.hpp"

namespace quillmarsh::test_support {

using namespace std::chrono_literals;

HostEnvironment host_environment(const local_backend::LocalBackend& backend, const std::filesystem::path& config_dir,
                                 const std::filesystem::path& events_dir, std::string stun_url) {
    return {{"QUILLMARSH_CONFIG_DIR", config_dir.string()},
            {"SSL_CERT_FILE", backend.ca_path().string()},
            {"SSL_CERT_DIR", std::nullopt},
            {"XDG_RUNTIME_DIR", events_dir.string()},
            {"QUILLMARSH_INSTANCE_PORT", std::to_string(free_tcp_port())},
            {"QUILLMARSH_TICKET_PUBLIC_KEY", local_backend::ticket_public_key(local_backend::test_ticket_signing_key())},
            {"QUILLMARSH_DEVICE_KEY_LABEL", std::string(local_backend::kTestDeviceKeyLabel)},
            {"QUILLMARSH_EXTRA_ROOT_CERTS", backend.ca_path().string()},
            {"QUILLMARSH_STUN_URLS", std::move(stun_url)}};
}

std::vector<std::string> environment_entries(const HostEnvironment& environment) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) {
        entries.push_back(value ? name + "=" + *value : name);  // a bare name removes it
    }
    return entries;
}

Result<local_backend::Device> pair_host(const std::filesystem::path& program, local_backend::LocalBackend& backend,
                                        const HostEnvironment& environment) {
    const std::string code = backend.state().issue_pairing_code();
    const auto run =
        run_program(program, {"pair", code, "--json", "--api", backend.origin()}, environment_entries(environment));
    if (run.exit_code != 0) return fail(fmt::format("pair ended with {}: {}", run.exit_code, run.error_output));
    const auto devices = backend.state().devices();
    if (devices.empty()) return fail("pair succeeded but the backend knows no device");
    return devices.front();
}

bool set_host_stop_event(const std::filesystem::path& events_dir) {
    // The event's name resolves to a file in XDG_RUNTIME_DIR, here as in the host.
    std::optional<std::string> previous;
    if (const char* value = std::getenv("XDG_RUNTIME_DIR")) previous = value;
    ::setenv("XDG_RUNTIME_DIR", events_dir.c_str(), 1);
    bool set = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(events_dir, error)) {
        const std::string stem = entry.path().stem().string();
        // Every host that made one: a host that handed over to a replacement left the replacement's.
        if (stem.starts_with("Quillmarsh-stop-")) set = platform::StopEvent::set_named(stem).has_value() || set;
    }
    if (previous) {
        ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    return set;
}

std::uint16_t free_tcp_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

}  // namespace quillmarsh::test_support
