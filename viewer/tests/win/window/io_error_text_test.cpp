#include "win/window/io_error_text.hpp"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

namespace quillmarsh::viewer::window {
namespace {

TEST(IoErrorText, WordsErrnoAndResolverCodes) {
    using O = IoFailure::Origin;
    struct Case {
        IoFailure failure;
        std::string expected;
    };
    const Case cases[] = {
        {{O::Os, ECONNREFUSED}, "connection refused (os error 111)"},
        {{O::Os, ECONNRESET}, "connection reset (os error 104)"},
        {{O::Os, ECONNABORTED}, "connection aborted (os error 103)"},
        {{O::Os, ETIMEDOUT}, "timed out (os error 110)"},
        {{O::Os, ENETUNREACH}, "network unreachable (os error 101)"},
        {{O::Os, EHOSTUNREACH}, "host unreachable (os error 113)"},
        {{O::Os, ENETDOWN}, "network is down (os error 100)"},
        {{O::Os, EADDRNOTAVAIL}, "address not available (os error 99)"},
        {{O::Os, EACCES}, "access denied (a firewall?) (os error 13)"},
        {{O::Os, EPERM}, "access denied (a firewall?) (os error 1)"},
        {{O::Os, ENOENT}, "No such file or directory (os error 2)"},
        {{O::Resolver, EAI_NONAME}, "host not found"},
        {{O::Resolver, EAI_AGAIN}, "name lookup failed temporarily"},
        {{O::Resolver, EAI_NODATA}, "host name has no address"},
        {{O::EndOfData, 0}, "connection closed unexpectedly"},
    };
    for (const auto& c : cases) EXPECT_EQ(io_error_text(c.failure), c.expected);
}

}  // namespace
}  // namespace quillmarsh::viewer::window
