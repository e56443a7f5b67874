#include "update/release_entry.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/trust_anchors/trust_anchors.hpp"
#include "update/running_sha256.hpp"
#include "update/version.hpp"

namespace quillmarsh::host::update {
namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string expected_installer_name(const Entry& entry) {
    if (entry.platform == "windows") return fmt::format("Quillmarsh-{}-Setup.exe", entry.version);
    if (entry.platform == "macos") return fmt::format("Quillmarsh-{}.dmg", entry.version);
    return {};
}

}  // namespace

bool validate_entry(const Entry& entry) {
    if (!compare_versions(entry.version, entry.version)) return false;
    if (!std::all_of(entry.version.begin(), entry.version.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '.' || c == '-'; })) {
        return false;
    }
    std::string expected = expected_installer_name(entry);
    if (expected.empty() || entry.name != expected) return false;
    if (entry.sha256.size() != 64 || !std::all_of(entry.sha256.begin(), entry.sha256.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
        return false;
    }
    return entry.size >= 1 && entry.size <= kMaxInstallerSize;
}

std::string signed_release_text(std::string_view label, const Entry& entry) {
    return fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n", label, entry.platform, entry.version, entry.name, entry.sha256,
                       entry.size);
}

TrustAnchor trusted_update_keys() {
    return TrustAnchor{.keys = trust_anchors::update_public_keys(), .label = trust_anchors::update_signing_label()};
}

bool verify_update_signature(const Entry& entry, const TrustAnchor& anchor) {
    if (!validate_entry(entry)) return false;
    auto signature = base64::decode(entry.signature);
    if (!signature || signature->size() != crypto::kEd25519SignatureSize) return false;
    const std::string text = signed_release_text(anchor.label, entry);
    for (const std::string& key_text : anchor.keys) {
        auto key = base64::decode(key_text);
        if (!key || key->size() != crypto::kEd25519KeySize) continue;
        if (crypto::ed25519_verify(*key, crypto::as_bytes(text), *signature)) return true;
    }
    return false;
}

std::optional<json::Value> select_release_entry(const json::Value& manifest, std::string_view platform) {
    if (!manifest.as_object()) return std::nullopt;
    const json::Value* version = manifest.find("version");
    if (!version || !version->as_string() || !compare_versions(*version->as_string(), *version->as_string())) {
        return std::nullopt;
    }
    const json::Value* files = manifest.find("files");
    if (!files || !files->as_array()) return std::nullopt;
    std::optional<json::Value> chosen;
    for (const json::Value& file : *files->as_array()) {
        if (!file.as_object()) continue;
        const json::Value* name = file.find("platform");
        if (!name || !name->as_string() || *name->as_string() != platform) continue;
        if (chosen) return std::nullopt;
        chosen = file;
    }
    return chosen;
}

Result<bool> verify_installer_file(const std::filesystem::path& path, const Entry& entry) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error) return fail(Error(error.message(), error.value() == ENOENT ? ErrorKind::NotFound : ErrorKind::Other));
    if (!std::filesystem::is_regular_file(status)) return false;
    auto length = std::filesystem::file_size(path, error);
    if (error) return fail(error.message());
    if (length != entry.size) return false;

    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(fmt::format("could not open {}", path.string()));
    RunningSha256 digest;
    std::array<char, 65536> block;
    std::uint64_t count = 0;
    while (file) {
        file.read(block.data(), block.size());
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got == 0) break;
        count += got;
        if (count > entry.size) return false;
        digest.update(std::span(block.data(), got));
    }
    if (file.bad()) return fail(fmt::format("could not read {}", path.string()));
    return count == entry.size && digest.hex_digest() == entry.sha256;
}

}  // namespace quillmarsh::host::update
