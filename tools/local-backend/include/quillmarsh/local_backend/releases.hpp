#pragma once

// Releases a test publishes: the manifest, the installer bytes, and the switches that spoil them.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::local_backend {

// The development update key and label: the programs' default update trust anchor.
inline constexpr std::string_view kReleaseSigningLabel = "quillmarsh-update-v1";
std::string release_public_key();

struct ReleaseOrder {
    std::string version;
    std::string platform = "windows";
    std::uint64_t size = 1024;
    bool bad_signature = false;
    // Another signer's Ed25519 seed in place of the development update key.
    std::optional<std::vector<std::uint8_t>> signing_seed;
    // "altered" (one bit differs), "short" (one byte missing), "long" (one byte more), or intact.
    std::optional<std::string> bytes;
};

// Redirects answered before a path's real answer: `count` hops of `kind` ("relative", "absolute",
// "bad-location", "missing", "304").
struct RedirectOrder {
    std::string path;
    std::uint32_t count = 1;
    std::string kind = "relative";
};

struct Release {
    ReleaseOrder order;
    std::string name;
    std::string sha256;
    std::string signature;
    std::string bytes;  // as served
};

class Releases {
public:
    // Makes and signs the bytes; the newest publication of a platform replaces the older one.
    Release publish(ReleaseOrder order);
    std::optional<Release> by_name(const std::string& name) const;
    std::map<std::string, Release> by_platform() const;
    // Forgets every release and switch.
    void clear();
    // A raw manifest body instead of the one built from the releases (for malformed manifests).
    void set_manifest_override(std::optional<std::string> body);
    std::optional<std::string> manifest_override() const;
    void set_redirects(RedirectOrder order);
    std::optional<RedirectOrder> redirects(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Release> releases_;  // by platform
    std::optional<std::string> manifest_override_;
    std::map<std::string, RedirectOrder> redirects_;
};

}  // namespace quillmarsh::local_backend
