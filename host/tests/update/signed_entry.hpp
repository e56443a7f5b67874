#pragma once

// Entries signed with a test key, as the local backend signs its releases.

#include <string>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "update/release_entry.hpp"

namespace quillmarsh::host::update::testing {

inline constexpr std::string_view kTestLabel = "quillmarsh-update-v1";  // 20 characters

inline crypto::Bytes test_seed(std::uint8_t fill = 7) { return crypto::Bytes(32, fill); }

inline TrustAnchor test_anchor(std::uint8_t fill = 7) {
    auto key = crypto::ed25519_public_key(test_seed(fill));
    return TrustAnchor{{base64::encode(*key)}, std::string(kTestLabel)};
}

inline Entry sign(Entry entry, std::uint8_t fill = 7, std::string_view label = kTestLabel) {
    auto signature = crypto::ed25519_sign(test_seed(fill), crypto::as_bytes(signed_release_text(label, entry)));
    entry.signature = base64::encode(*signature);
    return entry;
}

inline Entry windows_entry(std::string version = "9.1.0", std::uint64_t size = 10) {
    return Entry{"windows", version, "Quillmarsh-" + version + "-Setup.exe", std::string(64, 'a'), size, ""};
}

}  // namespace quillmarsh::host::update::testing
