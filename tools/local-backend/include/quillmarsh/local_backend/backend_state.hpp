#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::local_backend {

// Shared with the host: every link code starts with it.
inline constexpr std::string_view kLinkCodePrefix = "qmlink_";
inline constexpr std::uint64_t kLinkCodeLifetimeMs = 5 * 60 * 1000;
// The viewer app's sign-in codes and tokens.
inline constexpr std::string_view kAppCodePrefix = "qmapp_";
inline constexpr std::string_view kAppTokenPrefix = "qmapp_";
inline constexpr std::uint64_t kAppCodeLifetimeMs = 10 * 60 * 1000;

struct RealtimeSettings {
    std::string url;
    std::string anon_key;
};

struct Device {
    std::string id;
    std::string name;
    std::string agent_token;
    std::string signaling_channel;
    std::optional<std::string> account_email;
    std::string agent_version;
    std::string resolution;
    std::uint64_t heartbeats = 0;
    std::string last_heartbeat_body;
    std::optional<std::uint64_t> last_heartbeat_ms;
};

// What a pairing code (shown by the dashboard's "Add computer") gives the computer that uses it.
struct PairingCodeGrant {
    std::optional<std::string> account_email;
    std::optional<std::string> device_name;
};

// What a computer reports about itself when it pairs or links.
struct DeviceDetails {
    std::string agent_version;
    std::string resolution;
    std::optional<std::string> name;
};

enum class LinkRefusal { UnknownCode, Expired, WrongVerifier };

// What a viewer app's token exchange gives.
struct AppSignIn {
    std::string token;
    std::optional<std::string> email;
};

// The accounts' side of the backend: codes it issued and devices it remembers. Thread-safe.
class BackendState {
public:
    explicit BackendState(std::function<std::uint64_t()> now_ms = {});

    std::string issue_pairing_code(PairingCodeGrant grant = {});
    // Single use: a code is gone once redeemed.
    std::optional<Device> redeem_pairing_code(std::string_view code, const DeviceDetails& details);

    // The browser page signed the account in: a one-time link code for this challenge.
    std::string approve_link(std::string challenge, std::optional<std::string> device_name);
    std::optional<Device> redeem_link(std::string_view code, std::string_view verifier, const DeviceDetails& details,
                                      LinkRefusal& refusal);

    // The viewer app's browser sign-in: a one-time code for this challenge, then a token for code and verifier.
    std::string approve_app_sign_in(std::string challenge);
    std::optional<AppSignIn> redeem_app_code(std::string_view code, std::string_view verifier, LinkRefusal& refusal);
    bool app_token_valid(std::string_view token) const;
    void revoke_app_token(std::string_view token);
    // Online while its heartbeats are younger than twice the interval it was given.
    bool online(const Device& device) const;
    std::uint64_t now_ms() const { return now_ms_(); }
    // The relay servers every session grant carries, as a JSON array.
    void set_ice_servers(std::string json_array);
    std::string ice_servers() const;

    std::optional<Device> device_for_token(std::string_view agent_token) const;
    std::optional<Device> device(std::string_view id) const;
    std::vector<Device> devices() const;
    bool remove_device(std::string_view id);
    void record_heartbeat(std::string_view id, std::string body);

    // The account a browser sign-in and codes without their own e-mail belong to; none: no e-mail.
    void set_account_email(std::optional<std::string> email);
    std::optional<std::string> account_email() const;
    void set_realtime(std::optional<RealtimeSettings> realtime);
    std::optional<RealtimeSettings> realtime() const;
    void set_next_heartbeat_seconds(std::uint64_t seconds);
    std::uint64_t next_heartbeat_seconds() const;

private:
    struct LinkGrant {
        std::string challenge;
        std::optional<std::string> device_name;
        std::uint64_t issued_at_ms;
    };

    Device add_device_locked(std::optional<std::string> name, std::optional<std::string> email,
                             const DeviceDetails& details);

    std::function<std::uint64_t()> now_ms_;
    mutable std::mutex mutex_;
    std::map<std::string, PairingCodeGrant, std::less<>> pairing_codes_;
    std::map<std::string, LinkGrant, std::less<>> link_codes_;
    std::map<std::string, Device, std::less<>> devices_;
    std::map<std::string, LinkGrant, std::less<>> app_codes_;
    std::map<std::string, std::optional<std::string>, std::less<>> app_tokens_;
    std::string ice_servers_ = "[]";
    std::optional<std::string> account_email_ = "owner@quillmarsh.test";
    std::optional<RealtimeSettings> realtime_;
    std::uint64_t next_heartbeat_seconds_ = 20;
    std::uint64_t devices_made_ = 0;
};

}  // namespace quillmarsh::local_backend
