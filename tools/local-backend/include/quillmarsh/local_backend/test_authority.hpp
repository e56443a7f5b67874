#pragma once

#include <string>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::local_backend {

// A certificate authority made fresh at each start, and a server certificate it signed for
// 127.0.0.1, ::1 and localhost; clients trust the local backend by trusting `ca_pem` alone.
struct TestAuthority {
    std::string ca_pem;
    std::string server_certificate_pem;
    std::string server_key_pem;
};

Result<TestAuthority> make_test_authority();
// The same for the development authority of the development-keys folder, which builds may trust
// as their extra root: its certificate as `ca_pem`, a fresh server certificate signed by its key.
Result<TestAuthority> development_authority();

}  // namespace quillmarsh::local_backend
