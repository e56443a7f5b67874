#include "support/local_backend.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::host::testing {

std::unique_ptr<local_backend::LocalBackend> start_local_backend(local_backend::Options options) {
    auto backend = local_backend::LocalBackend::start(std::move(options));
    if (!backend) {
        ADD_FAILURE() << "the local backend did not start: " << backend.error().chain_text();
        return nullptr;
    }
    return std::move(*backend);
}

http::Options trusting(const local_backend::LocalBackend& backend, std::chrono::milliseconds limit) {
    http::Options options = api::host_http_options();
    options.ca_file = backend.ca_path();
    options.total_limit = limit;
    return options;
}

std::string closed_origin() {
    // Bound but never listening: connections to it are refused, and no one else can take the port meanwhile.
    static const int holder = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return fd;
    }();
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

config::Config AccountTest::configured_for(const local_backend::LocalBackend& backend) {
    config::Config config = config::default_config();
    config.api_base = backend.origin();
    return config;
}

api::Environment AccountTest::environment(std::chrono::milliseconds limit) const {
    return api::Environment{trusting(*backend, limit), std::nullopt};
}

ProcessResult AccountTest::host(const std::vector<std::string>& args, std::string stdin_text) const {
    ProcessOptions options;
    options.environment = {{std::string(config::kConfigDirVariable), folder.path().string()},
                           {"QUILLMARSH_API", backend->origin()},
                           {"SSL_CERT_FILE", backend->ca_path().string()},
                           {"SSL_CERT_DIR", std::nullopt},
                           {"COMPUTERNAME", "STUDIO-7"}};
    options.stdin_text = std::move(stdin_text);
    return run_host(args, options);
}

std::optional<std::string> AccountTest::file(const std::string& name) const {
    auto text = read_file(folder / name);
    if (!text) return std::nullopt;
    return std::move(*text);
}

void AccountTest::write(const std::string& name, std::string_view text) const {
    ASSERT_TRUE(write_private_file(folder / name, text));
}

}  // namespace quillmarsh::host::testing
