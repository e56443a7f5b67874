#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::http {

struct Options {
    std::string user_agent;
    // Covers connecting, sending and reading the whole answer.
    std::chrono::milliseconds total_limit{15000};
    // Trusted authorities; without it, the system's and the build's extra roots (transfer_trust).
    std::optional<std::filesystem::path> ca_file;
    std::size_t max_body_bytes = 1 << 20;
    // Trusted authorities as PEM text, in place of `ca_file` and the default paths.
    std::optional<std::string> ca_pem;
    // Redirects followed, each to https only; 0 never follows. A bearer token goes to the first origin alone.
    long max_redirects = 0;
};

// An answer that arrived: its status and headers, and its body or why the body could not be read.
struct Answer {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    Result<std::string> body = std::string();

    bool success() const { return status >= 200 && status <= 299; }
};

// HTTPS over libcurl; certificates are always verified and redirects followed only as the options say. One client
// serves concurrent requests and pools its connections. Requests block the calling thread.
class Client {
public:
    static Result<Client> create(Options options = {});

    // A transport failure (bad address, connection, TLS, time limit) is an error; any status is an answer.
    // A stop request on `stop` ends the request within about a second, as a failure.
    Result<Answer> post(const std::string& url, std::string_view content_type, std::string_view body,
                        std::optional<std::string_view> bearer_token = std::nullopt, std::stop_token stop = {}) const;

    // The same as `post`, without a body.
    Result<Answer> get(const std::string& url, std::optional<std::string_view> bearer_token = std::nullopt,
                       std::stop_token stop = {}) const;

    const Options& options() const;

private:
    struct Shared;
    explicit Client(std::shared_ptr<Shared> shared);
    struct Body {
        std::string_view content_type;
        std::string_view text;
    };
    Result<Answer> send(const std::string& url, std::optional<Body> body, std::optional<std::string_view> bearer_token,
                        std::stop_token stop) const;
    std::shared_ptr<Shared> shared_;
};

// An absolute http or https URL, or the reason it is not one.
Result<void> check_absolute_url(const std::string& url);

}  // namespace quillmarsh::http
