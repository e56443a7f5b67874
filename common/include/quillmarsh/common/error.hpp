#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace quillmarsh {

// What a failure is, where a caller must tell failures apart; most errors are Other.
enum class ErrorKind {
    Other,
    Removed,        // the computer was removed from the account (exit code 78)
    AlreadyExists,
    NotFound,
    PermissionDenied,
    TimedOut,
    InvalidData,
    Closed,
    Cancelled,
    SoftwareCaptureRequired,  // the software encoder needs a smaller capture with pictures in memory
};

// A failure with the chain of what was being done, outermost first.
class Error {
public:
    struct Link {
        std::string message;
        ErrorKind kind = ErrorKind::Other;
    };

    explicit Error(std::string message, ErrorKind kind = ErrorKind::Other);

    static Error removed();
    // The operating system's text for errno value `err`.
    static Error from_errno(int err);

    // A new outer link: "context: inner chain".
    [[nodiscard]] Error context(std::string message, ErrorKind kind = ErrorKind::Other) &&;
    [[nodiscard]] Error context(std::string message, ErrorKind kind = ErrorKind::Other) const&;

    // The outermost message alone, without its causes.
    const std::string& message() const { return links_.front().message; }
    // The outermost link's kind.
    ErrorKind kind() const { return links_.front().kind; }
    // Messages from the outermost to the innermost, joined by ": ".
    std::string chain_text() const;
    bool has_kind(ErrorKind kind) const;
    const std::vector<Link>& links() const { return links_; }

private:
    std::vector<Link> links_;
};

inline constexpr std::string_view kRemovedText =
    "this computer was removed from the account; link it again in the Quillmarsh app";

inline bool error_is_removed(const Error& error) { return error.has_kind(ErrorKind::Removed); }

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Other) {
    return std::unexpected(Error(std::move(message), kind));
}

inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// Adds an outer message to a failed result; a success passes through.
template <class T>
Result<T> with_context(Result<T> result, std::string message) {
    if (!result) return std::unexpected(std::move(result.error()).context(std::move(message)));
    return result;
}

}  // namespace quillmarsh

template <>
struct fmt::formatter<quillmarsh::Error> : fmt::formatter<std::string_view> {
    auto format(const quillmarsh::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.chain_text(), ctx);
    }
};
