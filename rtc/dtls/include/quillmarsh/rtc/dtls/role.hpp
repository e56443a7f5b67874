#pragma once

#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::rtc::dtls {

enum class Role { Client, Server };

// The SDP a=setup attribute.
enum class Setup { ActPass, Active, Passive };

Result<Setup> parse_setup(std::string_view value);
std::string_view setup_text(Setup setup);
// Who starts the handshake: the side whose setup ends up "active" is the client.
Result<Role> negotiate_role(Setup local, Setup remote);

}  // namespace quillmarsh::rtc::dtls
