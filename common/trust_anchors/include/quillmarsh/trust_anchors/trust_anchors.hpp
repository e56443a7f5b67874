#pragma once

// The keys, labels, origin and roots the programs trust, as the build set them. Builds with test
// hooks let the environment replace the keys and labels and add roots; shipped builds read nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::trust_anchors {

// A variable's value in builds with test hooks, where tests name another backend, authority or key;
// nothing in shipped builds.
std::optional<std::string> test_setting(const char* name);

// The session tickets' Ed25519 key (base64) and the device-key label (QUILLMARSH_TICKET_PUBLIC_KEY,
// QUILLMARSH_DEVICE_KEY_LABEL).
std::string ticket_public_key();
std::string device_key_label();
// The releases' Ed25519 keys (base64) and signing label (QUILLMARSH_UPDATE_PUBLIC_KEY,
// QUILLMARSH_UPDATE_SIGNING_LABEL); a key from the environment replaces the built-in ones.
std::vector<std::string> update_public_keys();
std::string update_signing_label();
// The backend's origin, "https://host[:port]".
std::string_view backend_origin();
// Roots trusted besides the public set, as PEM text (may be empty): the build's, then the file
// QUILLMARSH_EXTRA_ROOT_CERTS names.
Result<std::string> extra_root_certificates();

}  // namespace quillmarsh::trust_anchors
