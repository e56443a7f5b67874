#include "quillmarsh/common/error.hpp"

#include <cstring>

namespace quillmarsh {

Error::Error(std::string message, ErrorKind kind) { links_.push_back({std::move(message), kind}); }

Error Error::removed() { return Error(std::string(kRemovedText), ErrorKind::Removed); }

Error Error::from_errno(int err) {
    ErrorKind kind = ErrorKind::Other;
    switch (err) {
        case EEXIST: kind = ErrorKind::AlreadyExists; break;
        case ENOENT: kind = ErrorKind::NotFound; break;
        case EACCES:
        case EPERM: kind = ErrorKind::PermissionDenied; break;
        case ETIMEDOUT: kind = ErrorKind::TimedOut; break;
        default: break;
    }
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return Error(fmt::format("{} (os error {})", text, err), kind);
}

Error Error::context(std::string message, ErrorKind kind) && {
    links_.insert(links_.begin(), Link{std::move(message), kind});
    return std::move(*this);
}

Error Error::context(std::string message, ErrorKind kind) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(message), kind);
}

std::string Error::chain_text() const {
    std::string text;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        if (i > 0) text += ": ";
        text += links_[i].message;
    }
    return text;
}

bool Error::has_kind(ErrorKind kind) const {
    for (const auto& link : links_) {
        if (link.kind == kind) return true;
    }
    return false;
}

}  // namespace quillmarsh
