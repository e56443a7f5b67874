#pragma once

// One installer of one release for one platform, and the checks every entry must pass.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/record.hpp"
#include "quillmarsh/records/settings.hpp"

namespace quillmarsh::host::update {

using Entry = records::Entry;

inline constexpr std::uint64_t kMaxInstallerSize = 209'715'200;

bool validate_entry(const Entry& entry);
// The bytes the release signature covers: the label and the five members, one line each.
std::string signed_release_text(std::string_view label, const Entry& entry);

struct TrustAnchor {
    std::vector<std::string> keys;  // base64 Ed25519 public keys, in order
    std::string label;
};
// The build's update keys and signing label; with no key nothing verifies.
TrustAnchor trusted_update_keys();
bool verify_update_signature(const Entry& entry, const TrustAnchor& anchor);

// The single element of `files` for `platform`, or none (not a manifest, no entry, two entries).
std::optional<json::Value> select_release_entry(const json::Value& manifest, std::string_view platform);

// Yes or no, or the error of reading the file (a missing file is ENOENT).
Result<bool> verify_installer_file(const std::filesystem::path& path, const Entry& entry);

}  // namespace quillmarsh::host::update
