#pragma once

// A GET whose head arrives first and whose body streams after it, for downloads that may be large
// or slow. Redirects are never followed; time limits are the caller's runtime timeouts.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::http {

struct GetOptions {
    std::string user_agent = "quillmarsh-host/" QUILLMARSH_HOST_VERSION;
    // Trusted authorities; without it, the system's and the build's extra roots (http::transfer_trust).
    std::optional<std::filesystem::path> ca_file;
    // Chunks held between the transfer thread and the reader before the transfer waits.
    std::size_t queued_chunks = 16;
};

// The body as it arrives. Dropping it ends the transfer.
class BodyStream {
public:
    struct Job;
    explicit BodyStream(std::shared_ptr<Job> job);
    ~BodyStream();
    BodyStream(BodyStream&&) noexcept;
    BodyStream& operator=(BodyStream&&) noexcept;

    // The next piece, none at the end of the body, or why the body broke off.
    runtime::awaitable<Result<std::optional<std::string>>> next();

private:
    std::shared_ptr<Job> job_;
};

struct StreamedAnswer {
    long status = 0;
    // Names and values as sent (values trimmed of surrounding blanks), in order.
    std::vector<std::pair<std::string, std::string>> headers;
    BodyStream body;

    const std::string* header(std::string_view name) const;
};

// Resolves once the head of the final answer arrived; a transport failure is an error. The transfer
// runs on the runtime's blocking pool; abandoning the wait ends it.
runtime::awaitable<Result<StreamedAnswer>> get_streamed(GetOptions options, std::string url);

}  // namespace quillmarsh::host::http
