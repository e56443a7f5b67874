#include "quillmarsh/local_backend/backend_state.hpp"

#include <chrono>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/random_token.hpp"

namespace quillmarsh::local_backend {
namespace {

std::uint64_t system_now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Letters and digits a person reads off a dashboard without confusing them (no 0/O, 1/I).
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

std::string random_code() {
    std::string code;
    for (std::uint8_t byte : crypto::random_bytes(6)) code += kCodeAlphabet[byte % kCodeAlphabet.size()];
    return code;
}

std::string s256_challenge(std::string_view verifier) {
    auto digest = crypto::sha256(crypto::as_bytes(verifier));
    return base64::encode(digest, base64::Alphabet::UrlSafe, base64::Padding::Refused);
}

}  // namespace

BackendState::BackendState(std::function<std::uint64_t()> now_ms)
    : now_ms_(now_ms ? std::move(now_ms) : std::function<std::uint64_t()>(system_now_ms)) {}

std::string BackendState::issue_pairing_code(PairingCodeGrant grant) {
    std::lock_guard lock(mutex_);
    std::string code;
    do code = random_code();
    while (pairing_codes_.contains(code));
    pairing_codes_.emplace(code, std::move(grant));
    return code;
}

std::optional<Device> BackendState::redeem_pairing_code(std::string_view code, const DeviceDetails& details) {
    std::lock_guard lock(mutex_);
    auto it = pairing_codes_.find(code);
    if (it == pairing_codes_.end()) return std::nullopt;
    PairingCodeGrant grant = std::move(it->second);
    pairing_codes_.erase(it);
    return add_device_locked(grant.device_name, grant.account_email ? grant.account_email : account_email_, details);
}

std::string BackendState::approve_link(std::string challenge, std::optional<std::string> device_name) {
    std::lock_guard lock(mutex_);
    std::string code = std::string(kLinkCodePrefix) + random_token(32);
    link_codes_.emplace(code, LinkGrant{std::move(challenge), std::move(device_name), now_ms_()});
    return code;
}

std::optional<Device> BackendState::redeem_link(std::string_view code, std::string_view verifier,
                                                const DeviceDetails& details, LinkRefusal& refusal) {
    std::lock_guard lock(mutex_);
    auto it = link_codes_.find(code);
    if (it == link_codes_.end()) {
        refusal = LinkRefusal::UnknownCode;
        return std::nullopt;
    }
    LinkGrant grant = std::move(it->second);
    link_codes_.erase(it);
    const std::uint64_t now = now_ms_();
    if (now > grant.issued_at_ms && now - grant.issued_at_ms > kLinkCodeLifetimeMs) {
        refusal = LinkRefusal::Expired;
        return std::nullopt;
    }
    if (!crypto::constant_time_equal(crypto::as_bytes(s256_challenge(verifier)), crypto::as_bytes(grant.challenge))) {
        refusal = LinkRefusal::WrongVerifier;
        return std::nullopt;
    }
    return add_device_locked(grant.device_name, account_email_, details);
}

namespace {

// Device ids as the account service gives them: random version-4 UUIDs, lowercase and hyphenated (the
// viewer's page sends only those).
std::string random_device_id() {
    auto bytes = crypto::random_bytes(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    const std::string hex = crypto::hex(bytes);
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4), hex.substr(20));
}

}  // namespace

Device BackendState::add_device_locked(std::optional<std::string> name, std::optional<std::string> email,
                                       const DeviceDetails& details) {
    Device device;
    device.id = random_device_id();
    ++devices_made_;
    device.name = name ? std::move(*name) : details.name ? *details.name : fmt::format("Windows PC {}", devices_made_);
    device.agent_token = random_token(32);
    device.signaling_channel = fmt::format("host:{}", device.id);
    device.account_email = std::move(email);
    device.agent_version = details.agent_version;
    device.resolution = details.resolution;
    devices_.emplace(device.id, device);
    return device;
}

std::string BackendState::approve_app_sign_in(std::string challenge) {
    std::lock_guard lock(mutex_);
    std::string code = std::string(kAppCodePrefix) + random_token(32);
    app_codes_.emplace(code, LinkGrant{std::move(challenge), std::nullopt, now_ms_()});
    return code;
}

std::optional<AppSignIn> BackendState::redeem_app_code(std::string_view code, std::string_view verifier,
                                                       LinkRefusal& refusal) {
    std::lock_guard lock(mutex_);
    auto it = app_codes_.find(code);
    if (it == app_codes_.end()) {
        refusal = LinkRefusal::UnknownCode;
        return std::nullopt;
    }
    LinkGrant grant = std::move(it->second);
    app_codes_.erase(it);
    const std::uint64_t now = now_ms_();
    if (now > grant.issued_at_ms && now - grant.issued_at_ms > kAppCodeLifetimeMs) {
        refusal = LinkRefusal::Expired;
        return std::nullopt;
    }
    if (!crypto::constant_time_equal(crypto::as_bytes(s256_challenge(verifier)), crypto::as_bytes(grant.challenge))) {
        refusal = LinkRefusal::WrongVerifier;
        return std::nullopt;
    }
    AppSignIn signed_in{std::string(kAppTokenPrefix) + random_token(32), account_email_};
    app_tokens_.emplace(signed_in.token, signed_in.email);
    return signed_in;
}

bool BackendState::app_token_valid(std::string_view token) const {
    std::lock_guard lock(mutex_);
    return app_tokens_.contains(token);
}

void BackendState::revoke_app_token(std::string_view token) {
    std::lock_guard lock(mutex_);
    if (auto it = app_tokens_.find(token); it != app_tokens_.end()) app_tokens_.erase(it);
}

bool BackendState::online(const Device& device) const {
    if (!device.last_heartbeat_ms) return false;
    const std::uint64_t now = now_ms_();
    return now < *device.last_heartbeat_ms || now - *device.last_heartbeat_ms < 2 * next_heartbeat_seconds() * 1000;
}

void BackendState::set_ice_servers(std::string json_array) {
    std::lock_guard lock(mutex_);
    ice_servers_ = std::move(json_array);
}

std::string BackendState::ice_servers() const {
    std::lock_guard lock(mutex_);
    return ice_servers_;
}

std::optional<Device> BackendState::device_for_token(std::string_view agent_token) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, device] : devices_) {
        if (crypto::constant_time_equal(crypto::as_bytes(device.agent_token), crypto::as_bytes(agent_token))) {
            return device;
        }
    }
    return std::nullopt;
}

std::optional<Device> BackendState::device(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(id);
    if (it == devices_.end()) return std::nullopt;
    return it->second;
}

std::vector<Device> BackendState::devices() const {
    std::lock_guard lock(mutex_);
    std::vector<Device> all;
    for (const auto& [id, device] : devices_) all.push_back(device);
    return all;
}

bool BackendState::remove_device(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(id);
    if (it == devices_.end()) return false;
    devices_.erase(it);
    return true;
}

void BackendState::record_heartbeat(std::string_view id, std::string body) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(id);
    if (it == devices_.end()) return;
    ++it->second.heartbeats;
    it->second.last_heartbeat_ms = now_ms_();
    it->second.last_heartbeat_body = std::move(body);
}

void BackendState::set_account_email(std::optional<std::string> email) {
    std::lock_guard lock(mutex_);
    account_email_ = std::move(email);
}

std::optional<std::string> BackendState::account_email() const {
    std::lock_guard lock(mutex_);
    return account_email_;
}

void BackendState::set_realtime(std::optional<RealtimeSettings> realtime) {
    std::lock_guard lock(mutex_);
    realtime_ = std::move(realtime);
}

std::optional<RealtimeSettings> BackendState::realtime() const {
    std::lock_guard lock(mutex_);
    return realtime_;
}

void BackendState::set_next_heartbeat_seconds(std::uint64_t seconds) {
    std::lock_guard lock(mutex_);
    next_heartbeat_seconds_ = seconds;
}

std::uint64_t BackendState::next_heartbeat_seconds() const {
    std::lock_guard lock(mutex_);
    return next_heartbeat_seconds_;
}

}  // namespace quillmarsh::local_backend
