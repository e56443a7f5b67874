#include "quillmarsh/rtc/dtls/role.hpp"

namespace quillmarsh::rtc::dtls {

Result<Setup> parse_setup(std::string_view value) {
    if (value == "actpass") return Setup::ActPass;
    if (value == "active") return Setup::Active;
    if (value == "passive") return Setup::Passive;
    return fail(fmt::format("unknown setup value {}", value), ErrorKind::InvalidData);
}

std::string_view setup_text(Setup setup) {
    switch (setup) {
        case Setup::ActPass: return "actpass";
        case Setup::Active: return "active";
        case Setup::Passive: return "passive";
    }
    return "actpass";
}

Result<Role> negotiate_role(Setup local, Setup remote) {
    if (local == Setup::Active && remote != Setup::Active) return Role::Client;
    if (local == Setup::Passive && remote != Setup::Passive) return Role::Server;
    if (local == Setup::ActPass && remote == Setup::Active) return Role::Server;
    if (local == Setup::ActPass && remote == Setup::Passive) return Role::Client;
    return fail(fmt::format("incompatible DTLS setup: local {}, remote {}", setup_text(local), setup_text(remote)),
                ErrorKind::InvalidData);
}

}  // namespace quillmarsh::rtc::dtls
