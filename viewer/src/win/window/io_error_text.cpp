#include "win/window/io_error_text.hpp"

#include <netdb.h>

#include <cerrno>

#include <fmt/format.h>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::window {
namespace {

const char* errno_kind_text(int code) {
    switch (code) {
        case ECONNREFUSED: return "connection refused";
        case ECONNRESET: return "connection reset";
        case ECONNABORTED: return "connection aborted";
        case ETIMEDOUT: return "timed out";
        case ENETUNREACH: return "network unreachable";
        case EHOSTUNREACH: return "host unreachable";
        case ENETDOWN: return "network is down";
        case EADDRNOTAVAIL: return "address not available";
        case EACCES:
        case EPERM: return "access denied (a firewall?)";
        default: return nullptr;
    }
}

const char* resolver_text(int code) {
    switch (code) {
        case EAI_NONAME: return "host not found";
        case EAI_AGAIN: return "name lookup failed temporarily";
#ifdef EAI_NODATA
        case EAI_NODATA: return "host name has no address";
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return "host name has no address";
#endif
        default: return nullptr;
    }
}

}  // namespace

std::string io_error_text(const IoFailure& failure) {
    switch (failure.origin) {
        case IoFailure::Origin::EndOfData: return "connection closed unexpectedly";
        case IoFailure::Origin::Resolver: {
            const char* text = resolver_text(failure.code);
            return text != nullptr ? text : gai_strerror(failure.code);
        }
        case IoFailure::Origin::Os: break;
    }
    const char* text = errno_kind_text(failure.code);
    if (text == nullptr) return Error::from_errno(failure.code).message();  // already names the code
    return fmt::format("{} (os error {})", text, failure.code);
}

}  // namespace quillmarsh::viewer::window
