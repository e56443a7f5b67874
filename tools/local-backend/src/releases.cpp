#include "quillmarsh/local_backend/releases.hpp"

#include <fmt/format.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/local_backend/development_keys.hpp"

namespace quillmarsh::local_backend {
namespace {

crypto::Bytes signing_seed() {
    static const auto seed = development_seed("development-update-signing.key");
    return crypto::Bytes(seed.begin(), seed.end());
}

std::string installer_name(const ReleaseOrder& order) {
    if (order.platform == "macos") return fmt::format("Quillmarsh-{}.dmg", order.version);
    return fmt::format("Quillmarsh-{}-Setup.exe", order.version);
}

std::string make_bytes(std::uint64_t size, const std::string& version) {
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + version.size() * 7 + i / 251) & 0xff);
    return bytes;
}

}  // namespace

std::string release_public_key() { return base64::encode(*crypto::ed25519_public_key(signing_seed())); }

Release Releases::publish(ReleaseOrder order) {
    Release release{order, installer_name(order), "", "", make_bytes(order.size, order.version)};
    release.sha256 = crypto::hex(crypto::sha256(crypto::as_bytes(release.bytes)));
    const std::string text = fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n", kReleaseSigningLabel, order.platform, order.version,
                                         release.name, release.sha256, order.size + (order.bad_signature ? 1 : 0));
    const crypto::Bytes seed = order.signing_seed ? *order.signing_seed : signing_seed();
    release.signature = base64::encode(*crypto::ed25519_sign(seed, crypto::as_bytes(text)));
    if (order.bytes == "altered" && !release.bytes.empty()) release.bytes[release.bytes.size() / 2] ^= 0x01;
    if (order.bytes == "short" && !release.bytes.empty()) release.bytes.pop_back();
    if (order.bytes == "long") release.bytes.push_back('x');
    std::lock_guard lock(mutex_);
    releases_.insert_or_assign(order.platform, release);
    return release;
}

std::optional<Release> Releases::by_name(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& [platform, release] : releases_) {
        if (release.name == name) return release;
    }
    return std::nullopt;
}

std::map<std::string, Release> Releases::by_platform() const {
    std::lock_guard lock(mutex_);
    return releases_;
}

void Releases::clear() {
    std::lock_guard lock(mutex_);
    releases_.clear();
    manifest_override_.reset();
    redirects_.clear();
}

void Releases::set_manifest_override(std::optional<std::string> body) {
    std::lock_guard lock(mutex_);
    manifest_override_ = std::move(body);
}

std::optional<std::string> Releases::manifest_override() const {
    std::lock_guard lock(mutex_);
    return manifest_override_;
}

void Releases::set_redirects(RedirectOrder order) {
    std::lock_guard lock(mutex_);
    if (order.count == 0) {
        redirects_.erase(order.path);
        return;
    }
    redirects_.insert_or_assign(order.path, std::move(order));
}

std::optional<RedirectOrder> Releases::redirects(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = redirects_.find(path);
    if (it == redirects_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillmarsh::local_backend
