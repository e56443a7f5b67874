// quillmarsh-local-backend: the local stand-in of the backend for tests and the demo.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: quillmarsh-local-backend [--port PORT] [--ca-out PATH] [--development-ca] [--no-realtime]\n"
    "Serves the backend API on https://127.0.0.1:PORT until stopped with Ctrl-C or SIGTERM.\n";

std::optional<quillmarsh::local_backend::Options> parse(int argc, char** argv) {
    quillmarsh::local_backend::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--port" && has_value) {
            unsigned long port = std::strtoul(argv[++i], nullptr, 10);
            if (port > 65535) return std::nullopt;
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--ca-out" && has_value) {
            options.ca_path = argv[++i];
        } else if (arg == "--development-ca") {
            options.development_authority = true;
        } else if (arg == "--no-realtime") {
            options.realtime = false;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options) {
        fmt::print(stderr, "{}", kUsage);
        return 2;
    }
    // Blocked before the server's thread starts, so only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto backend = quillmarsh::local_backend::LocalBackend::start(*options);
    if (!backend) {
        fmt::print(stderr, "Error: {}\n", backend.error());
        return 1;
    }
    auto* realtime = (*backend)->realtime();
    fmt::print("listening on {} ca={}{}\n", (*backend)->origin(), (*backend)->ca_path().string(),
               realtime ? fmt::format(" realtime={}", realtime->url()) : std::string());
    // What a host needs to check this backend's session tickets.
    fmt::print("ticket-key={} device-key-label={}\n",
               quillmarsh::local_backend::ticket_public_key(quillmarsh::local_backend::test_ticket_signing_key()),
               quillmarsh::local_backend::kTestDeviceKeyLabel);
    // What a host needs to accept this backend's releases.
    fmt::print("update-key={} update-label={}\n", quillmarsh::local_backend::release_public_key(),
               quillmarsh::local_backend::kReleaseSigningLabel);
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop_signals, &received);
    (*backend)->stop();
    return 0;
}
